/*
 * Checks the texts and numbers shown for files, folders and the disk: object counts, dates, icon
 * symbols, sizes and the used share of the space. The slots work in pairs: one ending in _data
 * fills a table, and Qt Test runs the slot of the same name once per row, which fetches the
 * values, builds a record if needed and compares the result. No state passes from row to row, and
 * no window is needed.
 */
#include "api/records.h"
#include "main/browsertexts.h"
#include "main/sectiontexts.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestBrowserTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void formattedDate_data();
    void formattedDate();
    void iconSymbol_data();
    void iconSymbol();
    void sizeText_data();
    void sizeText();
    void usedFraction_data();
    void usedFraction();
    void objectCount_data();
    void objectCount();
};

// Russian has three forms, chosen by the last digits: 1 gives "объект", 2 to 4 give "объекта", the
// rest "объектов". The teens are an exception checked on the last two digits: 21 ends in 1 and
// gives "объект", but 111 ends in 11 and gives "объектов"; 104 ends in 4 and gives "объекта".
void TestBrowserTexts::objectCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("1") << 1 << u"1 объект"_s;
    QTest::newRow("3") << 3 << u"3 объекта"_s;
    QTest::newRow("5") << 5 << u"5 объектов"_s;
    QTest::newRow("11") << 11 << u"11 объектов"_s;
    QTest::newRow("12") << 12 << u"12 объектов"_s;
    QTest::newRow("21") << 21 << u"21 объект"_s;
    QTest::newRow("104") << 104 << u"104 объекта"_s;
    QTest::newRow("111") << 111 << u"111 объектов"_s;
    QTest::newRow("0") << 0 << u"0 объектов"_s;
}

void TestBrowserTexts::objectCount()
{
    QFETCH(int, count);
    QFETCH(QString, expected);
    QCOMPARE(BrowserTexts::objectCount(count), expected);
}

void TestBrowserTexts::formattedDate_data()
{
    QTest::addColumn<std::optional<QString>>("input");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("expected");

    using Opt = std::optional<QString>;
    // 11:07 at offset zero is 14:07 in Moscow, three hours ahead. The fraction must neither stop
    // the parsing nor show in the text.
    QTest::newRow("fractional seconds, to Moscow") << Opt(u"2024-03-05T11:07:00.123+00:00"_s) << QByteArray("Europe/Moscow") << u"05.03.2024 14:07"_s;
    QTest::newRow("whole seconds, to Moscow") << Opt(u"2024-03-05T11:07:00+00:00"_s) << QByteArray("Europe/Moscow") << u"05.03.2024 14:07"_s;
    // Seconds are cut off, not rounded: 22:30:59 stays 22:30.
    QTest::newRow("Z zone, 24-hour clock") << Opt(u"2024-12-31T22:30:59Z"_s) << QByteArray("UTC") << u"31.12.2024 22:30"_s;
    // 01:15 at +03:00 is 22:15 UTC on the day before, which here changes the month and the year
    // too.
    QTest::newRow("offset zone, day rolls over") << Opt(u"2024-01-01T01:15:00+03:00"_s) << QByteArray("UTC") << u"31.12.2023 22:15"_s;
    QTest::newRow("six fraction digits") << Opt(u"2024-03-05T11:07:00.123456+00:00"_s) << QByteArray("UTC") << u"05.03.2024 11:07"_s;
    // An absent date gives a dash, unlike the empty text in the last row, which stays empty.
    QTest::newRow("absent") << Opt() << QByteArray("UTC") << u"—"_s;
    // Text that cannot be read as a date is shown unchanged, so the user still sees what the
    // record holds.
    QTest::newRow("not a date") << Opt(u"вчера"_s) << QByteArray("UTC") << u"вчера"_s;
    // Without a zone the moment is not defined and cannot be converted, so the text is passed
    // through like any other unreadable one.
    QTest::newRow("no zone is not an internet date-time") << Opt(u"2024-03-05T11:07:00"_s) << QByteArray("UTC") << u"2024-03-05T11:07:00"_s;
    QTest::newRow("date only") << Opt(u"2024-03-05"_s) << QByteArray("UTC") << u"2024-03-05"_s;
    QTest::newRow("impossible month") << Opt(u"2024-13-05T11:07:00Z"_s) << QByteArray("UTC") << u"2024-13-05T11:07:00Z"_s;
    QTest::newRow("empty text") << Opt(QString()) << QByteArray("UTC") << QString();
}

void TestBrowserTexts::formattedDate()
{
    QFETCH(std::optional<QString>, input);
    QFETCH(QByteArray, zone);
    QFETCH(QString, expected);
    // The zone is passed in, so the expected texts do not depend on the settings of the machine.
    QCOMPARE(BrowserTexts::formattedDate(input, QTimeZone(zone)), expected);
}

