/*
 * Compares a reader that works straight from the bytes of a reply with the ordinary route through
 * QJsonDocument and DiskResource::decode. The reader may decline by returning nothing, but when it
 * gives a record, that record must equal the one from the ordinary route. Fixed rows pin which
 * replies are taken directly and which are declined; long texts with inserted byte sequences and
 * randomly damaged pages then search for disagreements. One sample page serves the fixed, the
 * field-by-field and the random tests, so changing it affects them all.
 */
#include "api/resourcereader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The general way: a parsed document, decoded by the record's rules.
std::optional<DiskResource> general(const QByteArray &body)
{
    // The reference for the comparisons. Broken JSON, a top level that isn't an object and a
    // record refused by decode all end in the same empty result, so callers can't tell them apart.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return DiskResource::decode(document.object());
}

// The three items differ on purpose: a full file, a folder with an odd date and a null one, and a
// file with an empty md5, a negative size and an unknown nested value. plainPageFields reads them
// by position, and the page must stay directly readable or three tests fail.
const char *const PlainPage = R"({"_embedded":{"items":[)"
    R"({"created":"2026-12-20T19:58:59+00:00","md5":"176d4cc26aefd148d136259a089d354a","mime_type":"image/jpeg",)"
    R"("modified":"2026-12-20T19:58:59.5Z","name":"бухгалтерия квартиры №12633.jpg",)"
    R"("path":"disk:/big/бухгалтерия квартиры №12633.jpg","size":5,"type":"file"},)"
    R"({"name":"Папка","path":"disk:/big/Папка","type":"dir","created":"вчера","modified":null,)"
    R"("public_key":"k","public_url":"http://127.0.0.1/d/k","preview":"p","origin_path":"disk:/x"},)"
    R"({"md5":"","path":"disk:/big/😀 b.txt","name":"😀 b.txt","size":-7,"mime_type":"image/jpeg","x":{"y":[1,2.5,-0,1e3,true,false,null,"z"]}})"
    R"(],"limit":500,"offset":0,"path":"disk:/big","sort":"","total":3},)"
    R"("name":"big","path":"disk:/big","type":"dir","created":"2026-12-20T19:58:59+00:00"})";

} // namespace

