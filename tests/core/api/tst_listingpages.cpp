// Listings asked for several pages at once: the same children in the same order as one page
// after another, a failed page fails the whole listing, a service that pages differently than
// foreseen is followed page by page; and listed records that share text stay plain values.

#include "apifixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

QString childName(int i)
{
    return u"Отчёт за квартал %1.pdf"_s.arg(i, 5, 10, QChar(u'0'));
}

} // namespace

class TestListingPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void childrenInOrderOverManyPages()
    {
        ApiFixture f;
        const int children = 2700; // six pages, the last one short
        for (int i = 0; i < children; ++i)
            f.writeFile(u"big/"_s + childName(i), QByteArray::number(i));
        const auto outcome = runTask(f.client->listDirectory(u"/big"_s));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->size(), children);
        for (int i = 0; i < children; ++i) {
            const DiskResource &r = outcome.value->at(i);
            QCOMPARE(r.path, u"disk:/big/"_s + childName(i));
            QCOMPARE(r.name, std::optional<QString>(childName(i)));
            QCOMPARE(r.mimeType, std::optional<QString>(u"application/pdf"_s));
        }
        QCOMPARE(f.server->requestCount(u"GET /v1/disk/resources"_s), 6);
    }

    // A page that answers slowly holds the front, not the connections: the pages behind it that
    // came back are followed by the next ones at once, four requests running all the while.
    void aSlowPageHoldsNoConnection()
    {
        ApiFixture f;
        for (int i = 0; i < 3000; ++i) // six pages
            f.writeFile(u"big/%1"_s.arg(i));
        DevServer::Fault pass;
        DevServer::Fault slow;
        slow.delayMs = 3000;
        f.server->addFault(u"GET /v1/disk/resources"_s, pass);
        f.server->addFault(u"GET /v1/disk/resources"_s, slow); // the first page asked for ahead
        const auto outcome = runTask(f.client->listDirectory(u"/big"_s));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->size(), 3000);
        const auto pages = f.server->requests(u"GET /v1/disk/resources"_s);
        QCOMPARE(pages.size(), 6);
        // The last page was asked for long before the slow one answered.
        QString arrivals;
        for (const auto &page : pages)
            arrivals += QString::fromLatin1(page.rawQuery) + u' ' + QString::number(page.atMs - pages.first().atMs) + u'\n';
        QVERIFY2(pages.last().atMs - pages.at(1).atMs < 1500, qPrintable(arrivals));
    }

    void aFailedPageFailsTheListing()
    {
        ApiFixture f;
        for (int i = 0; i < 2600; ++i)
            f.writeFile(u"big/%1"_s.arg(i));
        DevServer::Fault pass;
        DevServer::Fault refused;
        refused.status = 500;
        refused.body = "{\"description\":\"сбой\"}";
        f.server->addFault(u"GET /v1/disk/resources"_s, pass);
        f.server->addFault(u"GET /v1/disk/resources"_s, pass);
        f.server->addFault(u"GET /v1/disk/resources"_s, refused);
        const auto outcome = runTask(f.client->listDirectory(u"/big"_s));
        QCOMPARE(errorKind(outcome), int(DiskAPIError::Kind::Server));
        QCOMPARE(outcome.errorText(), u"сбой"_s);
        // The pages asked for ahead were settled before the failure came back: the client can
        // go at once.
        const int asked = f.server->requestCount(u"GET /v1/disk/resources"_s);
        QVERIFY(asked >= 3 && asked <= 6);
        f.client.reset();
    }

    // A big page (decoded away from the event loop) judged like a small one: whole when every
    // child decodes, a decoding failure when one does not.
    void bigPagesDecodeLikeSmallOnes_data()
    {
        QTest::addColumn<bool>("badChild");
        QTest::newRow("all good") << false;
        QTest::newRow("one bad checksum") << true;
    }
    void bigPagesDecodeLikeSmallOnes()
    {
        QFETCH(bool, badChild);
        ApiFixture f;
        QJsonArray items;
        for (int i = 0; i < 400; ++i)
            items.append(QJsonObject{{u"name"_s, childName(i)}, {u"path"_s, QString(u"disk:/big/"_s + childName(i))},
                                     {u"type"_s, u"file"_s}, {u"md5"_s, u"d41d8cd98f00b204e9800998ecf8427e"_s},
                                     {u"modified"_s, u"2024-03-05T11:07:00+00:00"_s}});
        if (badChild)
            items[200] = QJsonObject{{u"path"_s, u"disk:/big/x"_s}, {u"md5"_s, u"d41d8cd98f00b204"_s}};
        DevServer::Fault page;
        page.status = 200;
        page.body = QJsonDocument(QJsonObject{{u"path"_s, u"disk:/big"_s}, {u"type"_s, u"dir"_s},
                                              {u"_embedded"_s, QJsonObject{{u"items"_s, items}, {u"total"_s, 400}}}})
                        .toJson(QJsonDocument::Compact);
        QVERIFY(page.body.size() > 64 * 1024);
        f.server->addFault(u"GET /v1/disk/resources"_s, page);
        const auto outcome = runTask(f.client->listDirectory(u"/big"_s));
        if (badChild) {
            QCOMPARE(errorKind(outcome), int(DiskAPIError::Kind::Decoding));
            return;
        }
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->size(), 400);
        QCOMPARE(outcome.value->at(399).name, std::optional<QString>(childName(399)));
        QCOMPARE(dateText(outcome.value->at(399).modified), u"2024-03-05T11:07:00+00:00"_s);
    }

    // The first page holds 2 children and promises 1000: pages are foreseen at offsets 2, 4, 6
    // and 8, but the real page at 2 holds 500, so the walk goes on at 502 and the pages asked
    // for ahead are not used.
    void servicePagingDifferentlyIsFollowed()
    {
        ApiFixture f;
        const int children = 503;
        for (int i = 0; i < children; ++i)
            f.writeFile(u"d/%1.txt"_s.arg(i, 3, 10, QChar(u'0')));
        QJsonArray firstTwo;
        for (int i = 0; i < 2; ++i)
            firstTwo.append(QJsonObject{{u"path"_s, u"disk:/d/%1.txt"_s.arg(i, 3, 10, QChar(u'0'))},
                                        {u"type"_s, u"file"_s}});
        DevServer::Fault shortPage;
        shortPage.status = 200;
        shortPage.body = QJsonDocument(QJsonObject{
                                           {u"path"_s, u"disk:/d"_s},
                                           {u"type"_s, u"dir"_s},
                                           {u"_embedded"_s, QJsonObject{{u"items"_s, firstTwo}, {u"total"_s, 1000}}}})
                             .toJson(QJsonDocument::Compact);
        f.server->addFault(u"GET /v1/disk/resources"_s, shortPage);
        const auto outcome = runTask(f.client->listDirectory(u"/d"_s));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->size(), children);
        for (int i = 0; i < children; ++i)
            QCOMPARE(outcome.value->at(i).path, u"disk:/d/%1.txt"_s.arg(i, 3, 10, QChar(u'0')));
    }

    // Names and media types of a listing share text; equality, hashing and later edits
    // behave as for records that hold their own copies.
    void sharedTextKeepsValueSemantics()
    {
        const QByteArray reply = R"({"items":[
            {"name":"Фото.jpg","path":"disk:/a/Фото.jpg","created":"2024-03-05T11:07:00+00:00",
             "modified":"2024-03-05T11:07:00+00:00","mime_type":"image/jpeg"},
            {"name":"другое","path":"disk:/a/Фото2.jpg","created":"2024-03-05T11:07:00+00:00",
             "mime_type":"image/jpeg"}],"total":2})";
        const std::optional<ResourceList> list = ResourceList::decode(QJsonDocument::fromJson(reply).object());
        QVERIFY(list && list->items && list->items->size() == 2);
        DiskResource first = list->items->at(0);
        const DiskResource second = list->items->at(1);

        DiskResource own;
        own.name = u"Фото.jpg"_s;
        own.path = u"disk:/a/Фото.jpg"_s;
        own.created = RecordDate(u"2024-03-05T11:07:00+00:00"_s);
        own.modified = RecordDate(u"2024-03-05T11:07:00+00:00"_s);
        own.mimeType = u"image/jpeg"_s;
        QCOMPARE(first, own);
        QCOMPARE(qHash(first), qHash(own));
        QCOMPARE(second.name, std::optional<QString>(u"другое"_s));
        QCOMPARE(second.created, first.created);

        first.path.append(u".bak"_s);
        QCOMPARE(first.name, std::optional<QString>(u"Фото.jpg"_s));
        first.name = *first.name + u'!';
        QCOMPARE(first.path, u"disk:/a/Фото.jpg.bak"_s);
        QCOMPARE(first.name, std::optional<QString>(u"Фото.jpg!"_s));
        QCOMPARE(list->items->at(0), own);
        QCOMPARE(list->items->at(0).name->utf16()[8], u'\0');
    }

    void embeddedListIsAValue()
    {
        DiskResource folder;
        folder.path = u"disk:/a"_s;
        QVERIFY(!folder.embedded);
        QVERIFY(folder.embedded == std::nullopt);
        ResourceList page;
        page.items = QList<DiskResource>{own(u"disk:/a/x"_s)};
        page.total = 1;
        folder.embedded = page;
        DiskResource copy = folder;
        QCOMPARE(copy, folder);
        QCOMPARE(qHash(copy), qHash(folder));
        copy.embedded->items->first().path = u"disk:/a/y"_s;
        QVERIFY(copy != folder);
        QCOMPARE(folder.embedded->items->first().path, u"disk:/a/x"_s);
        copy.embedded.reset();
        QVERIFY(!copy.embedded);
        QVERIFY(copy != folder);
    }

private:
    static DiskResource own(const QString &path)
    {
        DiskResource r;
        r.path = path;
        return r;
    }
};

QTEST_GUILESS_MAIN(TestListingPages)
#include "tst_listingpages.moc"
