// The request core over real HTTP: addresses, headers, the status table and its messages,
// paging, time-outs and the token's safety on redirects.

#include "apifixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;
using Kind = DiskAPIError::Kind;

namespace {

// Builds the compact JSON of one folder page: `items` children named disk:/f0, disk:/f1 and so on
// inside "_embedded". The offset is fixed at 0 and the limit at 500, so the body describes a first
// page whatever the request asked for.
QByteArray folderPage(int items, std::optional<int> total)
{
    QJsonArray children;
    for (int i = 0; i < items; ++i)
        children.append(QJsonObject{{u"path"_s, u"disk:/f%1"_s.arg(i)}, {u"type"_s, u"file"_s}});
    QJsonObject embedded{{u"items"_s, children}, {u"limit"_s, 500}, {u"offset"_s, 0}};
    // With std::nullopt the key is absent from the JSON, which is a different case from a total of
    // 0 and has its own row in the crafted pages.
    if (total)
        embedded.insert(u"total"_s, *total);
    return QJsonDocument(QJsonObject{{u"path"_s, u"disk:/"_s}, {u"type"_s, u"dir"_s},
                                     {u"_embedded"_s, embedded}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// Most tests start their own ApiFixture, queue a DevServer::Fault on a route, run one client call
// to its end with runTask, and then check the outcome and the requests the server recorded. A
// fault has to be added before the call it should affect. Error kinds travel through the data
// tables as int because errorKind is compared with int(Kind).
class TestApiRequestCore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void diskPath_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << u"disk:/"_s;
        QTest::newRow("slash") << u"/"_s << u"disk:/"_s;
        QTest::newRow("plain with slash") << u"/a/b"_s << u"disk:/a/b"_s;
        QTest::newRow("cyrillic without slash") << u"Документы"_s << u"disk:/Документы"_s;
        QTest::newRow("disk prefix") << u"disk:/a"_s << u"disk:/a"_s;
        // The prefix counts even without a slash after the colon, so the value passes through
        // unchanged instead of becoming disk:/disk:a.
        QTest::newRow("disk prefix without slash") << u"disk:a"_s << u"disk:a"_s;
        QTest::newRow("trash prefix") << u"trash:/x"_s << u"trash:/x"_s;
        // A colon alone does not make a prefix: "app:" is treated as an ordinary folder name and
        // gets disk:/ in front.
        QTest::newRow("other prefix is plain") << u"app:/x"_s << u"disk:/app:/x"_s;
    }
    void diskPath()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(DiskAPIClient::diskPath(input), expected);
    }

    // makeRequest builds the address without sending anything, so nothing has to listen on the
    // port used here.
    void requestAddress()
    {
        const ServiceConfig config = ServiceConfig::forOrigin(QUrl(u"http://127.0.0.1:9"_s));
        const DiskAPIClient client(u"t"_s, config);
        // An empty method path still gives the closing slash of /v1/disk/, and with no parameters
        // there must be no query part. The faults on "GET /v1/disk/" in other tests rely on that
        // slash.
        const auto info = client.makeRequest(QString(), "GET");
        QCOMPARE(info.url.toString(), u"http://127.0.0.1:9/v1/disk/"_s);
        QVERIFY(!info.url.hasQuery());
        // The values contain the characters that would break a query if left bare: & would start a
        // new item, = would split one, # would begin the fragment, and + may be read back as a
        // space.
        const auto copy = client.makeRequest(u"resources/copy"_s, "POST",
                                             {{u"from"_s, u"disk:/a&b=c"_s}, {u"path"_s, u"disk:/1+1 #2"_s}});
        QCOMPARE(copy.url.path(), u"/v1/disk/resources/copy"_s);
        // The comparison uses the fully encoded form, since a decoded one could hide a delimiter
        // that was left bare. For example, "1+1 #2" has to appear as 1%2B1%20%232.
        QCOMPARE(copy.url.query(QUrl::FullyEncoded),
                 u"from=disk%3A%2Fa%26b%3Dc&path=disk%3A%2F1%2B1%20%232"_s);
        QCOMPARE(copy.method, QByteArray("POST"));
    }

    // The status table and the message rule of server failures.
    void statusTable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        // An empty message in the rows for 401, 404, 429 and 507 is a filler: statusTable compares
        // the text for Server and Conflict alone.
        QTest::newRow("401") << 401 << QByteArray("{}") << int(Kind::Unauthorized) << QString();
        QTest::newRow("404") << 404 << QByteArray("{}") << int(Kind::NotFound) << QString();
        // An object without a description falls back to the fixed conflict text.
        QTest::newRow("409") << 409 << QByteArray("{}") << int(Kind::Conflict) << u"Ресурс уже существует"_s;
        // A conflict says which one it is.
        QTest::newRow("409 missing path")
            << 409 << u"{\"description\":\"Указанного пути не существует.\"}"_s.toUtf8() << int(Kind::Conflict)
            << u"Указанного пути не существует."_s;
        // The doubled backslashes put JSON escapes into the body, so the decoded description is
        // two spaces, a, a bell, b, a newline, c and a space. The bell is dropped, the newline
        // becomes a space and the ends are trimmed, which gives "ab c".
        QTest::newRow("409 control characters")
            << 409 << QByteArray("{\"description\":\"  a\\u0007b\\nc \"}") << int(Kind::Conflict) << u"ab c"_s;
        // For a conflict, a body that is not JSON is replaced by the fixed text. The "html" row
        // below shows the other rule: a Server error gives such a body as its message.
        QTest::newRow("409 html") << 409 << QByteArray("<html>x</html>") << int(Kind::Conflict)
                                  << u"Ресурс уже существует"_s;
        QTest::newRow("429") << 429 << QByteArray("{}") << int(Kind::TooManyRequests) << QString();
        QTest::newRow("507") << 507 << QByteArray("{}") << int(Kind::InsufficientSpace) << QString();
        // When both keys are present, description wins over message.
        QTest::newRow("json description")
            << 400 << u"{\"description\":\"Неверный путь\",\"message\":\"m\"}"_s.toUtf8()
            << int(Kind::Server) << u"Неверный путь"_s;
        // A description of the wrong type is not converted to "5"; the whole body becomes the
        // message instead.
        QTest::newRow("description not a string")
            << 400 << QByteArray("{\"description\":5}") << int(Kind::Server) << u"{\"description\":5}"_s;
        // The word description inside an array is no key, so this body too is given as it stands.
        QTest::newRow("json array") << 403 << QByteArray("[\"description\"]") << int(Kind::Server)
                                    << u"[\"description\"]"_s;
        QTest::newRow("html") << 500 << QByteArray("<html>сбой</html>") << int(Kind::Server)
                              << u"<html>сбой</html>"_s;
        // An empty body gives an empty message, not the "HTTP 500" text that stands in for
        // undecodable bytes.
        QTest::newRow("empty body") << 500 << QByteArray() << int(Kind::Server) << QString();
        // The bytes FF and FE cannot occur in UTF-8, so the body is not shown even in part and the
        // status code takes its place.
        QTest::newRow("invalid utf-8") << 500 << QByteArray("ab\xff\xfe") << int(Kind::Server)
                                       << u"HTTP 500"_s;
        // D0 opens a two-byte sequence whose second byte is missing. The readable "a" before it
        // does not save the body.
        QTest::newRow("truncated utf-8") << 502 << QByteArray("a\xd0") << int(Kind::Server)
                                         << u"HTTP 502"_s;
        // Being in the 2xx range is not enough. 203 and 205 end as Server errors, while
        // successDecoding covers the statuses whose body is decoded.
        QTest::newRow("203 is no success") << 203 << QByteArray("{}") << int(Kind::Server) << u"{}"_s;
        QTest::newRow("205 is no success") << 205 << QByteArray() << int(Kind::Server) << QString();
    }
    void statusTable()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, message);
        ApiFixture f;
        DevServer::Fault fault;
        fault.status = status;
        fault.body = body;
        // The JSON rows are sent as text/html too, so they pass only if the message rule looks at
        // the body and not at the declared type.
        fault.contentType = "text/html; charset=utf-8";
        f.server->addFault(u"GET /v1/disk/"_s, fault);
        const auto outcome = runTask(f.client->diskInfo());
        QCOMPARE(errorKind(outcome), kind);
        // Other kinds are checked by kind alone, because their rows hold no expected text.
        if (kind == int(Kind::Server) || kind == int(Kind::Conflict))
            QCOMPARE(outcome.errorText(), message);
    }

    // Every success status is decoded; a body that does not fit fails with decoding.
    void successDecoding_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("200") << 200 << QByteArray("{\"used_space\":1}") << true;
        QTest::newRow("201") << 201 << QByteArray("{\"used_space\":1}") << true;
        // An empty object decodes, so used_space may be missing. The "wrong kind" row shows that
        // it may not be a string.
        QTest::newRow("202") << 202 << QByteArray("{}") << true;
        // 204 is accepted as a status and fails one step later, at the empty body. That is why the
        // kind is Decoding and not Server.
        QTest::newRow("204 empty") << 204 << QByteArray() << false;
        QTest::newRow("200 truncated") << 200 << QByteArray("{\"used_space\":1") << false;
        QTest::newRow("200 array") << 200 << QByteArray("[]") << false;
        // The string "1" is not turned into the number 1; the decoder insists on the JSON type.
        QTest::newRow("200 wrong kind") << 200 << QByteArray("{\"used_space\":\"1\"}") << false;
    }
    void successDecoding()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        ApiFixture f;
        DevServer::Fault fault;
        fault.status = status;
        fault.body = body;
        f.server->addFault(u"GET /v1/disk/"_s, fault);
        const auto outcome = runTask(f.client->diskInfo());
        QCOMPARE(outcome.ok(), decodes);
        if (!decodes)
            QCOMPARE(errorKind(outcome), int(Kind::Decoding));
    }

    // Pages hold 500 entries. Exactly 500 children must not cause a request for an empty second
    // page, 501 need a second page for one entry, and 1200 need offsets 0, 500 and 1000, with 200
    // entries on the last.
    void pagingOfRealFolders_data()
    {
        QTest::addColumn<int>("children");
        QTest::addColumn<QStringList>("offsets");
        QTest::newRow("empty") << 0 << QStringList{u"0"_s};
        QTest::newRow("500") << 500 << QStringList{u"0"_s};
        QTest::newRow("501") << 501 << QStringList{u"0"_s, u"500"_s};
        QTest::newRow("1200") << 1200 << QStringList{u"0"_s, u"500"_s, u"1000"_s};
    }
    void pagingOfRealFolders()
    {
        QFETCH(int, children);
        QFETCH(QStringList, offsets);
        ApiFixture f;
        f.makeFolder(u"big"_s);
        // Numbers are padded to five digits, so that order by name equals order by number:
        // 00002.txt comes before 00010.txt, while 2.txt would come after 10.txt. The checks of the
        // first and last entry depend on it.
        for (int i = 0; i < children; ++i)
            f.writeFile(u"big/%1.txt"_s.arg(i, 5, 10, QChar(u'0')));
        const auto outcome = runTask(f.client->listDirectory(u"/big"_s));
        QVERIFY(outcome.ok());
        QCOMPARE(outcome.value->size(), children);
        if (children > 0) {
            QCOMPARE(outcome.value->first().path, u"disk:/big/00000.txt"_s);
            QCOMPARE(outcome.value->last().path, u"disk:/big/%1.txt"_s.arg(children - 1, 5, 10, QChar(u'0')));
        }
        // The offsets are collected as text and sorted by number, because as text "1000" would
        // come before "500". Comparing the whole list then catches a page asked for twice as well
        // as one left out.
        QStringList seen;
        for (const auto &r : f.server->requests(u"GET /v1/disk/resources"_s)) {
            QCOMPARE(r.queryItem(u"path"_s), u"disk:/big"_s);
            QCOMPARE(r.queryItem(u"limit"_s), u"500"_s);
            seen << r.queryItem(u"offset"_s);
        }
        // Pages after the first are asked for several at once: each offset once, in any order.
        std::sort(seen.begin(), seen.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        QCOMPARE(seen, offsets);
    }

    // Crafted pages: a missing total ends after one page, an empty page ends the listing.
    void pagingOfCraftedPages_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<int>("expectedChildren");
        // The page is full, which could suggest that more follows, but without a total the listing
        // stops there.
        QTest::newRow("no total, full page") << folderPage(500, std::nullopt) << 500;
        // The total promises ten pages of 500, yet the first one is empty. Stopping there keeps a
        // wrong total from causing nine more requests.
        QTest::newRow("empty page with total") << folderPage(0, 5000) << 0;
        // This is the answer for a file, not a folder: it has no "_embedded" and lists as empty
        // without an error.
        QTest::newRow("no embedded") << QByteArray("{\"path\":\"disk:/a\",\"type\":\"file\"}") << 0;
        QTest::newRow("embedded without items") << QByteArray("{\"path\":\"disk:/\",\"_embedded\":{\"total\":9}}") << 0;
    }
    void pagingOfCraftedPages()
    {
        QFETCH(QByteArray, page);
        QFETCH(int, expectedChildren);
        ApiFixture f;
        DevServer::Fault fault;
        fault.status = 200;
        fault.body = page;
        // The count of -1 keeps the fault in place for every request. A client that asked for a
        // second page would get the same body again, and the request count below would show it.
        f.server->addFault(u"GET /v1/disk/resources"_s, fault, -1);
        const auto outcome = runTask(f.client->listDirectory(u"/"_s));
        QVERIFY(outcome.ok());
        QCOMPARE(outcome.value->size(), expectedChildren);
        QCOMPARE(f.server->requestCount(u"GET /v1/disk/resources"_s), 1);
    }

    // 600 files make two pages, 500 and 100. The second one fails, and the listing must then fail
    // as a whole instead of returning the 500 entries already read.
    void failedPageFailsListing()
    {
        ApiFixture f;
        for (int i = 0; i < 600; ++i)
            f.writeFile(u"%1"_s.arg(i));
        // A default Fault changes nothing in the reply. It is queued to use up the first request,
        // so that the broken one meets the second page.
        DevServer::Fault ok;
        DevServer::Fault broken;
        broken.status = 200;
        // The item has a name but no path, and that is enough for decoding to fail.
        broken.body = "{\"path\":\"disk:/\",\"_embedded\":{\"items\":[{\"name\":\"no path\"}],\"total\":600}}";
        f.server->addFault(u"GET /v1/disk/resources"_s, ok);      // first page served normally
        f.server->addFault(u"GET /v1/disk/resources"_s, broken);  // second page is malformed
        const auto outcome = runTask(f.client->listDirectory(u"/"_s));
        QCOMPARE(errorKind(outcome), int(Kind::Decoding));

        // Both faults are used up by now, so the server itself answers this request with its own
        // 404.
        QCOMPARE(errorKind(runTask(f.client->listDirectory(u"/missing"_s))), int(Kind::NotFound));
    }

    // Delimiters of the query and the address survive as data in the "path" value.
    void specialCharactersInPath()
    {
        ApiFixture f;
        // The literal %20 is the hardest part: its percent sign has to be encoded as well, or the
        // server would decode it to a space and look for another folder.
        const QString name = u"Фото 2024 & co = 1+1 #3 %20 ?"_s;
        f.makeFolder(name);
        const auto outcome = runTask(f.client->resource(u"/"_s + name));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->path, u"disk:/"_s + name);
        const auto requests = f.server->requests(u"GET /v1/disk/resources"_s);
        QCOMPARE(requests.size(), 1);
        // Comparing the complete list, order included, shows that no piece of the name leaked out
        // as an extra query item.
        QCOMPARE(requests.first().queryItems(),
                 (QList<QPair<QString, QString>>{{u"path"_s, u"disk:/"_s + name},
                                                 {u"limit"_s, u"500"_s},
                                                 {u"offset"_s, u"0"_s}}));
    }

    void everyRequestCarriesTheHeaders()
    {
        ApiFixture f;
        f.makeFolder(u"a"_s);
        QVERIFY(runTask(f.client->diskInfo()).ok());
        QVERIFY(runTask(f.client->listDirectory(u"/a"_s)).ok());
        // The failing request is made on purpose, so that the header check below covers one that
        // ends in an error as well.
        QVERIFY(!runTask(f.client->resource(u"/missing"_s)).ok());
        const auto requests = f.server->requests();
        QCOMPARE(requests.size(), 3);
        for (const auto &r : requests) {
            QCOMPARE(r.header("Authorization"), "OAuth " + ApiFixture::Token.toUtf8());
            QCOMPARE(r.header("Accept"), QByteArray("application/json"));
            QCOMPARE(r.header("User-Agent"), QByteArray("Nimbrel/1.0 (Linux)"));
        }
    }

    // A reply that stops sending ends in transport, by the idle or the whole-request limit.
    void stalledReply_data()
    {
        // One limit is 300 ms and the other a full minute, so a row that ends within the ten
        // seconds allowed can only have been ended by the short one.
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<int>("wholeMs");
        QTest::newRow("idle limit") << 300 << 60000;
        QTest::newRow("whole-request limit") << 60000 << 300;
    }
    void stalledReply()
    {
        QFETCH(int, idleMs);
        QFETCH(int, wholeMs);
        ApiFixture f;
        f.client->setTimeouts(idleMs, wholeMs);
        DevServer::Fault fault;
        fault.status = 200;
        fault.stall = true;
        f.server->addFault(u"GET /v1/disk/"_s, fault);
        QElapsedTimer timer;
        timer.start();
        const auto outcome = runTask(f.client->diskInfo());
        QCOMPARE(errorKind(outcome), int(Kind::Transport));
        QVERIFY(!outcome.errorText().isEmpty());
        QVERIFY2(timer.elapsed() < 10000, "the limit did not end the request");
        // The client stays usable afterwards.
        QVERIFY(runTask(f.client->diskInfo()).ok());
    }

    void connectionRefusedIsTransport()
    {
        // Declared outside the inner block because the number has to outlive the fixture it comes
        // from.
        quint16 port = 0;
        {
            // The fixture is destroyed at the end of this block and its server with it. The port
            // is then one where nothing listens, and connecting to it is refused at once instead
            // of timing out.
            ApiFixture f;
            port = f.server->origin().port();
        }
        DiskAPIClient client(ApiFixture::Token,
                             ServiceConfig::forOrigin(QUrl(u"http://127.0.0.1:%1"_s.arg(port))));
        const auto outcome = runTask(client.diskInfo());
        QCOMPARE(errorKind(outcome), int(Kind::Transport));
        QCOMPARE(outcome.errorText(), u"Сервер отклонил соединение"_s);
    }

    // The token never travels in the clear to another machine.
    void plainHttpToRemoteHostIsRefused()
    {
        ServiceConfig config = ServiceConfig::forOrigin(QUrl(u"http://127.0.0.1:9"_s));
        config.baseURL = QUrl(u"http://192.0.2.10:9/v1/disk"_s);
        DiskAPIClient client(ApiFixture::Token, config);
        QElapsedTimer timer;
        timer.start();
        const auto outcome = runTask(client.diskInfo());
        QCOMPARE(errorKind(outcome), int(Kind::Transport));
        QVERIFY(timer.elapsed() < 2000); // refused before any connection attempt
    }

    // A redirect to another origin loses the Authorization header; one to the same origin
    // keeps it.
    void redirectDropsTokenAcrossOrigins()
    {
        ApiFixture first;
        // A second loopback address gives another host, and so another origin, on the same
        // machine.
        ApiFixture second(u"127.0.0.2"_s, first.tls);
        DevServer::Fault toOther;
        toOther.status = 302;
        toOther.headers = {{"Location", second.server->baseUrl().toEncoded() + "/"}};
        first.server->addFault(u"GET /v1/disk/"_s, toOther);
        const auto outcome = runTask(first.client->diskInfo());
        QCOMPARE(errorKind(outcome), int(Kind::Unauthorized)); // the second server saw no token
        const auto atSecond = second.server->requests();
        QCOMPARE(atSecond.size(), 1);
        QVERIFY(!atSecond.first().hasHeader("Authorization"));
        // The User-Agent still arrives, so the redirect removes the token and not the whole set of
        // headers.
        QCOMPARE(atSecond.first().header("User-Agent"), QByteArray("Nimbrel/1.0 (Linux)"));

        // Forgets the first half of the test, so that the two requests counted below are the
        // redirected one and its follow-up.
        first.server->clearRequests();
        DevServer::Fault sameOrigin;
        sameOrigin.status = 307;
        // A Location without a host is resolved against the address just asked, which keeps the
        // origin the same.
        sameOrigin.headers = {{"Location", "/v1/disk/"}};
        first.server->addFault(u"GET /v1/disk/"_s, sameOrigin);
        QVERIFY(runTask(first.client->diskInfo()).ok());
        const auto atFirst = first.server->requests();
        QCOMPARE(atFirst.size(), 2);
        QCOMPARE(atFirst.last().header("Authorization"), "OAuth " + ApiFixture::Token.toUtf8());
    }

    // The server answers each request with a redirect to the same address. The count of 11 is the
    // first request plus ten followed redirects; the redirect in the eleventh reply is not
    // followed and ends the call as Transport.
    void redirectLoopIsBounded()
    {
        ApiFixture f;
        DevServer::Fault loop;
        loop.status = 302;
        loop.headers = {{"Location", "/v1/disk/"}};
        f.server->addFault(u"GET /v1/disk/"_s, loop, -1);
        const auto outcome = runTask(f.client->diskInfo());
        QCOMPARE(errorKind(outcome), int(Kind::Transport));
        QCOMPARE(f.server->requestCount(u"GET /v1/disk/"_s), 11);
    }
};

// Runs the tests with a QCoreApplication, which gives the event loop that networking needs without
// requiring a display. The .moc include that follows is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestApiRequestCore)
#include "tst_apirequestcore.moc"
