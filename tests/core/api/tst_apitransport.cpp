// The one transport under the request core: a change is never sent twice, not even over a
// reused connection that turns out dead; reply heads beyond the bounds fail; a transfer that
// still moves outlives the whole-request limit of API requests; an interrupted download resumes;
// listings and downloads stay within what the server promised.

#include "apifixture.h"

#include "api/curlrequest.h"

#include <QCryptographicHash>
#include <QElapsedTimer>

#include <QDirIterator>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Qt::StringLiterals;
using Kind = DiskAPIError::Kind;

namespace {

// A listener that reads requests (head and Content-Length body) and answers each from a script:
// on every connection the n-th request gets replies[n], or the connection is closed without a
// reply byte once the script of that connection has run out. Every request head is kept.
class ScriptedListener : public QObject
{
public:
    explicit ScriptedListener(QList<QByteArray> replies)
        : m_replies(std::move(replies))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                auto buffer = std::make_shared<QByteArray>();
                auto served = std::make_shared<int>(0);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, served] {
                    *buffer += socket->readAll();
                    for (;;) {
                        const qsizetype end = buffer->indexOf("\r\n\r\n");
                        if (end < 0)
                            return;
                        qint64 length = 0;
                        for (const QByteArray &line : buffer->left(end).split('\n')) {
                            if (line.toLower().startsWith("content-length:"))
                                length = line.mid(15).trimmed().toLongLong();
                        }
                        if (buffer->size() < end + 4 + length)
                            return;
                        m_heads.append(buffer->left(end));
                        buffer->remove(0, end + 4 + length);
                        if (*served >= m_replies.size()) {
                            socket->close();
                            return;
                        }
                        socket->write(m_replies.at((*served)++));
                    }
                });
            }
        });
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("cannot listen");
    }
    QUrl origin() const { return QUrl(u"http://127.0.0.1:%1"_s.arg(m_server.serverPort())); }
    QByteArray address() const { return origin().toEncoded() + "/file"; }
    const QList<QByteArray> &heads() const { return m_heads; }
    int count(const QByteArray &method) const
    {
        return int(std::count_if(m_heads.cbegin(), m_heads.cend(),
                                 [&](const QByteArray &head) { return head.startsWith(QByteArray(method + ' ')); }));
    }

private:
    QTcpServer m_server;
    QList<QByteArray> m_replies;
    QList<QByteArray> m_heads;
};

const QByteArray InfoReply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";

QByteArray headers(int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += "X-Header-" + QByteArray::number(i) + ": v\r\n";
    return lines;
}

// Points the download address of the fixture at a scripted listener.
void downloadFrom(ApiFixture &f, const ScriptedListener &listener)
{
    DevServer::Fault address;
    address.status = 200;
    address.body = "{\"href\":\"" + listener.address() + "\",\"method\":\"GET\"}";
    f.server->addFault(u"GET /v1/disk/resources/download"_s, address);
}

} // namespace

