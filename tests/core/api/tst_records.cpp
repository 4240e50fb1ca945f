/*
 * Checks how JSON replies become records: which texts decode and which are refused, what values
 * come out, and how equality, hashing and copying behave. JSON text goes through a parsing helper
 * into a record's static decode, whose empty optional means refusal; the fields are then compared
 * with literals or, for dates, with Qt's own parser. Much of the checking concerns one
 * distinction: a field that is absent is not the same as one present with empty text. The tests
 * share no state and can run in any order, and the random one uses a fixed seed.
 */
#include "api/records.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Stops the whole program on malformed JSON, so a typing error in a table row can't pass for a
// refusal by decode. A top-level array would parse and come back as an empty object, so the texts
// given here have to be objects.
QJsonValue json(const char *text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", text);
    return document.object();
}

// Maps a table's text to a record type, since a data row can't carry a type. An unknown name ends
// the run; returning false instead would let a misspelt row pass whenever it expects a refusal.
// qFatal doesn't return, so no value is needed after it.
bool decodes(const QString &record, const QJsonValue &value)
{
    if (record == u"resource"_s)
        return DiskResource::decode(value).has_value();
    if (record == u"list"_s)
        return ResourceList::decode(value).has_value();
    if (record == u"info"_s)
        return DiskInfo::decode(value).has_value();
    if (record == u"link"_s)
        return LinkResponse::decode(value).has_value();
    if (record == u"status"_s)
        return OperationStatus::decode(value).has_value();
    qFatal("unknown record");
}

// Runs one sequence of states on any type with the interface of an optional text. The steps depend
// on one another: moved goes from empty to absent to empty to absent to a text, so reordering them
// changes what is tested. A failing QVERIFY returns from this function alone, so the caller still
// goes on to its next type.
template<typename Text>
void checkOptionalText()
{
    // A default QString is null as well as empty, yet it has to count as a value. A type that used
    // the null string as its mark for absent would fail here.
    Text empty = QString();
    QVERIFY(empty.has_value() && empty->isEmpty());
    QVERIFY(empty != std::nullopt);
    Text absent;
    QVERIFY(!absent && absent == std::nullopt);
    QVERIFY(empty != absent);
    // Equal hashes would not be an error in general, but the two states must differ at this seed,
    // so the hash has to mix in presence and not just the characters.
    QVERIFY(qHash(empty, 5) != qHash(absent, 5));
    Text copy = empty;
    QVERIFY(copy.has_value() && copy == empty);
    Text moved = std::move(copy);
    QVERIFY(moved.has_value());
    // Assigns an absent value over a present one, which has to clear the target and not leave an
    // empty text behind.
    moved = absent;
    QVERIFY(!moved.has_value());
    // The source is an optional that holds a null string; presence comes from the optional, not
    // from the string.
    moved = std::optional<QString>(QString());
    QVERIFY(moved.has_value());
    moved = std::nullopt;
    QVERIFY(!moved.has_value());
    moved = u"текст"_s;
    QCOMPARE(moved.value_or(u"нет"_s), u"текст"_s);
    QCOMPARE(absent.value_or(u"нет"_s), u"нет"_s);
    // The second text is the first without its last letter, so a comparison that stopped at the
    // shorter length would be caught.
    QVERIFY(moved == u"текст"_s && moved != u"текс"_s && moved != empty);
    QCOMPARE(std::optional<QString>(moved), std::optional<QString>(u"текст"_s));
    // Built from an optional, while moved was assigned from a string: both ways must give equal
    // values with equal hashes.
    const Text other(std::optional<QString>(u"текст"_s));
    QVERIFY(moved == other);
    QCOMPARE(qHash(moved, 9), qHash(other, 9));
    moved.reset();
    QVERIFY(!moved);
}

// For tests where decoding is a precondition and not the question. It ends the run if the text is
// refused, so callers can use the result without a check, and the record comes back by value.
DiskResource resource(const char *text)
{
    const auto r = DiskResource::decode(json(text));
    if (!r)
        qFatal("does not decode: %s", text);
    return *r;
}

} // namespace

