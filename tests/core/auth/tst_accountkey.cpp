/*
 * Checks that accountKey turns a token into a repeatable key of 32 lowercase hex digits, which
 * changes with the token.
 */
#include "auth/accountkey.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

class TestAccountKey : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyIsStableHexAndHidesTheToken()
    {
        const QString token = u"AQAAAABexampletoken0123456789"_s;
        const QString key = accountKey(token);
        QCOMPARE(key.size(), 32);
        QVERIFY(QRegularExpression(u"^[0-9a-f]{32}$"_s).match(key).hasMatch());
        QCOMPARE(accountKey(token), key);
        QVERIFY(!key.contains(token.left(8)));
        QVERIFY(accountKey(token + u'x') != key);
        // An empty token is the exception to the 32 digits: it gives an empty key.
        QVERIFY(accountKey({}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAccountKey)
#include "tst_accountkey.moc"
