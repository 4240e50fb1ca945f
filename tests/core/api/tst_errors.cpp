/*
 * Checks the wording of API failures and the shortening of long names inside them, one data row
 * per case. Each error row is judged twice: on the `DiskAPIError` itself and through
 * `describeError`, which gets it as a bare exception pointer and must come to the same text.
 */
#include "api/errors.h"
#include "api/systemerrors.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestErrors : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void descriptions_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        using K = DiskAPIError::Kind;
        QTest::newRow("server") << int(K::Server) << u"boom"_s << u"boom"_s;
        // The server's own message passes through unchanged, so an empty one gives an empty
        // description and no stock text, unlike the kinds below.
        QTest::newRow("server empty") << int(K::Server) << QString() << QString();
        QTest::newRow("transport") << int(K::Transport) << u"Нет сети"_s << u"Нет сети"_s;
        QTest::newRow("unauthorized") << int(K::Unauthorized) << QString() << u"Не авторизован"_s;
        QTest::newRow("notFound") << int(K::NotFound) << QString() << u"Не удалось найти запрошенный ресурс"_s;
        QTest::newRow("insufficientSpace") << int(K::InsufficientSpace) << QString() << u"Недостаточно свободного места"_s;
        QTest::newRow("conflict") << int(K::Conflict) << QString() << u"Ресурс уже существует"_s;
        QTest::newRow("tooManyRequests") << int(K::TooManyRequests) << QString() << u"Слишком много запросов"_s;
        QTest::newRow("decoding") << int(K::Decoding) << QString() << u"Ошибка разбора ответа"_s;
    }
    void descriptions()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        const DiskAPIError error(DiskAPIError::Kind(kind), message);
        QCOMPARE(error.errorDescription(), expected);
        QCOMPARE(describeError(std::make_exception_ptr(error)), expected);
    }

    // Error texts quote a name in a short form: a long one keeps its start and end.
    void quotedNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short") << u"/home/a/Отчёт.pdf"_s << u"«/home/a/Отчёт.pdf»"_s;
        // 100 is the longest length quoted in full. The next row has 1099 characters and comes out
        // as 40 + the ellipsis + 59, which is 100 again.
        QTest::newRow("a hundred characters") << QString(100, u'x') << u"«"_s + QString(100, u'x') + u"»"_s;
        QTest::newRow("long") << QString(40, u'a') + QString(1000, u'b') + QString(59, u'c')
                              << u"«"_s + QString(40, u'a') + u"…"_s + QString(59, u'c') + u"»"_s;
        // A character outside the basic plane at either cut stays whole or goes whole.
        const QString emoji = u"\U0001F600"_s;
        // The emoji takes two UTF-16 units, at indices 39 and 40, so a head of 40 would split it;
        // the head drops to 39.
        QTest::newRow("pair at the head's cut") << QString(39, u'a') + emoji + QString(1000, u'b')
                                                << u"«"_s + QString(39, u'a') + u"…"_s + QString(59, u'b') + u"»"_s;
        // The last 59 units would begin with the emoji's second half, so the tail drops to 58.
        QTest::newRow("pair at the tail's cut") << QString(1000, u'a') + emoji + QString(58, u'c')
                                                << u"«"_s + QString(40, u'a') + u"…"_s + QString(58, u'c') + u"»"_s;
    }
    void quotedNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(SystemErrors::quoted(path), expected);
    }
};

QTEST_GUILESS_MAIN(TestErrors)
#include "tst_errors.moc"