// Qt Test calls the private slots by itself. Where a slot has a twin ending in _data, the twin
// runs first to fill a table and the slot then runs once per row, fetching columns by the names
// given there; a renamed column must be changed in both.
class TestRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Which replies decode at all: exact keys, null is absent, no coercion, bad children fail.
    void decodeRules_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        // Keeps a row to plain literals. The texts are converted as UTF-8, and the columns must be
        // streamed in the order they were added.
        auto row = [](const char *name, const char *record, const char *text, bool ok) {
            QTest::newRow(name) << QString::fromUtf8(record) << QString::fromUtf8(text) << ok;
        };
        row("resource minimal", "resource", R"({"path":"disk:/a"})", true);
        row("resource without path", "resource", R"({"name":"a"})", false);
        // For a required field null counts as missing, so this is refused, while the null size
        // below is accepted.
        row("resource path null", "resource", R"({"path":null})", false);
        row("resource path number", "resource", R"({"path":5})", false);
        row("resource empty object", "resource", R"({})", false);
        row("size null is absent", "resource", R"({"path":"disk:/a","size":null})", true);
        row("size as text", "resource", R"({"path":"disk:/a","size":"12"})", false);
        row("size fraction", "resource", R"({"path":"disk:/a","size":1.5})", false);
        // 1e20 is a whole number but lies above the largest signed 64-bit value, about 9.22e18, so
        // it must be refused and not clamped or wrapped.
        row("size beyond 64 bits", "resource", R"({"path":"disk:/a","size":1e20})", false);
        row("size bool", "resource", R"({"path":"disk:/a","size":true})", false);
        row("type file", "resource", R"({"path":"disk:/a","type":"file"})", true);
        row("type other text", "resource", R"({"path":"disk:/a","type":"folder"})", false);
        row("type wrong case", "resource", R"({"path":"disk:/a","type":"Dir"})", false);
        row("name number", "resource", R"({"path":"disk:/a","name":1})", false);
        row("md5 number", "resource", R"({"path":"disk:/a","md5":1})", false);
        row("md5 not hexadecimal", "resource", R"({"path":"disk:/a","md5":"xyz"})", false);
        row("md5 null is absent", "resource", R"({"path":"disk:/a","md5":null})", true);
        row("date number", "resource", R"({"path":"disk:/a","modified":1709636820})", false);
        row("date null is absent", "resource", R"({"path":"disk:/a","created":null})", true);
        // The number is the wrong kind for a media type, so the row passes because mimeType is not
        // taken for mime_type. Matching keys loosely would turn it into a failure.
        row("camel case key ignored", "resource", R"({"path":"disk:/a","mimeType":7})", true);
        row("unknown keys ignored", "resource", R"({"path":"disk:/a","x":{"y":[1,"z"]}})", true);
        row("embedded not object", "resource", R"({"path":"disk:/a","_embedded":[]})", false);
        // The page may lack its items altogether; compare the row above, where _embedded has the
        // wrong shape and the record is refused.
        row("embedded without items", "resource", R"({"path":"disk:/a","_embedded":{"total":3}})", true);
        // The second child has no path. The folder fails as a whole, so a caller never gets a
        // listing with an entry silently left out.
        row("one bad child fails the folder", "resource",
            R"({"path":"disk:/","_embedded":{"items":[{"path":"disk:/a"},{"name":"b"}]}})", false);
        row("child with bad type fails the folder", "resource",
            R"({"path":"disk:/","_embedded":{"items":[{"path":"disk:/a","type":"link"}]}})", false);
        // A list, like info and status further down, has no required field, so an empty object
        // decodes. A link does not: its empty object is refused.
        row("list empty", "list", R"({})", true);
        row("list items not array", "list", R"({"items":{}})", false);
        row("list item not object", "list", R"({"items":["disk:/a"]})", false);
        row("list total text", "list", R"({"total":"3"})", false);
        row("list path number", "list", R"({"path":3})", false);
        row("info empty", "info", R"({})", true);
        row("info full", "info",
            R"({"total_space":10,"trash_size":0,"used_space":5,"system_folders":{"a":"disk:/A"},)"
            R"("unlimited_autoupload_enabled":false,"is_paid":true})", true);
        // Numbers aren't coerced to booleans, just as "false" in quotes isn't in the link row
        // below.
        row("info bool as number", "info", R"({"is_paid":1})", false);
        row("info folder path number", "info", R"({"system_folders":{"a":1}})", false);
        row("info space as text", "info", R"({"used_space":"5"})", false);
        row("link", "link", R"({"href":"/x","method":"GET","templated":false})", true);
        row("link empty object", "link", R"({})", false);
        row("link templated text", "link", R"({"href":"x","templated":"false"})", false);
        row("status empty", "status", R"({})", true);
        row("status progress text", "status", R"({"progress":"50"})", false);
        row("status number", "status", R"({"status":1})", false);
    }
    void decodeRules()
    {
        QFETCH(QString, record);
        QFETCH(QString, text);
        QFETCH(bool, ok);
        // The temporary byte array lives until the end of the full expression, so the pointer from
        // constData stays valid while json parses it.
        QCOMPARE(decodes(record, json(text.toUtf8().constData())), ok);
    }

    void decodedValues()
    {
        // The size is 2^53 + 1, which a double can't hold: reading it as floating point would give
        // 9007199254740992. The created text has the shape of a date but names 30 February and
        // hour 99, and modified is a plain word; both must decode and keep their text.
        const DiskResource r = resource(
            R"({"path":"disk:/Фото/a b.jpg","name":"a b.jpg","size":9007199254740993,)"
            R"("created":"2024-02-30T99:00:00+03:00","modified":"вчера","md5":null,"type":"file",)"
            R"("mime_type":"image/jpeg","public_key":"k","public_url":"u","origin_path":"disk:/x",)"
            R"("preview":"p"})");
        QCOMPARE(r.path, u"disk:/Фото/a b.jpg"_s);
        QCOMPARE(r.size, std::optional<qint64>(9007199254740993LL));
        QCOMPARE(dateText(r.created), u"2024-02-30T99:00:00+03:00"_s);
        QCOMPARE(dateText(r.modified), u"вчера"_s);
        QVERIFY(!r.md5);
        QCOMPARE(r.type, std::optional<ResourceType>(ResourceType::File));
        QCOMPARE(r.mimeType, std::optional<QString>(u"image/jpeg"_s));
        QCOMPARE(r.originPath, std::optional<QString>(u"disk:/x"_s));
        // No _embedded key leaves the whole page absent, which differs from the empty page checked
        // further down.
        QVERIFY(!r.embedded);

        const DiskResource folder = resource(
            R"({"path":"disk:/","_embedded":{"items":[{"path":"disk:/a"}],"limit":500,"offset":0,"total":1}})");
        QVERIFY(folder.embedded && folder.embedded->items);
        QCOMPARE(folder.embedded->items->size(), 1);
        QCOMPARE(folder.embedded->total, std::optional<qint64>(1));
        // An empty _embedded object gives a page whose items are absent, not an empty list. The
        // dereference relies on the page being there, and the temporary record lives to the end of
        // the expression.
        QVERIFY(!resource(R"({"path":"disk:/","_embedded":{}})").embedded->items);

        // The total is 2^40, too large for 32 bits. is_paid is false on purpose: a false value has
        // to come out as present, unlike used_space, which the text lacks.
        const auto info = DiskInfo::decode(json(R"({"total_space":1099511627776,"is_paid":false})"));
        QVERIFY(info);
        QCOMPARE(info->totalSpace, std::optional<qint64>(1099511627776LL));
        QCOMPARE(info->isPaid, std::optional<bool>(false));
        QVERIFY(!info->usedSpace);
    }

    // Which account: the name the disk information gives, or none; a user of another shape
    // never costs the quota.
    void accountName_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("name"); // empty: none
        QTest::newRow("display name first") << u"{\"user\":{\"login\":\"ivan\",\"display_name\":\"Иван Петров\"}}"_s << u"Иван Петров"_s;
        // A display name of nothing but spaces counts as none, so the login is taken instead.
        QTest::newRow("login when no display name") << u"{\"user\":{\"login\":\"ivan\",\"display_name\":\"  \"}}"_s << u"ivan"_s;
        // The doubled backslashes reach the JSON parser as escapes, giving a bell and a line feed
        // inside the name. Both vanish, and the one ordinary space between the words stays.
        QTest::newRow("control characters dropped") << u"{\"user\":{\"display_name\":\"Иван\\u0007\\n Петров\"}}"_s << u"Иван Петров"_s;
        QTest::newRow("no user") << u"{\"total_space\":10}"_s << QString();
        // The user is a text instead of an object. The record still decodes, though elsewhere a
        // field of the wrong kind fails the whole record.
        QTest::newRow("user of another shape") << u"{\"total_space\":10,\"user\":\"ivan\"}"_s << QString();
        QTest::newRow("name of another kind") << u"{\"user\":{\"display_name\":5}}"_s << QString();
    }

    void accountName()
    {
        QFETCH(QString, reply);
        QFETCH(QString, name);
        const auto info = DiskInfo::decode(QJsonDocument::fromJson(reply.toUtf8()).object());
        QVERIFY(info);
        // value_or gives the same empty string for an absent name and an empty one, so the next
        // check is needed as well: a reply without a usable name has to leave the field absent.
        QCOMPARE(info->accountName.value_or(QString()), name);
        QCOMPARE(info->accountName.has_value(), !name.isEmpty());
    }

    // Equality and hashing take every field into account, embedded pages included.
    void equality_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        // The second text has its keys in another order and an extra unknown key; neither may
        // affect the decoded record.
        QTest::newRow("same fields, different text order")
            << QString::fromUtf8(R"({"path":"disk:/a","md5":"d41d8cd98f00b204e9800998ecf8427e","size":2})") << QString::fromUtf8(R"({"size":2,"md5":"d41d8cd98f00b204e9800998ecf8427e","path":"disk:/a","x":0})") << true;
        QTest::newRow("md5 differs") << QString::fromUtf8(R"({"path":"disk:/a","md5":"d41d8cd98f00b204e9800998ecf8427e"})") << QString::fromUtf8(R"({"path":"disk:/a","md5":"d41d8cd98f00b204e9800998ecf8427f"})") << false;
        QTest::newRow("md5 case differs")
            << QString::fromUtf8(R"({"path":"disk:/a","md5":"d41d8cd98f00b204e9800998ecf8427e"})")
            << QString::fromUtf8(R"({"path":"disk:/a","md5":"D41D8CD98F00B204E9800998ECF8427E"})") << false;
        QTest::newRow("absent vs empty md5")
            << QString::fromUtf8(R"({"path":"disk:/a"})") << QString::fromUtf8(R"({"path":"disk:/a","md5":""})") << false;
        QTest::newRow("same dates")
            << QString::fromUtf8(R"({"path":"disk:/a","created":"2024-03-05T11:07:00+00:00","modified":"вчера"})")
            << QString::fromUtf8(R"({"modified":"вчера","path":"disk:/a","created":"2024-03-05T11:07:00+00:00"})") << true;
        // Z and +00:00 name the same moment, but the records differ because a date compares by its
        // text.
        QTest::newRow("modified: one instant, two texts")
            << QString::fromUtf8(R"({"path":"disk:/a","modified":"2024-03-05T11:07:00Z"})")
            << QString::fromUtf8(R"({"path":"disk:/a","modified":"2024-03-05T11:07:00+00:00"})") << false;
        // One date value in two different fields. A hash that combined the fields without regard
        // to their place could give both records the same result.
        QTest::newRow("created vs modified")
            << QString::fromUtf8(R"({"path":"disk:/a","created":"2024-03-05T11:07:00Z"})")
            << QString::fromUtf8(R"({"path":"disk:/a","modified":"2024-03-05T11:07:00Z"})") << false;
        QTest::newRow("absent vs empty date")
            << QString::fromUtf8(R"({"path":"disk:/a"})") << QString::fromUtf8(R"({"path":"disk:/a","modified":""})") << false;
        QTest::newRow("absent vs empty media type")
            << QString::fromUtf8(R"({"path":"disk:/a"})") << QString::fromUtf8(R"({"path":"disk:/a","mime_type":""})") << false;
        QTest::newRow("absent vs empty name") << QString::fromUtf8(R"({"path":"disk:/a"})") << QString::fromUtf8(R"({"path":"disk:/a","name":""})") << false;
        QTest::newRow("origin path differs")
            << QString::fromUtf8(R"({"path":"trash:/a","origin_path":"disk:/a"})") << QString::fromUtf8(R"({"path":"trash:/a","origin_path":"disk:/b"})") << false;
        QTest::newRow("embedded child differs")
            << QString::fromUtf8(R"({"path":"disk:/","_embedded":{"items":[{"path":"disk:/a","size":1}]}})")
            << QString::fromUtf8(R"({"path":"disk:/","_embedded":{"items":[{"path":"disk:/a","size":2}]}})") << false;
        QTest::newRow("embedded total differs")
            << QString::fromUtf8(R"({"path":"disk:/","_embedded":{"total":1}})") << QString::fromUtf8(R"({"path":"disk:/","_embedded":{"total":2}})") << false;
        // Here presence alone differs: the page on the right has no content, yet it makes the
        // record unequal.
        QTest::newRow("embedded absent vs empty")
            << QString::fromUtf8(R"({"path":"disk:/"})") << QString::fromUtf8(R"({"path":"disk:/","_embedded":{}})") << false;
        QTest::newRow("equal embedded pages")
            << QString::fromUtf8(R"({"path":"disk:/","_embedded":{"items":[{"path":"disk:/a"}],"total":1,"path":"disk:/"}})")
            << QString::fromUtf8(R"({"path":"disk:/","_embedded":{"path":"disk:/","total":1,"items":[{"path":"disk:/a"}]}})") << true;
    }
    void equality()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        const DiskResource ra = resource(a.toUtf8().constData());
        const DiskResource rb = resource(b.toUtf8().constData());
        QCOMPARE(ra == rb, equal);
        // Equal records must hash alike by contract. The opposite isn't guaranteed for hashes in
        // general; it is demanded here for these rows at seed 7, so that a field left out of the
        // hash shows up. A new unequal row could fail through a mere collision.
        if (equal)
            QCOMPARE(qHash(ra, 7), qHash(rb, 7));
        else
            QVERIFY(qHash(ra, 7) != qHash(rb, 7));
    }

    // A date keeps exactly the text received; the internet date-time form is held as an instant.
    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("instant"); // held as an instant
        QTest::addColumn<int>("offset");   // minutes east of UTC, when it is
        // The offset defaults to 0, which serves UTC rows and also rows without an instant, where
        // the offset isn't checked.
        auto row = [](const char *name, const char *text, bool instant, int offset = 0) {
            QTest::newRow(name) << QString::fromUtf8(text) << instant << offset;
        };
        row("as the service sends it", "2024-03-05T11:07:00+00:00", true);
        row("zulu", "2024-03-05T11:07:00Z", true);
        row("east", "2024-03-05T01:07:00+03:00", true, 180);
        // The sign covers the minutes too: -(5 * 60 + 30) = -330, not -300 + 30.
        row("west with half hours", "2024-03-05T11:07:00.123-05:30", true, -330);
        // The offset is 0 as for +00:00, but the minus sign must survive in the text.
        row("minus zero", "2024-03-05T11:07:00-00:00", true);
        row("one fraction digit", "2024-03-05T11:07:00.5Z", true);
        row("two fraction digits", "2024-03-05T11:07:00.05Z", true);
        row("zero fraction", "2024-03-05T11:07:00.000+00:00", true);
        row("before the epoch", "1969-12-31T23:59:59.999Z", true);
        row("first year", "0001-01-01T00:00:00Z", true);
        // 23 * 60 + 59 = 1439, the largest offset accepted. Taking it off midnight on the first
        // day of year 0 puts the instant in the year before.
        row("year zero, far east", "0000-01-01T00:00:00+23:59", true, 1439);
        row("late year", "8900-12-31T23:59:59.999-23:59", true, -1439);
        // Well formed, yet it has no instant: the year lies beyond the range that is held
        // compactly, so the date falls back to plain text.
        row("last instant: kept as text", "9999-12-31T23:59:59.999+23:59", false);
        row("leap day", "2024-02-29T00:00:00+00:00", true);
        row("leap day of 2000", "2000-02-29T12:00:00+00:00", true);
        // 1900 divides by 100 but not by 400, so it has no leap day; 2000 divides by 400 and has
        // one.
        row("no leap day in 1900", "1900-02-29T12:00:00+00:00", false);
        row("no leap day in 2023", "2023-02-29T00:00:00+00:00", false);
        row("impossible day and hour", "2024-02-30T99:00:00+03:00", false);
        row("hour 24", "2024-03-05T24:00:00Z", false);
        row("leap second", "2016-12-31T23:59:60Z", false);
        // Instants have millisecond resolution, so a fourth digit could not be given back from
        // one; the text is kept instead.
        row("four fraction digits", "2024-03-05T11:07:00.1234Z", false);
        row("empty fraction", "2024-03-05T11:07:00.Z", false);
        row("no zone", "2024-03-05T11:07:00", false);
        row("zone without colon", "2024-03-05T11:07:00+0300", false);
        row("zone of 24 hours", "2024-03-05T11:07:00+24:00", false);
        row("lower case letters", "2024-03-05t11:07:00z", false);
        row("space instead of T", "2024-03-05 11:07:00Z", false);
        row("trailing space", "2024-03-05T11:07:00Z ", false);
        // The year is in Arabic-Indic digits. Unicode-wide digit tests accept them, so the check
        // must be limited to 0 to 9.
        row("other digits", "٢٠٢٤-03-05T11:07:00Z", false);
        row("plain words", "вчера", false);
        row("empty", "", false);
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(bool, instant);
        QFETCH(int, offset);
        const RecordDate date(text);
        // Holds for every row, with or without an instant: no input is refused, normalised or
        // trimmed.
        QCOMPARE(date.text(), text);
        QCOMPARE(date.msecsSinceEpoch().has_value(), instant);
        if (instant) {
            // Qt's parser serves as an independent reference for the instant.
            const QDateTime expected = QDateTime::fromString(text, Qt::ISODateWithMs);
            if (!text.startsWith(u"0000"_s)) { // a year the toolkit's dates do not have
                QVERIFY(expected.isValid());
                QCOMPARE(*date.msecsSinceEpoch(), expected.toMSecsSinceEpoch());
            }
            QCOMPARE(date.offsetMinutes(), std::optional<int>(offset));
        }
        // Copies, moves and assignments keep the text.
        RecordDate copy = date;
        QCOMPARE(copy, date);
        // From here copy is moved from and is not read again; its text must have arrived in moved.
        RecordDate moved = std::move(copy);
        QCOMPARE(moved.text(), text);
        // The target starts as a plain word, then takes the row's date, a fixed date with an
        // instant, and the row's date again. Rows with and without an instant thus take it through
        // changes between both kinds.
        RecordDate assigned(u"вчера"_s);
        assigned = moved;
        QCOMPARE(assigned.text(), text);
        assigned = RecordDate(u"2024-03-05T11:07:00Z"_s);
        QCOMPARE(assigned.text(), u"2024-03-05T11:07:00Z"_s);
        assigned = std::move(moved);
        QCOMPARE(assigned.text(), text);
        // After all the transfers the hash must still equal that of the date first built from the
        // text.
        QCOMPARE(qHash(assigned, 3), qHash(date, 3));

        // As a field of a record, through decoding.
        QJsonObject object{{u"path"_s, u"disk:/a"_s}, {u"created"_s, text}, {u"modified"_s, text}};
        // Even rows without an instant must decode, because an odd date never fails the record.
        // For the empty row the field has to be present with empty text, which the optional
        // comparison below tells from absent.
        const std::optional<DiskResource> r = DiskResource::decode(object);
        QVERIFY(r);
        QCOMPARE(dateText(r->created), text);
        QCOMPARE(optionalText(r->modified), std::optional<QString>(text));
    }

    // Every date of the internet form, at random over the compact range, comes back as it was.
    void datesRoundTrip()
    {
        // The fixed seed makes each run produce the same 20000 dates, so a failure can be
        // repeated.
        QRandomGenerator rng(20240305);
        for (int i = 0; i < 20000; ++i) {
            // bounded leaves out its upper limit, so years run from 1 to 8900 and months from 1 to
            // 12.
            const int year = rng.bounded(1, 8901);
            const int month = rng.bounded(1, 13);
            // The limit comes from the real month, so the day always exists: February 2024 has 29
            // days, giving bounded(1, 30) and days 1 to 29.
            const int day = rng.bounded(1, QDate(year, month, 1).daysInMonth() + 1);
            QString text = u"%1-%2-%3T%4:%5:%6"_s.arg(year, 4, 10, QChar(u'0'))
                               .arg(month, 2, 10, QChar(u'0'))
                               .arg(day, 2, 10, QChar(u'0'))
                               .arg(rng.bounded(24), 2, 10, QChar(u'0'))
                               .arg(rng.bounded(60), 2, 10, QChar(u'0'))
                               .arg(rng.bounded(60), 2, 10, QChar(u'0'));
            // The number of fraction digits, 0 to 3. With 2, the value is drawn below 10^2 = 100
            // and padded to two places, so 7 becomes ".07" and leading zeros are covered too.
            const int fraction = rng.bounded(4);
            if (fraction > 0)
                text += u'.' + u"%1"_s.arg(rng.bounded(int(std::pow(10, fraction))), fraction, 10, QChar(u'0'));
            // Picks Z, plus or minus evenly. Hours stay below 24 and minutes below 60, so the
            // offset never exceeds 23:59; +00:00 and -00:00 can both come up and must stay
            // distinct.
            const int zone = rng.bounded(3);
            if (zone == 0)
                text += u'Z';
            else
                text += (zone == 1 ? u'+' : u'-') + u"%1:%2"_s.arg(rng.bounded(24), 2, 10, QChar(u'0'))
                                                        .arg(rng.bounded(60), 2, 10, QChar(u'0'));
            const RecordDate date(text);
            QVERIFY2(date.msecsSinceEpoch(), qPrintable(text));
            QCOMPARE(date.text(), text);
            // Years below 1000 are checked for having an instant and for their text; the value
            // itself is compared with Qt's from 1000 on.
            if (year >= 1000) {
                const QDateTime expected = QDateTime::fromString(text, Qt::ISODateWithMs);
                QCOMPARE(*date.msecsSinceEpoch(), expected.toMSecsSinceEpoch());
            }
        }
    }

    // Dates are equal exactly when their texts are, whatever instant they name.
    void dateEquality_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        auto row = [](const char *name, const char *a, const char *b) {
            QTest::newRow(name) << QString::fromUtf8(a) << QString::fromUtf8(b);
        };
        row("same text", "2024-03-05T11:07:00+00:00", "2024-03-05T11:07:00+00:00");
        row("same odd text", "вчера", "вчера");
        row("zulu and plus zero", "2024-03-05T11:07:00Z", "2024-03-05T11:07:00+00:00");
        row("plus and minus zero", "2024-03-05T11:07:00-00:00", "2024-03-05T11:07:00+00:00");
        // 14:07 at three hours east is 11:07 UTC, so the instants agree while the texts, and
        // therefore the dates, do not.
        row("one instant, two zones", "2024-03-05T14:07:00+03:00", "2024-03-05T11:07:00+00:00");
        row("fraction digits", "2024-03-05T11:07:00.5Z", "2024-03-05T11:07:00.500Z");
        row("no fraction and zero", "2024-03-05T11:07:00Z", "2024-03-05T11:07:00.0Z");
        row("one millisecond", "2024-03-05T11:07:00.001Z", "2024-03-05T11:07:00.002Z");
        // Four fraction digits keep the first as plain text, while the second has an instant. The
        // two kinds must compare unequal although they mean the same moment.
        row("odd text and date", "2024-03-05T11:07:00.0000Z", "2024-03-05T11:07:00Z");
        row("odd texts", "вчера", "сегодня");
    }
    void dateEquality()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        // The expected result is computed from the texts, so the table needs no third column and a
        // row can't contradict the rule.
        const bool equal = a == b;
        const RecordDate da(a);
        const RecordDate db(b);
        QCOMPARE(da == db, equal);
        if (equal)
            QCOMPARE(qHash(da, 11), qHash(db, 11));
        else
            QVERIFY(qHash(da, 11) != qHash(db, 11));
    }

    // A checksum is empty or 32 hexadecimal digits of one case; anything else fails the record.
    void md5_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        auto row = [](const char *name, const char *text, bool ok) {
            QTest::newRow(name) << QString::fromUtf8(text) << ok;
        };
        row("lower case", "d41d8cd98f00b204e9800998ecf8427e", true);
        row("upper case", "D41D8CD98F00B204E9800998ECF8427E", true);
        row("digits only", "01234567890123456789012345678901", true);
        row("empty: no checksum", "", true);
        // The digits are all valid but the case changes midway. One case flag for the whole sum
        // could not give such a text back unchanged.
        row("mixed case", "d41d8cd98f00b204e9800998ECF8427E", false);
        row("one digit short", "d41d8cd98f00b204e9800998ecf8427", false);
        row("one digit more", "d41d8cd98f00b204e9800998ecf8427e0", false);
        row("not hexadecimal", "g41d8cd98f00b204e9800998ecf8427e", false);
        row("a sha-256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", false);
        row("spaces around", " d41d8cd98f00b204e9800998ecf8427e ", false);
        // These are 32 characters, the right length, and Unicode counts them as digits; they must
        // still be refused.
        row("full-width digits", "０１２３４５６７８９０１２３４５６７８９０１２３４５６７８９０１", false);
        row("short text", "x", false);
    }
    void md5()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        const std::optional<Md5Sum> sum = Md5Sum::fromHex(text);
        QCOMPARE(sum.has_value(), ok);
        if (sum) {
            // The text comes back in the case it was given, so the case has to be remembered
            // beside the value.
            QCOMPARE(sum->hex(), text);
            QCOMPARE(sum->isEmpty(), text.isEmpty());
            // matches takes the raw digest, so the 32 digits are turned into 16 bytes first. For
            // the empty text both sides are empty, and the answer must still be no: a missing
            // checksum confirms nothing.
            QCOMPARE(sum->matches(QByteArray::fromHex(text.toLatin1())), !text.isEmpty());
        }
        QJsonObject object{{u"path"_s, u"disk:/a"_s}, {u"md5"_s, text}};
        const std::optional<DiskResource> r = DiskResource::decode(object);
        // The same rule seen through a record: a bad checksum refuses the whole record and doesn't
        // just drop the field, and an empty one stays present.
        QCOMPARE(r.has_value(), ok);
        if (r)
            QCOMPARE(optionalText(r->md5), std::optional<QString>(text));
        // One bad checksum fails the whole page.
        const QJsonObject page{{u"items"_s, QJsonArray{QJsonObject{{u"path"_s, u"disk:/b"_s}}, object}}};
        QCOMPARE(ResourceList::decode(page).has_value(), ok);
    }

    void md5Matches()
    {
        const QByteArray digest = QCryptographicHash::hash("hello", QCryptographicHash::Md5);
        const auto lower = Md5Sum::fromHex(QString::fromLatin1(digest.toHex()));
        const auto upper = Md5Sum::fromHex(QString::fromLatin1(digest.toHex().toUpper()));
        QVERIFY(lower && upper);
        // Case matters for equality but not here, because matches compares values: both spellings
        // stand for the same 16 bytes.
        QVERIFY(lower->matches(digest) && upper->matches(digest));
        QVERIFY(!(*lower == *upper)); // texts differ, as before
        QVERIFY(!lower->matches(QCryptographicHash::hash("hellO", QCryptographicHash::Md5)));
        // A digest cut to 15 bytes agrees as far as it goes, so the length has to be checked as
        // well as the content.
        QVERIFY(!lower->matches(digest.left(15)));
        // An empty sum must not match 16 zero bytes, which it would if emptiness were kept as a
        // zero value and not told apart.
        QVERIFY(!Md5Sum::fromHex(QString())->matches(QByteArray(16, '\0')));
        // md5Text flattens absent to an empty string, whereas optionalText keeps it absent;
        // callers who need the difference must use the latter.
        QCOMPARE(md5Text(std::nullopt), QString());
        QVERIFY(!optionalText(std::optional<Md5Sum>()));
    }

    // Both optional texts keep absent and empty apart through every copy, move and assignment.
    void optionalTextKeepsEmptyApart()
    {
        checkOptionalText<OptionalText>();
        checkOptionalText<RareText>();
    }

    void wireTexts()
    {
        // The order counts, since the list is compared whole with allShareRights. A right added
        // there, removed or moved needs the same change here.
        const QStringList expected{u"read"_s, u"write"_s, u"read_without_download"_s,
                                   u"read_with_password"_s, u"read_with_password_without_download"_s};
        QStringList texts;
        for (ShareRight right : allShareRights()) {
            texts << wireText(right);
            // Each right must survive the trip to its wire text and back, so two rights can't
            // share a text.
            QCOMPARE(shareRightFromWire(wireText(right)), std::optional<ShareRight>(right));
        }
        QCOMPARE(texts, expected);
        QVERIFY(!shareRightFromWire(u"READ"_s));
        QCOMPARE(wireText(ResourceType::Dir), u"dir"_s);
        QCOMPARE(resourceTypeFromWire(u"file"_s), std::optional<ResourceType>(ResourceType::File));

        // Pins what a caller gets without setting anything: read access for everyone, no password
        // and no end time. A changed default would alter shares made with untouched settings.
        const ShareAccessSettings defaults;
        QCOMPARE(defaults.rights, ShareRight::Read);
        QVERIFY(defaults.password.isEmpty() && !defaults.availableUntilSeconds && defaults.everyone);
    }
};

// Supplies a main with a QCoreApplication, so no display is needed. The moc include after it is
// required because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
