/*
 * Checks how byte counts are turned into Russian size text. Each data row pairs a count with the
 * exact expected string, and the table walks the unit boundaries, which lie at powers of 1000, not
 * 1024. A separate test passes a US English locale and shows that only the decimal separator
 * follows it while the unit stays Russian.
 */
#include "util/bytecountformatter.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestByteCountFormatter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void russian_data();
    void russian();
    void numbersFollowTheLocale();
};

void TestByteCountFormatter::russian_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    const QString nbsp(QChar(0x00A0));

    QTest::newRow("zero") << qint64(0) << u"0 байт"_s;
    QTest::newRow("one") << qint64(1) << u"1 байт"_s;
    QTest::newRow("below a kilobyte") << qint64(999) << u"999 байт"_s;
    QTest::newRow("one kilobyte") << qint64(1000) << u"1 КБ"_s;
    QTest::newRow("kilobytes round, no decimals") << qint64(1500) << u"2 КБ"_s;
    QTest::newRow("just below a megabyte") << qint64(999'499) << u"999 КБ"_s;
    // The unit is chosen after rounding: 999'500 is 999.5 thousands, which would round to 1000, so
    // it moves up to 1 МБ.
    QTest::newRow("rounds up into megabytes") << qint64(999'500) << u"1 МБ"_s;
    QTest::newRow("megabytes, one decimal") << qint64(1'234'567) << u"1,2 МБ"_s;
    QTest::newRow("trailing zero dropped") << qint64(2'000'000) << u"2 МБ"_s;
    QTest::newRow("gigabytes, two decimals") << qint64(1'234'567'890) << u"1,23 ГБ"_s;
    QTest::newRow("gigabytes, zero dropped") << qint64(1'500'000'000) << u"1,5 ГБ"_s;
    // With one decimal, 999.96 millions would round to 1000.0, so the next unit is used.
    QTest::newRow("rounds up into gigabytes") << qint64(999'960'000) << u"1 ГБ"_s;
    QTest::newRow("ten gibibytes") << qint64(10'737'418'240) << u"10,74 ГБ"_s;
    QTest::newRow("terabytes") << qint64(5'000'000'000'000) << u"5 ТБ"_s;
    QTest::newRow("beyond the largest unit") << qint64(1'234'000'000'000'000) << (u"1"_s + nbsp + u"234 ТБ"_s);
}

void TestByteCountFormatter::russian()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    QCOMPARE(ByteCountFormatter::format(bytes), expected);
}

void TestByteCountFormatter::numbersFollowTheLocale()
{
    QCOMPARE(ByteCountFormatter::format(1'234'567, QLocale(QLocale::English, QLocale::UnitedStates)), u"1.2 МБ"_s);
}

QTEST_GUILESS_MAIN(TestByteCountFormatter)
#include "tst_bytecountformatter.moc"
