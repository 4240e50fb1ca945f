// The stand-in server's wire behaviour, over real HTTP on loopback.
#include "devserver.h"
#include "devserverprobe.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// init() gives this same value to the server, so auth() matches it; authorisation_data() also cuts
// a prefix from it to test partial matches.
const QString Token = u"test-token-0123456789"_s;

// Uses the "OAuth" scheme word. The same token sent as "Bearer" is refused with 401, as
// authorisation() checks.
QByteArray auth()
{
    return "OAuth " + Token.toUtf8();
}

// Encodes the UTF-8 bytes and leaves only letters, digits and "-._~" as they are, so "disk:/a"
// becomes "disk%3A%2Fa". The result can be joined into a query without its "&", "+" or "#" being
// taken as syntax.
QByteArray enc(const QString &text)
{
    return text.toUtf8().toPercentEncoding();
}

// A body that is not a JSON object gives an empty object instead of an error. Checks that a member
// is absent therefore also pass on an empty or broken body, so the status has to be compared as
// well.
QJsonObject object(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// The value at a dotted member path ("_embedded.total"); undefined when absent.
QJsonValue member(const QJsonObject &root, const QString &dotted)
{
    // toObject() on a value that is not an object gives an empty one, so a missing step in the
    // middle of the path carries on to undefined without a special case.
    QJsonValue v = root;
    for (const QString &part : dotted.split(u'.'))
        v = v.toObject().value(part);
    return v;
}

// Turns a JSON value into the text used on the right of "name=value" in the routes() table.
QString valueText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isBool())
        return v.toBool() ? u"true"_s : u"false"_s;
    // Meant for whole numbers: toInteger() keeps sizes beyond 32 bits exact, such as 10737418240,
    // but gives 0 for a number with a fraction.
    if (v.isDouble())
        return QString::number(v.toInteger());
    // An array, null or an undefined value also ends up here and becomes "{}", so a missing member
    // fails a "name=value" comparison instead of matching an empty text.
    return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so every row gets
// a new folder, server and probe. Rows may delete, move or publish things without affecting one
// another.
class TestDevServer : public QObject
{
    Q_OBJECT

private:
    // The server works on files inside this folder, so the folder has to outlive it. Members are
    // destroyed in reverse order of declaration, which matches the order used in cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<HttpProbe> m_http;

