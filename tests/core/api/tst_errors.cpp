/*
 * Checks the text of a DiskAPIError in two ways for each table row: through errorDescription() on
 * the object, and through describeError() on an exception_ptr holding a copy of it. The Server and
 * Transport rows expect the message they were given, while the other kinds are given none and
 * expect a fixed Russian sentence.
 */
#include "api/errors.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestErrors : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void descriptions_data()
    {
        // The kind travels as an int, so the enum needs no metatype; descriptions() casts it back.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        using K = DiskAPIError::Kind;
        QTest::newRow("server") << int(K::Server) << u"boom"_s << u"boom"_s;
        // No fallback here: an empty server message stays empty.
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
};

QTEST_GUILESS_MAIN(TestErrors)
#include "tst_errors.moc"
