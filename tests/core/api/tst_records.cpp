#include "api/records.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QJsonValue json(const char *text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", text);
    return document.object();
}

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

DiskResource resource(const char *text)
{
    const auto r = DiskResource::decode(json(text));
    if (!r)
        qFatal("does not decode: %s", text);
    return *r;
}

} // namespace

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
        auto row = [](const char *name, const char *record, const char *text, bool ok) {
            QTest::newRow(name) << QString::fromUtf8(record) << QString::fromUtf8(text) << ok;
        };
        row("resource minimal", "resource", R"({"path":"disk:/a"})", true);
        row("resource without path", "resource", R"({"name":"a"})", false);
        row("resource path null", "resource", R"({"path":null})", false);
        row("resource path number", "resource", R"({"path":5})", false);
        row("resource empty object", "resource", R"({})", false);
        row("size null is absent", "resource", R"({"path":"disk:/a","size":null})", true);
        row("size as text", "resource", R"({"path":"disk:/a","size":"12"})", false);
        row("size fraction", "resource", R"({"path":"disk:/a","size":1.5})", false);
        row("size beyond 64 bits", "resource", R"({"path":"disk:/a","size":1e20})", false);
        row("size bool", "resource", R"({"path":"disk:/a","size":true})", false);
        row("type file", "resource", R"({"path":"disk:/a","type":"file"})", true);
        row("type other text", "resource", R"({"path":"disk:/a","type":"folder"})", false);
        row("type wrong case", "resource", R"({"path":"disk:/a","type":"Dir"})", false);
        row("name number", "resource", R"({"path":"disk:/a","name":1})", false);
        row("camel case key ignored", "resource", R"({"path":"disk:/a","mimeType":7})", true);
        row("unknown keys ignored", "resource", R"({"path":"disk:/a","x":{"y":[1,"z"]}})", true);
        row("embedded not object", "resource", R"({"path":"disk:/a","_embedded":[]})", false);
        row("embedded without items", "resource", R"({"path":"disk:/a","_embedded":{"total":3}})", true);
        row("one bad child fails the folder", "resource",
            R"({"path":"disk:/","_embedded":{"items":[{"path":"disk:/a"},{"name":"b"}]}})", false);
        row("child with bad type fails the folder", "resource",
            R"({"path":"disk:/","_embedded":{"items":[{"path":"disk:/a","type":"link"}]}})", false);
        row("list empty", "list", R"({})", true);
        row("list items not array", "list", R"({"items":{}})", false);
        row("list item not object", "list", R"({"items":["disk:/a"]})", false);
        row("list total text", "list", R"({"total":"3"})", false);
        row("list path number", "list", R"({"path":3})", false);
        row("info empty", "info", R"({})", true);
        row("info full", "info",
            R"({"total_space":10,"trash_size":0,"used_space":5,"system_folders":{"a":"disk:/A"},)"
            R"("unlimited_autoupload_enabled":false,"is_paid":true})", true);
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
        QCOMPARE(decodes(record, json(text.toUtf8().constData())), ok);
    }

    void decodedValues()
    {
        const DiskResource r = resource(
            R"({"path":"disk:/Фото/a b.jpg","name":"a b.jpg","size":9007199254740993,)"
            R"("created":"2024-02-30T99:00:00+03:00","modified":"вчера","md5":null,"type":"file",)"
            R"("mime_type":"image/jpeg","public_key":"k","public_url":"u","origin_path":"disk:/x",)"
            R"("preview":"p"})");
        QCOMPARE(r.path, u"disk:/Фото/a b.jpg"_s);
        QCOMPARE(r.size, std::optional<qint64>(9007199254740993LL));
        QCOMPARE(r.created, std::optional<QString>(u"2024-02-30T99:00:00+03:00"_s));
        QCOMPARE(r.modified, std::optional<QString>(u"вчера"_s));
        QVERIFY(!r.md5);
        QCOMPARE(r.type, std::optional<ResourceType>(ResourceType::File));
        QCOMPARE(r.mimeType, std::optional<QString>(u"image/jpeg"_s));
        QCOMPARE(r.originPath, std::optional<QString>(u"disk:/x"_s));
        QVERIFY(!r.embedded);

        const DiskResource folder = resource(
            R"({"path":"disk:/","_embedded":{"items":[{"path":"disk:/a"}],"limit":500,"offset":0,"total":1}})");
        QVERIFY(folder.embedded && folder.embedded->items);
        QCOMPARE(folder.embedded->items->size(), 1);
        QCOMPARE(folder.embedded->total, std::optional<qint64>(1));
        QVERIFY(!resource(R"({"path":"disk:/","_embedded":{}})").embedded->items);

        const auto info = DiskInfo::decode(json(R"({"total_space":1099511627776,"is_paid":false})"));
        QVERIFY(info);
        QCOMPARE(info->totalSpace, std::optional<qint64>(1099511627776LL));
        QCOMPARE(info->isPaid, std::optional<bool>(false));
        QVERIFY(!info->usedSpace);
    }

    // Equality and hashing take every field into account, embedded pages included.
    void equality_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same fields, different text order")
            << QString::fromUtf8(R"({"path":"disk:/a","md5":"1","size":2})") << QString::fromUtf8(R"({"size":2,"md5":"1","path":"disk:/a","x":0})") << true;
        QTest::newRow("md5 differs") << QString::fromUtf8(R"({"path":"disk:/a","md5":"1"})") << QString::fromUtf8(R"({"path":"disk:/a","md5":"2"})") << false;
        QTest::newRow("absent vs empty name") << QString::fromUtf8(R"({"path":"disk:/a"})") << QString::fromUtf8(R"({"path":"disk:/a","name":""})") << false;
        QTest::newRow("origin path differs")
            << QString::fromUtf8(R"({"path":"trash:/a","origin_path":"disk:/a"})") << QString::fromUtf8(R"({"path":"trash:/a","origin_path":"disk:/b"})") << false;
        QTest::newRow("embedded child differs")
            << QString::fromUtf8(R"({"path":"disk:/","_embedded":{"items":[{"path":"disk:/a","size":1}]}})")
            << QString::fromUtf8(R"({"path":"disk:/","_embedded":{"items":[{"path":"disk:/a","size":2}]}})") << false;
        QTest::newRow("embedded total differs")
            << QString::fromUtf8(R"({"path":"disk:/","_embedded":{"total":1}})") << QString::fromUtf8(R"({"path":"disk:/","_embedded":{"total":2}})") << false;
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
        if (equal)
            QCOMPARE(qHash(ra, 7), qHash(rb, 7));
        else
            QVERIFY(qHash(ra, 7) != qHash(rb, 7));
    }

    void wireTexts()
    {
        const QStringList expected{u"read"_s, u"write"_s, u"read_without_download"_s,
                                   u"read_with_password"_s, u"read_with_password_without_download"_s};
        QStringList texts;
        for (ShareRight right : allShareRights()) {
            texts << wireText(right);
            QCOMPARE(shareRightFromWire(wireText(right)), std::optional<ShareRight>(right));
        }
        QCOMPARE(texts, expected);
        QVERIFY(!shareRightFromWire(u"READ"_s));
        QCOMPARE(wireText(ResourceType::Dir), u"dir"_s);
        QCOMPARE(resourceTypeFromWire(u"file"_s), std::optional<ResourceType>(ResourceType::File));

        const ShareAccessSettings defaults;
        QCOMPARE(defaults.rights, ShareRight::Read);
        QVERIFY(defaults.password.isEmpty() && !defaults.availableUntilSeconds && defaults.everyone);
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
