/*
 * Checks a token store that wraps another one. With a usable override token, loading, saving and
 * deleting work on a value held by the wrapper, and the wrapped store is left alone. With an unset
 * or blank token the calls pass straight through. The counters of the in-memory store show which
 * of the two happened.
 */
#include "app/devtokenoverride.h"
#include "memorytokenstore.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestDevTokenOverride : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void overrideNeverTouchesTheCredentialStore();
    void withoutTokenEverythingGoesThrough_data();
    void withoutTokenEverythingGoesThrough();
};

void TestDevTokenOverride::overrideNeverTouchesTheCredentialStore()
{
    auto inner = std::make_unique<MemoryTokenStore>(u"stored-real-token"_s);
    // Ownership moves into the wrapper on the next line; this pointer stays valid as long as the
    // wrapper lives.
    MemoryTokenStore *real = inner.get();
    // The spaces and the line break around the token must be trimmed off.
    DevTokenOverride tokens(std::move(inner), u" demo-token \n"_s);
    QVERIFY(tokens.isOverriding());
    QCOMPARE(tokens.loadToken(), std::optional<QString>(u"demo-token"_s));
    tokens.deleteToken();
    QCOMPARE(tokens.loadToken(), std::nullopt);
    tokens.saveToken(u"pasted"_s);
    QCOMPARE(tokens.loadToken(), std::optional<QString>(u"pasted"_s));
    // A sum of 0 means that not one of the three operations reached the wrapped store.
    QCOMPARE(real->loads + real->saves + real->deletes, 0);
    QCOMPARE(real->stored, std::optional<QString>(u"stored-real-token"_s));
}

void TestDevTokenOverride::withoutTokenEverythingGoesThrough_data()
{
    QTest::addColumn<QString>("token");
    QTest::newRow("unset") << QString();
    QTest::newRow("blank") << u"  "_s;
}

void TestDevTokenOverride::withoutTokenEverythingGoesThrough()
{
    QFETCH(QString, token);
    auto inner = std::make_unique<MemoryTokenStore>(u"stored"_s);
    MemoryTokenStore *real = inner.get();
    DevTokenOverride tokens(std::move(inner), token);
    QVERIFY(!tokens.isOverriding());
    QCOMPARE(tokens.loadToken(), std::optional<QString>(u"stored"_s));
    tokens.saveToken(u"new"_s);
    QCOMPARE(real->stored, std::optional<QString>(u"new"_s));
    tokens.deleteToken();
    QCOMPARE(real->stored, std::nullopt);
    // The checks above read the field directly, so only the one loadToken() call counts; saving
    // and deleting do not load.
    QCOMPARE(real->loads, 1);
}

QTEST_GUILESS_MAIN(TestDevTokenOverride)
#include "tst_devtokenoverride.moc"