class TestApiTransport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The first request on every connection is answered and the connection kept open; the
    // second is met with a close before any reply byte, as by a server that dropped an idle
    // connection just then. A read that hits it is sent again on a new connection; a change
    // never goes over a reused connection, so it is sent exactly once.
    void changeIsNeverSentOverAReusedConnection()
    {
        ScriptedListener server({InfoReply});
        DiskAPIClient client(ApiFixture::Token, ServiceConfig::forOrigin(server.origin()));
        QVERIFY(runTask(client.diskInfo()).ok());
        QVERIFY(runTask(client.diskInfo()).ok()); // the reused connection died: read again
        QCOMPARE(server.count("GET"), 3);
        const auto made = runTask(client.createDirectory(u"/new"_s));
        QVERIFY2(made.ok(), qPrintable(made.errorText()));
        QCOMPARE(server.count("PUT"), 1);
    }

    // Heads beyond the bounds of an API reply fail it as a broken reply, keeping nothing.
    void hostileReplyHeads_data()
    {
        QTest::addColumn<QByteArray>("reply");
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        const QByteArray interim = "HTTP/1.1 102 Processing\r\n\r\n";
        QTest::newRow("too many headers") << ok + headers(CurlRequest::MaxHeaders + 1) + "Content-Length: 2\r\n\r\n{}";
        QTest::newRow("a head too big")
            << ok + "X-Big: " + QByteArray(60000, 'x') + "\r\n" + "X-Big2: " + QByteArray(60000, 'x') + "\r\n"
                + "X-Big3: " + QByteArray(60000, 'x') + "\r\n" + "X-Big4: " + QByteArray(60000, 'x') + "\r\n"
                + "X-Big5: " + QByteArray(60000, 'x') + "\r\nContent-Length: 2\r\n\r\n{}";
        QTest::newRow("too many interim replies")
            << interim.repeated(CurlRequest::MaxInterimReplies + 1) + ok + "Content-Length: 2\r\n\r\n{}";
        QTest::newRow("a protocol switch") << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n");
    }
    void hostileReplyHeads()
    {
        QFETCH(QByteArray, reply);
        ScriptedListener server({reply});
        DiskAPIClient client(ApiFixture::Token, ServiceConfig::forOrigin(server.origin()));
        const auto outcome = runTask(client.diskInfo());
        QCOMPARE(errorKind(outcome), int(Kind::Transport));
        QCOMPARE(outcome.errorText(), u"Некорректный ответ"_s);
    }

    // API requests end at the whole-request limit; a transfer that still moves does not.
    void wholeLimitIsForApiRequestsOnly()
    {
        ApiFixture f;
        f.client->setTimeouts(5000, 400);
        DevServer::Fault slow;
        slow.delayMs = 1500;
        f.server->addFault(u"GET /v1/disk/"_s, slow);
        const auto info = runTask(f.client->diskInfo());
        QCOMPARE(info.errorText(), u"Превышено время ожидания ответа сервера"_s);

        const QByteArray data = pattern(768 * 1024, 13, 257);
        f.writeFile(u"slow.bin"_s, data);
        NetworkSettings settings = f.client->networkSettings();
        settings.maxDownloadRate = 256 * 1024; // about 3 s for the file, less a first burst
        f.client->setNetworkSettings(settings);
        f.client->setTimeouts(5000, 1000); // the address request fits; the transfer alone does not
        const QString local = f.scratch.filePath(u"slow.bin"_s);
        QElapsedTimer clock;
        clock.start();
        const auto outcome = runTask(f.client->downloadFile(u"/slow.bin"_s, local));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(readAll(local), data);
    }

    // A download cut off midway asks for the rest with a range request; the stand-in honours it.
    void interruptedDownloadResumes()
    {
        ApiFixture f;
        const QByteArray data = pattern(2 * 1024 * 1024 + 3, 13, 257);
        f.writeFile(u"big.bin"_s, data);
        DevServer::Fault cut;
        cut.dropAfterBytes = 700 * 1024;
        f.server->addFault(u"GET /transfer/download/*"_s, cut);
        const QString local = f.scratch.filePath(u"local/big.bin"_s);
        QDir().mkpath(QFileInfo(local).absolutePath());
        qint64 lastTotal = 0;
        const auto outcome = runTask(f.client->downloadFile(u"/big.bin"_s, local, [&](qint64, qint64 total) { lastTotal = total; },
                                                            {}, TransferDigest::md5));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(readAll(local), data);
        QCOMPARE(outcome.value->bytes, data.size());
        QCOMPARE(outcome.value->md5, QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()));
        QCOMPARE(lastTotal, data.size());
        QList<QByteArray> ranges;
        for (const auto &r : f.server->requests()) {
            if (r.path.startsWith("/transfer/download/"))
                ranges << r.header("Range");
        }
        QCOMPARE(ranges, (QList<QByteArray>{QByteArray(), "bytes=" + QByteArray::number(700 * 1024) + '-'}));
        QCOMPARE(entriesOf(QFileInfo(local).absolutePath()), QStringList{u"big.bin"_s});
    }

    // A server that answers the range request with the whole file starts it over; one that
    // answers with another part of the file fails the download.
    void resumeAgainstOtherServers_data()
    {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("error"); // empty: success, "0123456789" stored
        QTest::newRow("whole file again") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789")
                                          << QString();
        QTest::newRow("the rest") << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\n"
                                                "Content-Length: 5\r\n\r\n56789")
                                  << QString();
        QTest::newRow("another part") << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 4-9/10\r\n"
                                                    "Content-Length: 6\r\n\r\n456789")
                                      << u"Ошибка скачивания"_s;
        QTest::newRow("another file") << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-11/12\r\n"
                                                    "Content-Length: 7\r\n\r\n56789ab")
                                      << u"Ошибка скачивания"_s;
    }
    void resumeAgainstOtherServers()
    {
        QFETCH(QByteArray, second);
        QFETCH(QString, error);
        // One reply per connection, the first one cut after five bytes.
        struct Sequence : QTcpServer {
            QList<QByteArray> replies;
            QList<QByteArray> heads;
        } server;
        server.replies = {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234", second};
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->setParent(&server);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [&server, socket] {
                    const QByteArray head = socket->readAll();
                    if (!head.contains("\r\n\r\n"))
                        return;
                    server.heads << head;
                    if (server.heads.size() <= server.replies.size())
                        socket->write(server.replies.at(server.heads.size() - 1));
                    socket->disconnectFromHost();
                });
            }
        });
        QVERIFY(server.listen(QHostAddress::LocalHost));
        ApiFixture f;
        DevServer::Fault address;
        address.status = 200;
        address.body = "{\"href\":\"http://127.0.0.1:" + QByteArray::number(server.serverPort()) + "/file\",\"method\":\"GET\"}";
        f.server->addFault(u"GET /v1/disk/resources/download"_s, address);
        const QString folder = f.scratch.filePath(u"local"_s);
        QDir().mkpath(folder);
        const auto outcome = runTask(f.client->downloadFile(u"/x.bin"_s, folder + u"/x.bin"_s));
        if (error.isEmpty()) {
            QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
            QCOMPARE(readAll(folder + u"/x.bin"_s), QByteArray("0123456789"));
            QCOMPARE(entriesOf(folder), QStringList{u"x.bin"_s});
        } else {
            QCOMPARE(outcome.errorText(), error);
            QCOMPARE(entriesOf(folder), QStringList());
        }
        QCOMPARE(server.heads.size(), 2);
        QVERIFY(server.heads.at(1).contains("\r\nRange: bytes=5-\r\n"));
    }

    // A body longer than the size the listing gave fails the download before it is kept.
    void downloadPastTheListedSizeFails_data()
    {
        QTest::addColumn<bool>("declared"); // with a Content-Length, else chunked
        QTest::newRow("declared length") << true;
        QTest::newRow("chunked") << false;
    }
    void downloadPastTheListedSizeFails()
    {
        QFETCH(bool, declared);
        const QByteArray reply = declared ? QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789")
                                          : QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                       "5\r\n01234\r\n5\r\n56789\r\n0\r\n\r\n");
        ScriptedListener listener({reply});
        ApiFixture f;
        downloadFrom(f, listener);
        const QString folder = f.scratch.filePath(u"local"_s);
        QDir().mkpath(folder);
        QFile old(folder + u"/x.bin"_s);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        const auto outcome = runTask(f.client->downloadFile(u"/x.bin"_s, folder + u"/x.bin"_s, {}, {},
                                                            TransferDigest::none, 8));
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.errorText(), u"Сервер прислал больше данных, чем объявил"_s);
        const auto error = outcome.errorAs<DiskAPIError>();
        QVERIFY(error.has_value());
        QCOMPARE(error->reach(), DiskAPIError::Reach::answered);
        QCOMPARE(readAll(folder + u"/x.bin"_s), QByteArray("old"));
        QCOMPARE(entriesOf(folder), QStringList{u"x.bin"_s});
    }

    // A listing whose pages give more items than its total, or never end, fails; one that ends
    // short of its total gives what it has and says so.
    void listingBounds_data()
    {
        QTest::addColumn<QByteArray>("total");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("isShort");
        QTest::newRow("more than the total") << QByteArray("2") << 1 << u"Сервер вернул больше объектов, чем есть в папке"_s
                                             << false;
        QTest::newRow("pages without end") << QByteArray("1000000000") << -1
                                           << u"Сервер вернул больше объектов, чем есть в папке"_s << false;
        QTest::newRow("short of the total") << QByteArray("10") << 1 << QString() << true;
    }
    void listingBounds()
    {
        QFETCH(QByteArray, total);
        QFETCH(int, times);
        QFETCH(QString, error);
        QFETCH(bool, isShort);
        ApiFixture f;
        for (const char *name : {"a", "b", "c"})
            f.writeFile(u"f/"_s + QLatin1StringView(name), "x");
        DiskAPIClient::Request request = f.client->makeRequest(u"resources"_s, "GET",
                                                               {{u"path"_s, u"disk:/f"_s}, {u"limit"_s, u"500"_s}});
        const auto page = runTask(f.client->send(request));
        QVERIFY(page.ok());
        QByteArray body = page.value->body;
        QVERIFY(body.contains("\"total\":3"));
        body.replace("\"total\":3", QByteArray("\"total\":" + total));
        DevServer::Fault fake;
        fake.status = 200;
        fake.body = body;
        f.server->addFault(u"GET /v1/disk/resources"_s, fake, times);
        const auto listed = runTask(f.client->listing(u"/f"_s));
        f.server->clearFaults();
        if (!error.isEmpty()) {
            QCOMPARE(errorKind(listed), int(Kind::Transport));
            QCOMPARE(listed.errorText(), error);
            if (times < 0) {
                // The test's own request, then the pages up to the one past the ceiling: none
                // asked for ahead beyond it.
                QCOMPARE(f.server->requestCount(u"GET /v1/disk/resources"_s), DiskAPIClient::MaxListingPages + 2);
            }
            return;
        }
        QVERIFY2(listed.ok(), qPrintable(listed.errorText()));
        QCOMPARE(listed.value->items.size(), 3);
        QCOMPARE(listed.value->isShort(), isShort);
    }

    // Whether a failure reached the service is its kind, whatever its text.
    void refusedTransfersAreAnswers()
    {
        ApiFixture f;
        f.writeFile(u"a.bin"_s, "a");
        DevServer::Fault refused;
        refused.status = 503;
        f.server->addFault(u"GET /transfer/download/*"_s, refused);
        const auto outcome = runTask(f.client->downloadFile(u"/a.bin"_s, f.scratch.filePath(u"a.bin"_s)));
        const auto error = outcome.errorAs<DiskAPIError>();
        QVERIFY(error.has_value());
        QCOMPARE(error->reach(), DiskAPIError::Reach::answered);
        QVERIFY(!error->isUnreached());
        QVERIFY(DiskAPIError::transport(u"Ошибка скачивания"_s).isUnreached());
    }
};

QTEST_GUILESS_MAIN(TestApiTransport)
#include "tst_apitransport.moc"