    // The served root is one level below the temporary folder, so a file written above the root
    // still lands where a test can look for it.
    QString rootPath() const { return m_dir->path() + u"/disk"_s; }
    // Writes straight to the disk behind the server's back, creating parent folders as needed. The
    // file is flushed when f goes out of scope, so its contents are complete on return. A failed
    // QVERIFY leaves only this helper; the calling test goes on, though it is marked as failed.
    void writeFile(const QString &rel, const QByteArray &content)
    {
        const QString abs = rootPath() + u'/' + rel;
        QDir().mkpath(QFileInfo(abs).path());
        QFile f(abs);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // A missing file and an empty one both give an empty array, so tests that need absence ask
    // QFileInfo::exists() instead.
    QByteArray readFile(const QString &rel) const
    {
        QFile f(rootPath() + u'/' + rel);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Takes text that is already percent-encoded and starts with a slash. fromEncoded() keeps the
    // escapes, so a "%26" inside a name does not become a separator.
    QUrl url(const QByteArray &pathAndQuery) const
    {
        return QUrl::fromEncoded(m_server->origin().toEncoded() + pathAndQuery);
    }
    // Sends the right token with each call, so tests of missing or wrong tokens use m_http
    // directly. The argument "/" gives "/v1/disk/", the disk info address.
    ProbeReply api(const QByteArray &method, const QByteArray &pathAndQuery, const QByteArray &body = {})
    {
        return m_http->send(method, url("/v1/disk" + pathAndQuery), {{"Authorization", auth()}}, body);
    }
    QString hrefOf(const ProbeReply &reply) const { return object(reply.body).value(u"href"_s).toString(); }
    // Uploading takes two steps: ask the API for an address, then PUT the bytes to the href it
    // returns. The reply is that of whichever step ended the upload, so a caller comparing with
    // 201 covers both.
    ProbeReply upload(const QString &diskPath, const QByteArray &content, bool overwrite = true)
    {
        const ProbeReply address = api("GET", "/resources/upload?path=" + enc(diskPath)
                                                  + "&overwrite=" + (overwrite ? "true" : "false"));
        // A refusal such as 409 has no href to send to, so it is handed back as the result.
        if (address.status != 200)
            return address;
        // No Authorization header is sent here: the address from the first step is enough, and
        // transferRoundTrip() checks that the header is absent.
        return m_http->send("PUT", QUrl(hrefOf(address)), {{"Content-Type", "application/octet-stream"}}, content);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_server = std::make_unique<DevServer>(DevServer::Options{rootPath(), Token});
        QVERIFY(m_server->start() > 0);
        m_http = std::make_unique<HttpProbe>();
        // These two files are 5 and 8 bytes, which gives the used_space=13 of routes_data() and
        // the starting usage in quota(). Changing them breaks those numbers.
        writeFile(u"Документы/a.txt"_s, "hello");
        writeFile(u"Документы/b.pdf"_s, "%PDF-1.4");
        QVERIFY(QDir().mkpath(rootPath() + u"/Пусто"_s));
    }

    void cleanup()
    {
        // The probe goes first, then the server, and the folder last, so the server never runs on
        // a folder that has been removed.
        m_http.reset();
        m_server.reset();
        m_dir.reset();
    }

    // Each row is one authorised request against the tree built by init(), with the expected
    // status and checks on the JSON reply. An empty member list still leaves the check of the
    // error description for statuses from 400 up.
    void routes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target"); // below /v1/disk
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("members"); // "a.b=value", "a.b" present, "!a.b" absent

        const QByteArray docs = enc(u"disk:/Документы"_s);
        const QByteArray file = enc(u"disk:/Документы/a.txt"_s);
        QTest::newRow("disk info") << QByteArray("GET") << QByteArray("/") << 200
                                   << QStringList{u"total_space=10737418240"_s, u"used_space=13"_s, u"trash_size=0"_s,
                                                  u"system_folders"_s, u"is_paid=false"_s};
        // The total of 2 counts direct children only: the two folders made by init(), not the
        // files inside them, and not the server's own folder. The limit does not change it.
        QTest::newRow("root listing") << QByteArray("GET") << QByteArray("/resources?path=disk%3A%2F&limit=10&offset=0") << 200
                                      << QStringList{u"path=disk:/"_s, u"type=dir"_s, u"_embedded.total=2"_s,
                                                     u"_embedded.limit=10"_s, u"_embedded.path=disk:/"_s};
        // A path without the "disk:" prefix is accepted, and the reply gives it back in the full
        // form.
        QTest::newRow("plain path") << QByteArray("GET") << "/resources?path=" + enc(u"/Документы"_s) << 200
                                    << QStringList{u"path=disk:/Документы"_s, u"name=Документы"_s, u"_embedded.total=2"_s};
        // The MD5 is that of "hello". A file has no "_embedded" listing, and "public_key" appears
        // only once the file is published.
        QTest::newRow("file") << QByteArray("GET") << "/resources?path=" + file << 200
                              << QStringList{u"type=file"_s, u"size=5"_s, u"name=a.txt"_s, u"mime_type=text/plain"_s,
                                             u"md5=5d41402abc4b2a76b9719d911017c592"_s, u"created"_s, u"modified"_s,
                                             u"!_embedded"_s, u"!public_key"_s};
        QTest::newRow("missing") << QByteArray("GET") << "/resources?path=" + enc(u"disk:/нет"_s) << 404
                                 << QStringList{u"error"_s, u"description"_s, u"message"_s};
        QTest::newRow("no path") << QByteArray("GET") << QByteArray("/resources") << 400 << QStringList{u"description"_s};
        QTest::newRow("bad limit") << QByteArray("GET") << "/resources?path=" + docs + "&limit=x" << 400 << QStringList{};
        QTest::newRow("mkdir") << QByteArray("PUT") << "/resources?path=" + enc(u"disk:/Новая"_s) << 201
                               << QStringList{u"href"_s, u"method=GET"_s};
        QTest::newRow("mkdir exists") << QByteArray("PUT") << "/resources?path=" + docs << 409 << QStringList{u"error"_s};
        // A missing parent is a conflict, not a 404, and the folders in between are not created.
        QTest::newRow("mkdir no parent") << QByteArray("PUT") << "/resources?path=" + enc(u"disk:/x/y"_s) << 409
                                         << QStringList{};
        QTest::newRow("delete to trash") << QByteArray("DELETE") << "/resources?path=" + file + "&permanently=false"
                                         << 204 << QStringList{};
        QTest::newRow("delete missing") << QByteArray("DELETE") << "/resources?path=" + enc(u"disk:/нет"_s) << 404
                                        << QStringList{};
        QTest::newRow("delete root") << QByteArray("DELETE") << QByteArray("/resources?path=disk%3A%2F") << 403
                                     << QStringList{};
        QTest::newRow("copy") << QByteArray("POST") << "/resources/copy?from=" + docs + "&path=" + enc(u"disk:/Копия"_s)
                                     + "&overwrite=false" << 201 << QStringList{u"href"_s};
        QTest::newRow("copy onto existing") << QByteArray("POST") << "/resources/copy?from=" + file + "&path="
                                                   + enc(u"disk:/Документы/b.pdf"_s) + "&overwrite=false"
                                            << 409 << QStringList{};
        // The target lies inside the source, so a recursive copy would keep meeting its own
        // output; the request is refused as malformed, not as a conflict.
        QTest::newRow("copy into itself") << QByteArray("POST") << "/resources/copy?from=" + docs + "&path="
                                                 + enc(u"disk:/Документы/внутри"_s) << 400 << QStringList{};
        QTest::newRow("move missing") << QByteArray("POST") << "/resources/move?from=" + enc(u"disk:/нет"_s)
                                             + "&path=" + enc(u"disk:/да"_s) << 404 << QStringList{};
        // Overwriting here would mean removing the folder that holds the file being moved, so even
        // overwrite=true is refused.
        QTest::newRow("move over ancestor") << QByteArray("POST") << "/resources/move?from=" + file + "&path=" + docs
                                                   + "&overwrite=true" << 400 << QStringList{};
        // The items are at the top level of this reply, unlike a folder listing, which puts them
        // under "_embedded".
        QTest::newRow("last uploaded") << QByteArray("GET") << QByteArray("/resources/last-uploaded?limit=1") << 200
                                       << QStringList{u"items"_s, u"!_embedded"_s};
        QTest::newRow("recent on root") << QByteArray("GET") << QByteArray("/resources?path=disk%3A%2F&limit=20&sort=modified")
                                        << 200 << QStringList{u"_embedded.sort=modified"_s};
        QTest::newRow("bad sort") << QByteArray("GET") << QByteArray("/resources?path=disk%3A%2F&sort=colour") << 400
                                  << QStringList{};
        QTest::newRow("unknown operation") << QByteArray("GET") << QByteArray("/operations/nope") << 404 << QStringList{};
        QTest::newRow("unknown public key") << QByteArray("GET") << QByteArray("/public/resources?public_key=nope") << 404
                                            << QStringList{};
        QTest::newRow("trash root") << QByteArray("GET") << QByteArray("/trash/resources?limit=500") << 200
                                    << QStringList{u"path=trash:/"_s, u"_embedded.total=0"_s};
        QTest::newRow("restore missing") << QByteArray("PUT") << QByteArray("/trash/resources/restore?path=trash%3A%2Fnope")
                                         << 404 << QStringList{};
        QTest::newRow("empty trash") << QByteArray("DELETE") << QByteArray("/trash/resources") << 204 << QStringList{};
        QTest::newRow("upload address") << QByteArray("GET") << "/resources/upload?path=" + enc(u"disk:/new.bin"_s)
                                               + "&overwrite=false" << 200 << QStringList{u"href"_s, u"method=PUT"_s};
        QTest::newRow("upload over existing") << QByteArray("GET") << "/resources/upload?path=" + file + "&overwrite=false"
                                              << 409 << QStringList{};
        QTest::newRow("upload no parent") << QByteArray("GET") << "/resources/upload?path=" + enc(u"disk:/x/y.bin"_s)
                                                 + "&overwrite=true" << 409 << QStringList{};
        // overwrite=true lets a file replace a file, not a folder.
        QTest::newRow("upload onto folder") << QByteArray("GET") << "/resources/upload?path=" + docs + "&overwrite=true"
                                            << 409 << QStringList{};
        QTest::newRow("download address") << QByteArray("GET") << "/resources/download?path=" + file << 200
                                          << QStringList{u"href"_s};
        QTest::newRow("download missing") << QByteArray("GET") << "/resources/download?path=" + enc(u"disk:/нет"_s) << 404
                                          << QStringList{};
        // Withdrawing a publication that does not exist counts as success.
        QTest::newRow("unpublish") << QByteArray("PUT") << "/resources/unpublish?path=" + file << 200 << QStringList{};
        QTest::newRow("unknown route") << QByteArray("GET") << QByteArray("/nothing-here") << 404 << QStringList{};
        // The path is known but not with this method, hence 405; an unknown path gives 404.
        QTest::newRow("wrong method") << QByteArray("POST") << "/resources?path=" + docs << 405 << QStringList{};
        // Nothing outside the root, nor the server's own folder, is reachable.
        QTest::newRow("dot-dot") << QByteArray("GET") << "/resources?path=" + enc(u"disk:/../"_s) << 400 << QStringList{};
        QTest::newRow("dot-dot inside") << QByteArray("GET") << "/resources?path=" + enc(u"disk:/Документы/../../x"_s)
                                        << 400 << QStringList{};
        QTest::newRow("dot-dot upload") << QByteArray("GET") << "/resources/upload?path=" + enc(u"/../escape.txt"_s)
                                        << 400 << QStringList{};
        QTest::newRow("dot-dot mkdir") << QByteArray("PUT") << "/resources?path=" + enc(u"../../escaped"_s) << 400
                                       << QStringList{};
        // The server's own folder lies inside the root but is answered as if it did not exist.
        QTest::newRow("reserved folder") << QByteArray("GET") << "/resources?path=" + enc(u"disk:/.nimbrel-devserver"_s)
                                         << 404 << QStringList{};
        QTest::newRow("trash prefix on disk route") << QByteArray("GET") << QByteArray("/resources?path=trash%3A%2F") << 400
                                                    << QStringList{};
        QTest::newRow("trash item dot-dot") << QByteArray("PUT") << QByteArray("/trash/resources/restore?path=trash%3A%2F..")
                                            << 400 << QStringList{};
    }

    // Runs one row of the table: compares the status first, then applies each member rule to the
    // parsed body.
    void routes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QStringList, members);