void TestBrowserTexts::iconSymbol_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("expected");

    QTest::newRow("upper-case photo") << u"Фото.JPG"_s << u"disk:/Фото.JPG"_s << false << u"photo"_s;
    QTest::newRow("webp") << u"a.webp"_s << u"disk:/a.webp"_s << false << u"photo"_s;
    QTest::newRow("heic") << u"IMG_1.HEIC"_s << u"disk:/IMG_1.HEIC"_s << false << u"photo"_s;
    QTest::newRow("film") << u"clip.m4v"_s << u"disk:/clip.m4v"_s << false << u"film"_s;
    QTest::newRow("music") << u"song.wav"_s << u"disk:/song.wav"_s << false << u"music.note"_s;
    QTest::newRow("pdf") << u"book.pdf"_s << u"disk:/book.pdf"_s << false << u"doc.richtext"_s;
    QTest::newRow("7z") << u"x.7z"_s << u"disk:/x.7z"_s << false << u"doc.zipper"_s;
    // Only the part after the last dot counts, here "gz", and that gets the plain document symbol,
    // unlike "7z".
    QTest::newRow("tar.gz is gz") << u"archive.tar.gz"_s << u"disk:/archive.tar.gz"_s << false << u"doc"_s;
    QTest::newRow("no dot") << u"README"_s << u"disk:/README"_s << false << u"doc"_s;
    // The type is decided before the extension: a folder keeps the folder symbol whatever its name
    // ends in.
    QTest::newRow("folder named like an archive") << u"photos.zip"_s << u"disk:/photos.zip"_s << true << u"folder.fill"_s;
    // The name is present but empty, so testing only for an absent name would not be enough; the
    // symbol comes from "track.mp3" at the end of the path.
    QTest::newRow("empty name: last path component") << QString() << u"disk:/Музыка/track.mp3"_s << false << u"music.note"_s;
}

void TestBrowserTexts::iconSymbol()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(bool, folder);
    QFETCH(QString, expected);
    DiskResource resource;
    resource.name = name;
    resource.path = path;
    resource.type = folder ? ResourceType::Dir : ResourceType::File;
    QCOMPARE(BrowserTexts::iconSymbol(resource), expected);
}

void TestBrowserTexts::sizeText_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<std::optional<qint64>>("size");
    QTest::addColumn<QString>("expected");

    using Opt = std::optional<qint64>;
    // The size of a folder is ignored even when the record has one.
    QTest::newRow("folder with a size") << true << Opt(4096) << u"—"_s;
    // For a file, a missing size reads as zero, not as a dash.
    QTest::newRow("file without size") << false << Opt() << u"0 байт"_s;
    QTest::newRow("bytes") << false << Opt(999) << u"999 байт"_s;
    // Units are steps of 1000, and kilobytes have no decimals: 1500 / 1000 = 1.5, rounded to 2.
    // Megabytes and gigabytes keep one and two decimals, with a decimal comma.
    QTest::newRow("kilobytes") << false << Opt(1500) << u"2 КБ"_s;
    QTest::newRow("megabytes, one decimal") << false << Opt(1'500'000) << u"1,5 МБ"_s;
    QTest::newRow("gigabytes, two decimals") << false << Opt(1'230'000'000) << u"1,23 ГБ"_s;
}

void TestBrowserTexts::sizeText()
{
    QFETCH(bool, folder);
    QFETCH(std::optional<qint64>, size);
    QFETCH(QString, expected);
    DiskResource resource;
    resource.path = u"disk:/x"_s;
    resource.type = folder ? ResourceType::Dir : ResourceType::File;
    resource.size = size;
    QCOMPARE(BrowserTexts::sizeText(resource), expected);
}

void TestBrowserTexts::usedFraction_data()
{
    QTest::addColumn<std::optional<qint64>>("total");
    QTest::addColumn<std::optional<qint64>>("used");
    QTest::addColumn<double>("expected");

    using Opt = std::optional<qint64>;
    QTest::newRow("quarter") << Opt(400) << Opt(100) << 0.25;
    // A total of zero must not be divided by; it gives 0, as does a missing value on either side.
    QTest::newRow("total zero") << Opt(0) << Opt(100) << 0.0;
    QTest::newRow("total absent") << Opt() << Opt(100) << 0.0;
    QTest::newRow("used absent") << Opt(400) << Opt() << 0.0;
    // 150 / 100 stays 1.5, so a caller that needs a value from 0 to 1 has to limit it itself.
    QTest::newRow("over the total, not clamped") << Opt(100) << Opt(150) << 1.5;
}

void TestBrowserTexts::usedFraction()
{
    QFETCH(std::optional<qint64>, total);
    QFETCH(std::optional<qint64>, used);
    QFETCH(double, expected);
    DiskInfo info;
    info.totalSpace = total;
    info.usedSpace = used;
    QCOMPARE(SectionTexts::usedFraction(info), expected);
    // No disk information at all also counts as nothing used. This does not depend on the row and
    // is simply repeated with each.
    QCOMPARE(SectionTexts::usedFraction(std::nullopt), 0.0);
}

QTEST_GUILESS_MAIN(TestBrowserTexts)
#include "tst_browsertexts.moc"