// Holds no state between tests. The two tables feed the slots of the same name without _data,
// while the other slots run once each.
class TestResourceReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each reply is read straight from its bytes or left to the general way (direct), and the
    // outcome is always that of the general way: decodes or not, and the same record.
    void sameAsGeneral_data()
    {
        QTest::addColumn<QByteArray>("body");
        // True means the reader must give a record, false that it must decline. Declining is no
        // verdict on the reply: some of those rows are good JSON in a form the reader leaves
        // alone.
        QTest::addColumn<bool>("direct");
        auto row = [](const char *name, QByteArray body, bool direct) {
            QTest::newRow(name) << body << direct;
        };
        const QByteArray page(PlainPage);
        row("plain page", page, true);
        row("white space around", " \r\n\t" + page + " \n", true);
        row("minimal", R"({"path":"disk:/a"})", true);
        // The escape for character zero sits in the middle of the path, so the text must not be
        // cut there as a C string would be. The doubled backslashes hand the escapes to the reader
        // undecoded.
        row("escapes", "{\"path\":\"disk:/a\\\"b\\\\c\\/d\\n\\u0041\\u0000\\u044f\",\"name\":\"\\u044f\"}", true);
        row("name is the path's last component", R"({"path":"disk:/a/b c","name":"b c"})", true);
        // The path ends with the letters of the name, but a "b" and not a slash comes before them.
        // Comparing tails alone would wrongly take the name for the last component.
        row("name is not", R"({"path":"disk:/a/bb","name":"b"})", true);
        row("name empty", R"({"path":"disk:/a/","name":""})", true);
        // The name is longer than the path, so looking for it at the path's end must not reach
        // back before the beginning.
        row("name longer than path", R"({"path":"a","name":"/a"})", true);
        row("empty embedded", R"({"path":"disk:/","_embedded":{}})", true);
        row("embedded null", R"({"path":"disk:/","_embedded":null})", true);
        row("items null", R"({"path":"disk:/","_embedded":{"items":null,"total":null}})", true);
        row("nested embedded", R"({"path":"disk:/","_embedded":{"items":[{"path":"disk:/a","_embedded":{"items":[{"path":"disk:/a/b"}]}}]}})", true);
        // 18 digits are read directly. The 19-digit size further down is declined although that
        // number would fit 64 bits, so the limit goes by digit count.
        row("big whole size", R"({"path":"disk:/a","size":999999999999999999})", true);
        row("four-byte character", "{\"path\":\"disk:/\xf0\x9f\x98\x80\"}", true);
        row("key of other characters", "{\"path\":\"disk:/a\",\"\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87\":1}", true);

        // Left to the general way, which accepts them.
        row("surrogate pair escape", R"({"path":"disk:/\ud83d\ude00"})", false);
        row("size with a fraction of zero", R"({"path":"disk:/a","size":1.0})", false);
        row("size with an exponent", R"({"path":"disk:/a","size":1e3})", false);
        row("size of 19 digits", R"({"path":"disk:/a","size":1234567890123456789})", false);
        row("offset of 40 digits", R"({"path":"disk:/","_embedded":{"offset":9999999999999999999999999999999999999991}})", false);
        // Minus zero is declined as a size, yet the sample page has -0 inside an unknown value and
        // is read directly: the limit applies to fields that are used.
        row("size minus zero", R"({"path":"disk:/a","size":-0})", false);
        row("key twice", R"({"path":"disk:/a","path":"disk:/b"})", false);
        row("escaped key", R"({"p\u0061th":"disk:/a"})", false);
        row("deep unknown value", R"({"path":"disk:/a","x":[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]})", false);
        row("noncharacter", "{\"path\":\"disk:/\xef\xbf\xbe\"}", false);

        // Left to the general way, which refuses them.
        row("bad md5", R"({"path":"disk:/a","md5":"xyz"})", false);
        row("bad type", R"({"path":"disk:/a","type":"folder"})", false);
        row("size as text", R"({"path":"disk:/a","size":"5"})", false);
        row("size fraction", R"({"path":"disk:/a","size":1.5})", false);
        row("no path", R"({"name":"a"})", false);
        row("null path", R"({"path":null})", false);
        row("one bad child", R"({"path":"disk:/","_embedded":{"items":[{"path":"disk:/a"},{"name":"b"}]}})", false);
        row("items not array", R"({"path":"disk:/","_embedded":{"items":{}}})", false);
        row("total text", R"({"path":"disk:/","_embedded":{"total":"3"}})", false);
        // 1e400 is beyond the range of a double, about 1.8e308. It sits under an unknown key, so
        // even values that are skipped have to be checked.
        row("overflowing number", R"({"path":"disk:/a","x":1e400})", false);
        row("leading zero", R"({"path":"disk:/a","x":01})", false);
        // The byte c3 announces a two-byte character, but 28 is an ordinary "(" and can't continue
        // it.
        row("invalid UTF-8", "{\"path\":\"disk:/\xc3\x28\"}", false);
        // c0 af spells a slash in two bytes where one suffices, which UTF-8 forbids. Row by row
        // these sequences test the decoder's separate refusals.
        row("overlong UTF-8", "{\"path\":\"disk:/\xc0\xaf\"}", false);
        row("encoded surrogate", "{\"path\":\"disk:/\xed\xa0\x80\"}", false);
        row("raw control character", "{\"path\":\"disk:/a\x01\"}", false);
        row("raw control character in a key", "{\"path\":\"disk:/a\",\"k\x01\":1}", false);
        row("bad escape", "{\"path\":\"disk:/\\x\"}", false);
        row("trailing garbage", R"({"path":"disk:/a"} x)", false);
        row("two documents", R"({"path":"disk:/a"}{})", false);
        row("array", R"([{"path":"disk:/a"}])", false);
        row("cut short", R"({"path":"disk:/a")", false);
        row("empty", "", false);
        row("trailing comma", R"({"path":"disk:/a",})", false);
        row("bad literal", R"({"path":"disk:/a","x":nul})", false);
    }
    void sameAsGeneral()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, direct);
        const std::optional<DiskResource> read = ResourceReader::read(body);
        // For a declined reply the test ends with this check in effect, since the blocks below
        // need a record to compare.
        QCOMPARE(read.has_value(), direct);
        const std::optional<DiskResource> expected = general(body);
        if (read) {
            QVERIFY(expected);
            QVERIFY(*read == *expected);
            // Equal records must also hash alike, however the reader keeps their texts inside.
            QCOMPARE(qHash(*read, 1), qHash(*expected, 1));
            // Repeats two fields already covered by ==, so that a difference shows both texts in
            // the report and doesn't hang on the record's own comparison.
            QCOMPARE(read->name, expected->name);
            QCOMPARE(read->path, expected->path);
        }
    }

    // The details of a plain page, as the general way gives them.
    void plainPageFields()
    {
        // The literal is turned into a temporary byte array that is gone after this statement. The
        // checks below read the record later, so its texts can't point into those bytes.
        const std::optional<DiskResource> folder = ResourceReader::read(PlainPage);
        QVERIFY(folder && folder->embedded && folder->embedded->items);
        // A reference into folder, valid as long as folder lives and its page isn't replaced.
        const QList<DiskResource> &items = *folder->embedded->items;
        QCOMPARE(items.size(), 3);
        QCOMPARE(folder->embedded->total, std::optional<qint64>(3));
        QCOMPARE(items[0].name, u"бухгалтерия квартиры №12633.jpg"_s);
        QCOMPARE(dateText(items[0].modified), u"2026-12-20T19:58:59.5Z"_s);
        QCOMPARE(md5Text(items[0].md5), u"176d4cc26aefd148d136259a089d354a"_s);
        QCOMPARE(items[1].type, std::optional<ResourceType>(ResourceType::Dir));
        QCOMPARE(dateText(items[1].created), u"вчера"_s);
        QVERIFY(!items[1].modified);
        QCOMPARE(items[2].name, u"😀 b.txt"_s);
        // The md5 was given as an empty string, so it is present and empty. The null date of the
        // item before it is absent instead.
        QVERIFY(items[2].md5 && items[2].md5->isEmpty());
        QCOMPARE(items[2].size, std::optional<qint64>(-7));

        // A name kept as a view of its path stays a value of its own.
        DiskResource first = items[0];
        // Works on a copy, as the items are const. The name equals the end of this path, so
        // growing the path would show if the two still shared changeable text.
        first.path.append(u".bak"_s);
        QCOMPARE(first.name, u"бухгалтерия квартиры №12633.jpg"_s);
    }

    // Long texts are passed over many bytes at a time: a sequence at any place within them, at
    // the edges of those runs too, is judged as in a short text. Well-formed ones are read
    // directly and give the general way's texts; the others are left to the general way.
    void sequencesAnywhereInLongTexts_data()
    {
        QTest::addColumn<QByteArray>("sequence");
        QTest::addColumn<bool>("direct");
        QTest::newRow("two bytes") << QByteArray("\xd1\x8f") << true;
        QTest::newRow("three bytes") << QByteArray("\xe2\x84\x96") << true;
        QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << true;
        QTest::newRow("escape") << QByteArray("\\n") << true;
        QTest::newRow("lone lead byte") << QByteArray("\xd0") << false;
        QTest::newRow("lone continuation byte") << QByteArray("\x80") << false;
        QTest::newRow("lead byte then ASCII") << QByteArray("\xd0(") << false;
        // The last two bytes form a valid character by themselves. The fault is the first lead
        // byte, followed by another lead byte where a continuation is due.
        QTest::newRow("two lead bytes") << QByteArray("\xd0\xd0\x80") << false;
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << false;
        QTest::newRow("control character") << QByteArray("\x1f") << false;
        QTest::newRow("noncharacter") << QByteArray("\xef\xbf\xbe") << false;
    }
    void sequencesAnywhereInLongTexts()
    {
        QFETCH(QByteArray, sequence);
        QFETCH(bool, direct);
        // 71 bytes of one-, two- and three-byte characters, so inserted sequences meet runs of
        // plain ASCII as well as dense Cyrillic.
        const QByteArray text = QStringLiteral(u"отчёт за 2026 год, вариант 7 — итоговый.docx").toUtf8();
        // Goes up to and including the size, so the sequence also lands right before the closing
        // quote. The size is tested before indexing because there is no byte to look at in that
        // last round.
        for (qsizetype at = 0; at <= text.size(); ++at) {
            // Continuation bytes have the form 10xxxxxx. For the first letter, two bytes long, the
            // loop uses offset 0, skips 1 and goes on at 2. Inserting inside a character would
            // make even the good sequences invalid.
            if (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80)
                continue; // within a character
            const QByteArray name = text.first(at) + sequence + text.sliced(at);
            // The same text ends the path and forms the name, so both places are read with the
            // sequence in them and the name equals the last component.
            const QByteArray body = "{\"path\":\"disk:/a/" + name + "\",\"name\":\"" + name + "\"}";
            const std::optional<DiskResource> read = ResourceReader::read(body);
            const std::optional<DiskResource> expected = general(body);
            // Prints the body on failure, because the row's name doesn't tell at which offset the
            // sequence was inserted.
            QVERIFY2(read.has_value() == direct, body.constData());
            if (read) {
                QVERIFY2(expected && *read == *expected, body.constData());
                QCOMPARE(read->name, expected->name);
            }
        }
    }

    // Random damage to a page: whatever the bytes, the outcome is that of the general way.
    void damagedPagesAsGeneral()
    {
        const QByteArray page(PlainPage);
        // Mostly bytes that mean something to a JSON parser, with some UTF-8 lead and continuation
        // bytes and a control character. Such edits reach more parser branches than evenly random
        // bytes would.
        static const char replacements[] = "{}[]\",:\\0123456789.eE-+ntfu \x80\xc3\xd0\xef\xf0\x01";
        // A fixed seed, so the same damaged pages come up in each run and the counts at the end
        // don't vary by chance.
        QRandomGenerator rng(14);
        int direct = 0;
        int decoded = 0;
        for (int i = 0; i < 20000; ++i) {
            QByteArray body = page;
            // One to three edits, as the upper limit is left out. Few edits keep many pages
            // decodable, which the totals below depend on.
            const int edits = rng.bounded(1, 4);
            for (int e = 0; e < edits; ++e) {
                // Drawn from the current size, since earlier edits may have shortened or
                // lengthened the body.
                const int at = rng.bounded(int(body.size()));
                switch (rng.bounded(3)) {
                case 0:
                    // The array's size includes the terminating zero, so 1 is taken off to leave
                    // it out of the choice. The byte drawn may equal the one it replaces, leaving
                    // the page unchanged.
                    body[at] = replacements[rng.bounded(int(sizeof(replacements) - 1))];
                    break;
                case 1:
                    body.remove(at, 1);
                    break;
                default:
                    body.insert(at, replacements[rng.bounded(int(sizeof(replacements) - 1))]);
                    break;
                }
            }
            const std::optional<DiskResource> read = ResourceReader::read(body);
            const std::optional<DiskResource> expected = general(body);
            if (read) {
                ++direct;
                // A record where the general way has none would mean the reader accepted a reply
                // it should have declined.
                QVERIFY2(expected, body.constData());
                QVERIFY2(*read == *expected, body.constData());
            }
            // Adds 1 or 0, and counts decodable pages whether or not the reader took them; direct
            // can therefore never exceed decoded once the checks above hold.
            decoded += expected.has_value();
        }
        // Many damaged pages still decode, and most of those are read directly.
        QVERIFY2(decoded > 1000 && direct > decoded / 2,
                 qPrintable(u"%1 decoded, %2 directly"_s.arg(decoded).arg(direct)));
    }
};

QTEST_GUILESS_MAIN(TestResourceReader)
#include "tst_resourcereader.moc"