        const ProbeReply reply = api(method, target);
        QCOMPARE(reply.status, status);
        // Error replies share one JSON shape, so the description is checked for all of them here
        // instead of being repeated in the rows.
        if (status >= 400)
            QVERIFY2(object(reply.body).value(u"description"_s).isString(), reply.body.constData());
        const QJsonObject body = object(reply.body);
        for (const QString &m : members) {
            if (m.startsWith(u'!')) {
                QVERIFY2(member(body, m.mid(1)).isUndefined(), qPrintable(m));
            } else if (m.contains(u'=')) {
                // Splits at the first "=" only: section(1) returns everything after it, so an
                // expected value may itself contain "=".
                const QString name = m.section(u'=', 0, 0);
                QCOMPARE(valueText(member(body, name)), m.section(u'=', 1));
            } else {
                QVERIFY2(!member(body, m).isUndefined(), qPrintable(m));
            }
        }
        QVERIFY(!QFileInfo::exists(m_dir->path() + u"/escaped"_s));
        // This is where "/../escape.txt" would land if the server joined it to the root without
        // checking: one level above "disk".
        QVERIFY(!QFileInfo::exists(m_dir->path() + u"/escape.txt"_s));
    }

    void authorisation_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("status");
        QTest::newRow("none") << QByteArray() << 401;
        QTest::newRow("wrong token") << QByteArray("OAuth wrong") << 401;
        QTest::newRow("other scheme") << "Bearer " + Token.toUtf8() << 401;
        QTest::newRow("token prefix only") << "OAuth " + Token.toUtf8().left(5) << 401;
        QTest::newRow("right") << auth() << 200;
    }

    // Tries the same header on the API and on a download address, since both need the token.
    void authorisation()
    {
        QFETCH(QByteArray, header);
        QFETCH(int, status);
        QList<QPair<QByteArray, QByteArray>> headers;
        // An empty header means that none is sent at all, which is a different case from sending
        // one with an empty value.
        if (!header.isEmpty())
            headers.append({"Authorization", header});
        QCOMPARE(m_http->send("GET", url("/v1/disk/"), headers).status, status);
        // The address is fetched through api() with the right token, so the row's header decides
        // only the outcome of the download itself.
        const QString href = hrefOf(api("GET", "/resources/download?path=" + enc(u"disk:/Документы/a.txt"_s)));
        QCOMPARE(m_http->send("GET", QUrl(href), headers).status, status);
    }

    // Names with characters that need care in a query round-trip through upload, listing
    // and download; the upload carries no Authorization, the download must.
    void transferRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("space") << u"с пробелом.txt"_s;
        // Unencoded, "&" and "=" would split the query, "+" could be read as a space, "#" would
        // start the fragment and "%f." would be a broken escape.
        QTest::newRow("specials") << u"a&b=c+d#e%f.bin"_s;
        QTest::newRow("question") << u"что? да!.txt"_s;
    }

    void transferRoundTrip()
    {
        QFETCH(QString, name);
        // 31 is odd, so the low byte of i * 31 takes all 256 values in each run of 256 bytes; for
        // example i = 9 gives 279, stored as 23. Zero bytes and bytes above 127 are thus covered,
        // and a text conversion on the way would show.
        QByteArray content;
        for (int i = 0; i < 300000; ++i)
            content.append(char(i * 31));
        const QString path = u"disk:/Документы/"_s + name;
        const ProbeReply put = upload(path, content, false);
        QCOMPARE(put.status, 201);
        QVERIFY(!m_server->requests(u"PUT /transfer/upload/*"_s).constFirst().hasHeader("Authorization"));
        QCOMPARE(readFile(u"Документы/"_s + name), content);

        const QJsonObject meta = object(api("GET", "/resources?path=" + enc(path)).body);
        QCOMPARE(meta.value(u"path"_s).toString(), path);
        QCOMPARE(meta.value(u"name"_s).toString(), name);
        QCOMPARE(meta.value(u"size"_s).toInteger(), content.size());
        QCOMPARE(meta.value(u"md5"_s).toString(),
                 QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));

        // One download address serves the three requests below, whereas an upload address is used
        // up by its first PUT.
        const QString href = hrefOf(api("GET", "/resources/download?path=" + enc(path)));
        const ProbeReply got = m_http->send("GET", QUrl(href), {{"Authorization", auth()}});
        QCOMPARE(got.status, 200);
        QCOMPARE(got.header("Content-Type"), QByteArray("application/octet-stream"));
        QCOMPARE(got.body, content);

        // Both ends of an HTTP byte range are inclusive, so 10-19 is ten bytes, the same as
        // mid(10, 10).
        const ProbeReply part = m_http->send("GET", QUrl(href), {{"Authorization", auth()}, {"Range", "bytes=10-19"}});
        QCOMPARE(part.status, 206);
        QCOMPARE(part.body, content.mid(10, 10));
        // The first byte asked for is number 300000, while the last one that exists is 299999, so
        // the range cannot be satisfied.
        const QByteArray beyond = "bytes=" + QByteArray::number(content.size()) + "-";
        QCOMPARE(m_http->send("GET", QUrl(href), {{"Authorization", auth()}, {"Range", beyond}}).status, 416);
    }

    // Checks the archive by its raw bytes, without unpacking it: the signatures, the entry count,
    // and names and contents found as plain text.
    void folderDownloadIsZip()
    {
        writeFile(u"Документы/вложено/c.txt"_s, "nested");
        const QString href = hrefOf(api("GET", "/resources/download?path=" + enc(u"disk:/Документы"_s)));
        const ProbeReply got = m_http->send("GET", QUrl(href), {{"Authorization", auth()}});
        QCOMPARE(got.status, 200);
        QVERIFY(got.body.startsWith("PK\x03\x04"));
        // End of central directory: signature, then the entry count at offset 10.
        const QByteArray end = got.body.right(22);
        // The end record is 22 bytes long only when the archive has no comment, so this also fixes
        // that the server writes none.
        QVERIFY(end.startsWith("PK\x05\x06"));
        QCOMPARE(quint8(end.at(10)) | (quint8(end.at(11)) << 8), 5); // 2 folders, 3 files
        // The contents can be found in the archive only because the entries are stored without
        // compression. The names are UTF-8 and begin with the downloaded folder's own name.
        for (const QByteArray &part : {QByteArray("hello"), QByteArray("nested"),
                                       u"Документы/вложено/c.txt"_s.toUtf8()})
            QVERIFY2(got.body.contains(part), part.constData());
        // Nothing may remain in the server's working folder once the archive has been sent.
        QVERIFY(QDir(rootPath() + u"/.nimbrel-devserver/incoming"_s).isEmpty());

        // The root has no name of its own, so its entries go under "disk/". The server's own
        // folder must not be among them.
        const QString whole = hrefOf(api("GET", "/resources/download?path=disk%3A%2F"));
        const QByteArray disk = m_http->send("GET", QUrl(whole), {{"Authorization", auth()}}).body;
        QVERIFY(disk.contains(u"disk/Документы/вложено/c.txt"_s.toUtf8()));
        QVERIFY(!disk.contains(".nimbrel-devserver"));
    }

    // Permission to overwrite is decided when the address is asked for and enforced again when the
    // bytes arrive, so both stages are tested here.
    void uploadRules()
    {
        // One-time key: a second PUT to the same address is refused.
        const QString href = hrefOf(api("GET", "/resources/upload?path=" + enc(u"disk:/once.txt"_s) + "&overwrite=true"));
        QCOMPARE(m_http->send("PUT", QUrl(href), {}, "1").status, 201);
        QCOMPARE(m_http->send("PUT", QUrl(href), {}, "2").status, 404);
        QCOMPARE(readFile(u"once.txt"_s), QByteArray("1"));
        // Overwrite replaces; a file that appeared after an overwrite=false address wins.
        QCOMPARE(upload(u"disk:/once.txt"_s, "3", true).status, 201);
        QCOMPARE(readFile(u"once.txt"_s), QByteArray("3"));
        const QString late = hrefOf(api("GET", "/resources/upload?path=" + enc(u"disk:/late.txt"_s) + "&overwrite=false"));
        writeFile(u"late.txt"_s, "first");
        // The target was free when the address was given, but writeFile() has created it since.
        // The server therefore has to look again at the time of the PUT.
        QCOMPARE(m_http->send("PUT", QUrl(late), {}, "second").status, 409);
        QCOMPARE(readFile(u"late.txt"_s), QByteArray("first"));
    }

    // A dropped upload leaves neither the target nor a temporary file, and an existing
    // file keeps its contents.
    void droppedUploadLeavesNothing_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("cutMidway");
        QTest::newRow("new file, cut midway") << false << true;
        QTest::newRow("existing file, cut midway") << true << true;
        QTest::newRow("new file, dropped at once") << false << false;
    }

    // Breaks an upload on the server side and checks three things: the target is as it was, the
    // temporary file goes away, and a later upload to the same path works.
    void droppedUploadLeavesNothing()
    {
        QFETCH(bool, existing);
        QFETCH(bool, cutMidway);
        if (existing)
            writeFile(u"big.bin"_s, "old contents");
        DevServer::Fault fault;
        // Cuts the connection after 65536 of the 1048576 bytes, so the server already holds part
        // of the body when it breaks. The other branch drops it without an answer.
        if (cutMidway)
            fault.dropAfterBytes = 64 * 1024;
        else
            fault.dropConnection = true;
        m_server->addFault(u"PUT /transfer/upload/*"_s, fault, 4); // the probe resends up to 3 times
        const ProbeReply reply = upload(u"disk:/big.bin"_s, QByteArray(1 << 20, 'x'));
        QVERIFY(reply.networkError != QNetworkReply::NoError);
        m_server->clearFaults();
        if (existing)
            QCOMPARE(readFile(u"big.bin"_s), QByteArray("old contents"));
        else
            QVERIFY(!QFileInfo::exists(rootPath() + u"/big.bin"_s));
        // The client can see the broken connection before the server has removed its temporary
        // file, so this polls for up to five seconds instead of checking once.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(rootPath() + u"/.nimbrel-devserver/incoming"_s).isEmpty(), 5000);
        QCOMPARE(upload(u"disk:/big.bin"_s, "new").status, 201);
        QCOMPARE(readFile(u"big.bin"_s), QByteArray("new"));
    }

    // The arithmetic includes the 13 bytes from init(). After the first upload 913 of 1000 bytes
    // are used; 200 more would make 1113, which is refused with 507.
    void quota()
    {
        m_server->setQuota(1000);
        QCOMPARE(upload(u"disk:/fits.bin"_s, QByteArray(900, 'a')).status, 201);
        QCOMPARE(upload(u"disk:/too-big.bin"_s, QByteArray(200, 'b')).status, 507);
        // A refused upload must not leave a partial file behind.
        QVERIFY(!QFileInfo::exists(rootPath() + u"/too-big.bin"_s));
        // Replacing a file counts only the difference.
        QCOMPARE(upload(u"disk:/fits.bin"_s, QByteArray(980, 'c')).status, 201);
        // The quota is what the disk info reports as its total space. Before this, the replacement
        // took usage to 913 - 900 + 980 = 993, which fits; counting the new file in full would
        // give 1893.
        QCOMPARE(object(api("GET", "/").body).value(u"total_space"_s).toInteger(), 1000);
    }

    // Reads 1200 files in pages of 500, 500 and 200. The names are padded to four digits, so byte
    // order equals numeric order: without padding "f1000" would come before "f999".
    void paging()
    {
        // Children listed in byte order, in stable pages; a change made right after a listing
        // shows in the next one.
        for (int i = 0; i < 1200; ++i)
            writeFile(u"many/f"_s + QString::number(i).rightJustified(4, u'0') + u".txt"_s, QByteArray());
        QStringList names;
        for (int offset : {0, 500, 1000}) {
            const QJsonObject page = object(api("GET", "/resources?path=%2Fmany&limit=500&offset=" + QByteArray::number(offset)).body);
            QCOMPARE(member(page, u"_embedded.total"_s).toInteger(), 1200);
            QCOMPARE(member(page, u"_embedded.offset"_s).toInteger(), offset);
            for (const QJsonValue &item : member(page, u"_embedded.items"_s).toArray())
                names.append(item.toObject().value(u"name"_s).toString());
        }
        // The count, the two ends and the sorting are checked on the joined pages, so a page that
        // started at the wrong place would show.
        QCOMPARE(names.size(), 1200);
        QCOMPARE(names.first(), u"f0000.txt"_s);
        QCOMPARE(names.last(), u"f1199.txt"_s);
        QVERIFY(std::is_sorted(names.cbegin(), names.cend()));

        // "a" sorts before "f", so the new file has to be the first item, and a page of one is
        // enough to see it. An outdated listing would still give 1200 and "f0000.txt".
        writeFile(u"many/a-new.txt"_s, "x");
        const QJsonObject again = object(api("GET", "/resources?path=%2Fmany&limit=1&offset=0").body);
        QCOMPARE(member(again, u"_embedded.total"_s).toInteger(), 1201);
        QCOMPARE(member(again, u"_embedded.items"_s).toArray().first().toObject().value(u"name"_s).toString(),
                 u"a-new.txt"_s);
    }

    // Newest first: the root's children by sort=modified, and every file of the disk by
    // last-uploaded (files only, from any depth).
    void newestFirst()
    {
        // The times are counted back from a day ago, so they are all older than the files that
        // init() has just written.
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        // Sets a file or folder to the given number of hours before base and returns whether that
        // worked. The two entries are access and modification time, both in whole seconds.
        const auto age = [&](const QString &rel, int hours) {
            const qint64 secs = base.addSecs(-3600 * hours).toSecsSinceEpoch();
            const timespec times[2] = {{secs, 0}, {secs, 0}};
            return ::utimensat(AT_FDCWD, QFile::encodeName(rootPath() + u'/' + rel).constData(), times, 0) == 0;
        };
        writeFile(u"Пусто/глубоко/c.txt"_s, "c");
        // Times are set after the files are written, because creating an entry updates the
        // modification time of its folder. Changing the times of a file does not touch its folder,
        // so the folders can follow.
        QVERIFY(age(u"Пусто/глубоко/c.txt"_s, 1) && age(u"Документы/b.pdf"_s, 2) && age(u"Документы/a.txt"_s, 3));
        QVERIFY(age(u"Пусто"_s, 0) && age(u"Документы"_s, 1));

        const auto names = [](const QJsonArray &items) {
            QStringList list;
            for (const QJsonValue &v : items)
                list.append(v.toObject().value(u"name"_s).toString());
            return list;
        };
        const QJsonObject root = object(api("GET", "/resources?path=disk%3A%2F&limit=20&sort=modified").body);
        // By name "Документы" would come first, so this order can come only from the modification
        // times.
        QCOMPARE(names(member(root, u"_embedded.items"_s).toArray()), (QStringList{u"Пусто"_s, u"Документы"_s}));
        const QJsonObject recent = object(api("GET", "/resources/last-uploaded?limit=2").body);
        // The ages are one, two and three hours, so a limit of 2 leaves out a.txt, the oldest. The
        // folders are newer or equally old, yet do not appear.
        QCOMPARE(names(recent.value(u"items"_s).toArray()), (QStringList{u"c.txt"_s, u"b.pdf"_s}));
        QCOMPARE(recent.value(u"items"_s).toArray().first().toObject().value(u"path"_s).toString(),
                 u"disk:/Пусто/глубоко/c.txt"_s);
    }

    void asyncOperations_data()
    {
        QTest::addColumn<bool>("succeed");
        QTest::addColumn<QString>("error");
        QTest::newRow("success") << true << QString();
        QTest::newRow("failure with error") << false << u"Не получилось"_s;
        QTest::newRow("failure without error") << false << QString();
    }

    // With asynchronous operations on, a move is answered with 202 and a link to poll. The test
    // follows the operation to its end and then checks the disk.
    void asyncOperations()
    {
        QFETCH(bool, succeed);
        QFETCH(QString, error);
        // The 2 is the number of polls answered with "in-progress" before the outcome is shown.
        m_server->setAsyncOperations(true, 2, succeed, error);
        const ProbeReply accepted = api("POST", "/resources/move?from=" + enc(u"disk:/Документы"_s) + "&path="
                                                    + enc(u"disk:/Перенесено"_s) + "&overwrite=false");
        QCOMPARE(accepted.status, 202);
        const QString href = hrefOf(accepted);
        QVERIFY(href.startsWith(m_server->baseUrl().toString() + u"/operations"_s));
        // The href carries the id as a query item, while the polls below put it in the path.
        const QString id = href.split(u"id="_s).last();
        QVERIFY(!id.isEmpty());
        QStringList statuses;
        // Four polls are two in progress and two finished, so this also shows that the outcome
        // stays the same when asked for again.
        for (int i = 0; i < 4; ++i)
            statuses.append(object(api("GET", "/operations/" + id.toUtf8()).body).value(u"status"_s).toString());
        const QString last = succeed ? u"success"_s : u"failure"_s;
        QCOMPARE(statuses, (QStringList{u"in-progress"_s, u"in-progress"_s, last, last}));
        const QJsonObject final = object(api("GET", "/operations/" + id.toUtf8()).body);
        // When no error was set, the member may be missing or empty; toString() makes both compare
        // equal to an empty text.
        QCOMPARE(final.value(u"error"_s).toString(), error);
        // The disk has to agree with the reported status: a failed move leaves the source in place
        // and creates no target.
        QCOMPARE(QFileInfo::exists(rootPath() + u"/Перенесено/a.txt"_s), succeed);
        QCOMPARE(QFileInfo::exists(rootPath() + u"/Документы/a.txt"_s), !succeed);
        // Requests that cannot succeed still fail at once.
        QCOMPARE(api("POST", "/resources/copy?from=" + enc(u"disk:/нет"_s) + "&path=" + enc(u"disk:/x"_s)).status, 404);
    }

    // Puts two versions of one path in the trash, restores both, and then empties it. Each step
    // relies on what the one before has left in the trash.
    void trashRoundTrip()
    {
        const QByteArray file = enc(u"disk:/Документы/a.txt"_s);
        QCOMPARE(api("DELETE", "/resources?path=" + file + "&permanently=false").status, 204);
        writeFile(u"Документы/a.txt"_s, "second");
        QCOMPARE(api("DELETE", "/resources?path=" + file + "&permanently=false").status, 204);
        QVERIFY(!QFileInfo::exists(rootPath() + u"/Документы/a.txt"_s));

        const QJsonObject trash = object(api("GET", "/trash/resources?limit=500").body);
        const QJsonArray items = member(trash, u"_embedded.items"_s).toArray();
        QCOMPARE(items.size(), 2);
        QStringList paths;
        for (const QJsonValue &v : items) {
            const QJsonObject item = v.toObject();
            QCOMPARE(item.value(u"origin_path"_s).toString(), u"disk:/Документы/a.txt"_s);
            QCOMPARE(item.value(u"name"_s).toString(), u"a.txt"_s);
            QVERIFY(item.value(u"path"_s).toString().startsWith(u"trash:/"_s));
            paths.append(item.value(u"path"_s).toString());
        }
        // Both items have the same name and origin, so only their trash paths tell them apart. A
        // set of the same size as the list proves that the paths differ.
        QCOMPARE(paths.size(), QSet<QString>(paths.cbegin(), paths.cend()).size());
        // "hello" and "second" are 5 and 6 bytes, so the trash holds 11.
        QCOMPARE(member(object(api("GET", "/").body), u"trash_size"_s).toInteger(), 11);

        // Restore to the origin; the second one conflicts there and goes under a new name.
        QCOMPARE(api("PUT", "/trash/resources/restore?path=" + enc(paths[0])).status, 201);
        QCOMPARE(api("PUT", "/trash/resources/restore?path=" + enc(paths[1])).status, 409);
        QCOMPARE(api("PUT", "/trash/resources/restore?path=" + enc(paths[1]) + "&name=" + enc(u"b c.txt"_s)).status, 201);
        // The listing order of the two items is not fixed here, so either version may have been
        // restored first. Comparing sets accepts both cases.
        QCOMPARE(QSet<QByteArray>({readFile(u"Документы/a.txt"_s), readFile(u"Документы/b c.txt"_s)}),
                 QSet<QByteArray>({"hello", "second"}));

        // A restore into a folder that is gone recreates it; emptying the trash removes everything.
        QCOMPARE(api("DELETE", "/resources?path=" + enc(u"disk:/Документы/b c.txt"_s)).status, 204);
        // Deleting the folder for good keeps it out of the trash, so the file removed just before
        // is the only item there, and first() below finds it.
        QCOMPARE(api("DELETE", "/resources?path=" + enc(u"disk:/Документы"_s) + "&permanently=true").status, 204);
        const QString again = member(object(api("GET", "/trash/resources?limit=500").body), u"_embedded.items"_s)
                                  .toArray().first().toObject().value(u"path"_s).toString();
        QCOMPARE(api("PUT", "/trash/resources/restore?path=" + enc(again)).status, 201);
        QVERIFY(QFileInfo::exists(rootPath() + u"/Документы/b c.txt"_s));
        // Puts something in the trash again, as the restore has just emptied it; otherwise the
        // emptying below would have nothing to prove.
        QCOMPARE(api("DELETE", "/resources?path=" + enc(u"disk:/Пусто"_s)).status, 204);
        QCOMPARE(api("DELETE", "/trash/resources").status, 204);
        QCOMPARE(member(object(api("GET", "/trash/resources?limit=500").body), u"_embedded.total"_s).toInteger(), 0);
    }

    // Follows one publication through its life: publish, publish again, open by key and by link,
    // move, withdraw.
    void publishing()
    {
        const QByteArray file = enc(u"disk:/Документы/a.txt"_s);
        const QByteArray settings = R"({"public_settings":{"password":"p","accesses":[{"macros":["all"],"rights":["read_with_password"]}]}})";
        QCOMPARE(api("PUT", "/resources/publish?path=" + file + "&allow_address_access=true", settings).status, 200);
        const QJsonObject meta = object(api("GET", "/resources?path=" + file).body);
        const QString key = meta.value(u"public_key"_s).toString();
        QVERIFY(!key.isEmpty());
        // The recorded body is compared byte for byte, so it is the request as sent, not a parsed
        // and rewritten form.
        QCOMPARE(m_server->requests(u"PUT /v1/disk/resources/publish"_s).constFirst().body, settings);
        QCOMPARE(meta.value(u"public_url"_s).toString(), m_server->origin().toString() + u"/d/"_s + key);
        // The server keeps the inner "public_settings" object only. Both sides are parsed before
        // comparing, so spacing and member order do not matter.
        QCOMPARE(QJsonDocument::fromJson(m_server->publicSettingsFor(u"disk:/Документы/a.txt"_s)).object(),
                 QJsonDocument::fromJson(settings).object().value(u"public_settings"_s).toObject());
        // Publishing again keeps the key; the listing shows it too.
        QCOMPARE(api("PUT", "/resources/publish?path=" + file + "&allow_address_access=true", "{}").status, 200);
        QCOMPARE(object(api("GET", "/resources?path=" + file).body).value(u"public_key"_s).toString(), key);

        // The public_key parameter accepts the bare key as well as the whole public link.
        for (const QString &asGiven : {key, meta.value(u"public_url"_s).toString()}) {
            const ProbeReply pub = api("GET", "/public/resources?public_key=" + enc(asGiven));
            QCOMPARE(pub.status, 200);
            QCOMPARE(object(pub.body).value(u"name"_s).toString(), u"a.txt"_s);
        }
        // The public link opens without a token.
        QCOMPARE(m_http->send("GET", QUrl(meta.value(u"public_url"_s).toString())).status, 200);

        // Moving keeps the publication with the resource; unpublishing withdraws it.
        QCOMPARE(api("POST", "/resources/move?from=" + file + "&path=" + enc(u"disk:/moved.txt"_s)).status, 201);
        QCOMPARE(m_server->publicKeyFor(u"disk:/moved.txt"_s), key);
        QCOMPARE(api("PUT", "/resources/unpublish?path=" + enc(u"disk:/moved.txt"_s)).status, 200);
        // After withdrawal the member is gone from the listing, not left as an empty text.
        QVERIFY(object(api("GET", "/resources?path=" + enc(u"disk:/moved.txt"_s)).body).value(u"public_key"_s).isUndefined());
        QCOMPARE(api("GET", "/public/resources?public_key=" + enc(key)).status, 404);

        QCOMPARE(api("PUT", "/resources/publish?path=" + enc(u"disk:/moved.txt"_s), "not json").status, 400);
    }

    void faultsAndRecording()
    {
        DevServer::Fault fault;
        fault.status = 500;
        fault.body = "<html>boom</html>";
        fault.contentType = "text/html";
        // The fault covers two matching requests and then runs out, so the third one below is
        // served normally.
        m_server->addFault(u"GET /v1/disk/resources"_s, fault, 2);
        const QByteArray target = "/resources?path=" + enc(u"disk:/Документы"_s) + "&limit=500&offset=0";
        QCOMPARE(api("GET", target).status, 500);
        const ProbeReply second = api("GET", target);
        QCOMPARE(second.status, 500);
        QCOMPARE(second.body, QByteArray("<html>boom</html>"));
        QCOMPARE(api("GET", target).status, 200);
        QCOMPARE(api("GET", "/").status, 200); // another route is not affected

        // A pattern without "*" matches the exact path, whatever the query. The 3 are two faulted
        // replies and one normal one, so faulted requests are recorded too. The wildcard below
        // also takes in "/v1/disk/", which makes 4.
        QCOMPARE(m_server->requestCount(u"GET /v1/disk/resources"_s), 3);
        QCOMPARE(m_server->requestCount(u"GET /v1/disk/*"_s), 4);
        QCOMPARE(m_server->requestCount(u"* /v1/disk/"_s), 1);
        const DevServer::RecordedRequest r = m_server->requests(u"GET /v1/disk/resources"_s).constLast();
        QCOMPARE(r.status, 200);
        // Asked for in lower case though sent as "Authorization": header names are looked up
        // regardless of case.
        QCOMPARE(r.header("authorization"), auth());
        // Query items come back decoded and in the order they were sent.
        QCOMPARE(r.queryItems(), (QList<QPair<QString, QString>>{
                                     {u"path"_s, u"disk:/Документы"_s}, {u"limit"_s, u"500"_s}, {u"offset"_s, u"0"_s}}));
        QVERIFY(r.header("X-Absent").isEmpty());

        // Faults come before authorisation; a redirect with its headers.
        DevServer::Fault redirect;
        redirect.status = 302;
        redirect.headers = {{"Location", "http://elsewhere.invalid/"}};
        m_server->addFault(u"GET /v1/disk/"_s, redirect);
        const ProbeReply moved = m_http->send("GET", url("/v1/disk/"));
        QCOMPARE(moved.status, 302);
        QCOMPARE(moved.header("Location"), QByteArray("http://elsewhere.invalid/"));

        // A dropped connection answers nothing; a delay still serves normally.
        DevServer::Fault drop;
        drop.dropConnection = true;
        m_server->addFault(u"GET /v1/disk/"_s, drop);
        const ProbeReply dropped = api("GET", "/");
        m_server->clearFaults();
        QVERIFY(dropped.networkError != QNetworkReply::NoError);
        QVERIFY(dropped.body.isEmpty());
        // A status of 0 in the record stands for a request that got no answer.
        QCOMPARE(m_server->requests(u"GET /v1/disk/"_s).constLast().status, 0);
        DevServer::Fault slow;
        slow.delayMs = 150;
        m_server->addFault(u"GET /v1/disk/"_s, slow);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(api("GET", "/").status, 200);
        // The limit is 10 ms below the delay, to allow for timer inaccuracy.
        QVERIFY(timer.elapsed() >= 140);

        // A count of -1 keeps the fault in force until clearFaults().
        m_server->addFault(u"GET /v1/disk/"_s, fault, -1);
        QCOMPARE(api("GET", "/").status, 500);
        QCOMPARE(api("GET", "/").status, 500);
        m_server->clearFaults();
        QCOMPARE(api("GET", "/").status, 200);
        m_server->clearRequests();
        QCOMPARE(m_server->requests().size(), 0);
    }

    // A download cut short or held back fails on the client side; the server still stops
    // at once afterwards.
    void brokenDownloads_data()
    {
        QTest::addColumn<qint64>("dropAfter");
        QTest::addColumn<bool>("stall");
        QTest::newRow("cut") << qint64(100000) << false;
        QTest::newRow("stall after some bytes") << qint64(4096) << true;
        // A dropAfter of -1 sets no byte limit, so the stall is not tied to an amount sent.
        QTest::newRow("stall at once") << qint64(-1) << true;
    }

    // Breaks a download of 1 MiB, checks that the same address works once the fault is cleared,
    // and then times how long the server takes to stop.
    void brokenDownloads()
    {
        QFETCH(qint64, dropAfter);
        QFETCH(bool, stall);
        writeFile(u"big.bin"_s, QByteArray(1 << 20, 'z'));
        const QString href = hrefOf(api("GET", "/resources/download?path=" + enc(u"disk:/big.bin"_s)));
        DevServer::Fault fault;
        fault.dropAfterBytes = dropAfter;
        fault.stall = stall;
        m_server->addFault(u"GET /transfer/download/*"_s, fault);
        const ProbeReply reply = m_http->send("GET", QUrl(href), {{"Authorization", auth()}}, {}, 400);
        // Qt may report a body cut short of its Content-Length as complete: the length tells.
        QVERIFY(reply.body.size() < (1 << 20));
        // Only the stalled rows must give a network error; for a cut one, the length checked above
        // is the evidence.
        if (stall)
            QVERIFY(reply.networkError != QNetworkReply::NoError);
        m_server->clearFaults();
        QCOMPARE(m_http->send("GET", QUrl(href), {{"Authorization", auth()}}).body.size(), 1 << 20);
        QElapsedTimer timer;
        timer.start();
        m_server->stop();
        QVERIFY(timer.elapsed() < 3000);
    }

    // Places one link to a folder and one to a file in the served root, both leading outside it,
    // and tries to list, read and write through them.
    void symbolicLinksAreNotFollowed()
    {
        QTemporaryDir outside;
        QFile secret(outside.path() + u"/secret.txt"_s);
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("secret");
        // Closing writes the contents out, so a server that did follow the link would find real
        // data to return.
        secret.close();
        QVERIFY(QFile::link(outside.path(), rootPath() + u"/link"_s));
        QVERIFY(QFile::link(secret.fileName(), rootPath() + u"/file-link"_s));

        const QJsonObject root = object(api("GET", "/resources?path=disk%3A%2F&limit=100").body);
        // The total is still the two folders from init(): links are left out of the listing, not
        // shown as broken items.
        QCOMPARE(member(root, u"_embedded.total"_s).toInteger(), 2);
        QCOMPARE(api("GET", "/resources?path=" + enc(u"disk:/link/secret.txt"_s)).status, 404);
        QCOMPARE(api("GET", "/resources/download?path=" + enc(u"disk:/file-link"_s)).status, 404);
        QCOMPARE(api("GET", "/resources/upload?path=" + enc(u"disk:/link/new.txt"_s)).status, 404);
        QCOMPARE(api("PUT", "/resources?path=" + enc(u"disk:/link/sub"_s)).status, 404);
        // The status alone would not show a folder created before the refusal, so the outside
        // folder is checked too.
        QVERIFY(!QFileInfo::exists(outside.path() + u"/sub"_s));
    }

    // Walks through the browser sign-in without any Authorization header: the consent page, the
    // redirect that grants the token, and the page it lands on.
    void pages()
    {
        QCOMPARE(m_http->send("GET", url("/")).status, 200);
        QCOMPARE(m_http->send("GET", url("/authorize?response_type=code&client_id=x")).status, 400);
        const ProbeReply page = m_http->send("GET", url("/authorize?response_type=token&client_id=0123&force_confirm=yes"));
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("/authorize/allow"));
        const ProbeReply allow = m_http->send("GET", url("/authorize/allow?client_id=0123"));
        QCOMPARE(allow.status, 302);
        // Location may be relative, so it is resolved against the server's address before use.
        const QUrl landing = url("/").resolved(QUrl::fromEncoded(allow.header("Location")));
        // The token travels in the fragment, not in the query. The lifetime is in seconds: 365
        // days of 86400 seconds make 31536000.
        QCOMPARE(landing.fragment(), u"access_token="_s + Token + u"&token_type=bearer&expires_in=31536000"_s);
        // A fragment is not sent over HTTP, so the token found in this page was put there by the
        // server itself.
        const ProbeReply shown = m_http->send("GET", landing);
        QCOMPARE(shown.status, 200);
        QVERIFY(shown.body.contains(Token.toUtf8()));
    }

    // The demo content is added on top of the tree from init(). It has to include an item already
    // in the trash and a published photo, so that those features have something to show.
    void demoTree()
    {
        m_server->populateDemo();
        const QJsonObject root = object(api("GET", "/resources?path=disk%3A%2F&limit=100").body);
        QStringList names;
        for (const QJsonValue &v : member(root, u"_embedded.items"_s).toArray())
            names.append(v.toObject().value(u"name"_s).toString());
        for (const QString &expected : {u"Документы"_s, u"Фото"_s, u"Музыка"_s, u"Проекты"_s})
            QVERIFY2(names.contains(expected), qPrintable(expected));
        QCOMPARE(member(object(api("GET", "/trash/resources?limit=500").body), u"_embedded.total"_s).toInteger(), 1);
        QVERIFY(!m_server->publicKeyFor(u"disk:/Фото/Закат.jpg"_s).isEmpty());
        const QJsonObject photo = object(api("GET", "/resources?path=" + enc(u"disk:/Фото/Закат.jpg"_s)).body);
        QCOMPARE(photo.value(u"mime_type"_s).toString(), u"image/jpeg"_s);
        // The demo files need real leading bytes for their type, so that the contents match what
        // the extension and the MIME type promise.
        QVERIFY(readFile(u"Фото/Закат.jpg"_s).startsWith("\xff\xd8\xff"));
        QVERIFY(readFile(u"Проекты/2024/Исходники.zip"_s).startsWith("PK\x03\x04"));
    }
};

// Runs the tests with an event loop, which the network classes need, but without a GUI, so no
// display is required.
QTEST_GUILESS_MAIN(TestDevServer)
#include "tst_devserver.moc"
