// The request core against hostile input and broken peers: header values that would add
// headers of their own, connections that close before any reply, and redirects of changes.

#include "apifixture.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace Qt::StringLiterals;
using Kind = DiskAPIError::Kind;

namespace {

// A listener that reads each request whole (head and Content-Length body), counts it and
// closes the connection without a single reply byte: the service did the work, the answer
// was lost.
class SilentServer : public QObject
{
public:
    // Listens on a free loopback port and records the head of each complete request. Since no path
    // writes to the socket, the client sees the connection end with zero reply bytes.
    SilentServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                // Each connection has its own buffer, held by the lambda, so pieces of different
                // requests cannot mix. The recorded heads are shared by all connections, which is
                // what lets a resend on a new connection be counted.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // A request may come in several pieces. Until the blank line is there, nothing
                    // is counted and the next readyRead tries again with the longer buffer.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // Without a Content-Length the body counts as empty, so such a request is
                    // complete as soon as its head is.
                    qint64 length = 0;
                    // Splitting at LF leaves a CR at the line ends, which trimmed() removes. The
                    // header name with its colon is 15 characters long, so "Content-Length: 7"
                    // with its CR leaves " 7" and the CR after mid(15), and gives 7.
                    for (const QByteArray &line : buffer->left(end).split('\n')) {
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    }
                    // The 4 is the blank line itself. With a head of 120 bytes and the 7-byte
                    // PATCH body, 131 bytes must be there. Closing sooner would leave unread data,
                    // and the client could then see a reset instead of an orderly close.
                    if (buffer->size() < end + 4 + length)
                        return;
                    // The head is stored before the close, so the count is already right when the
                    // client notices the lost connection.
                    m_heads.append(buffer->left(end));
                    buffer->clear();
                    socket->close();
                });
            }
        });
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("cannot listen");
    }
    QUrl origin() const { return QUrl(u"http://127.0.0.1:%1"_s.arg(m_server.serverPort())); }
    const QList<QByteArray> &heads() const { return m_heads; }

private:
    QTcpServer m_server;
    QList<QByteArray> m_heads;
};

} // namespace

// The tests look at both ends: the error kind and text the client reports, and the requests the
// peer received. SilentServer covers lost answers with no service behind them; the fixture's
// server covers cases where real work, a redirect or a status matters.
class TestApiHostile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Nothing is sent when a header value holds CR, LF or NUL, whatever its source.
    void unsafeHeaderValuesAreNeverSent_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("extraValue");
        QTest::newRow("token with CR LF") << u"abc\r\nX-Injected: yes"_s << QByteArray();
        QTest::newRow("token with LF") << u"abc\nX-Injected: yes"_s << QByteArray();
        // The _s literal knows its length, so the NUL stays in the middle of a seven-character
        // token and does not end it.
        QTest::newRow("token with NUL") << u"abc\u0000def"_s << QByteArray();
        // The token is valid in this row, so a refusal can come only from the added header.
        QTest::newRow("header value with CR LF") << ApiFixture::Token << QByteArray("x\r\nX-Injected: yes");
    }
    void unsafeHeaderValuesAreNeverSent()
    {
        QFETCH(QString, token);
        QFETCH(QByteArray, extraValue);
        ApiFixture f;
        // The token is what varies, so the test builds its own client for the fixture's server and
        // does not use f.client.
        DiskAPIClient client(token, ServiceConfig::forOrigin(f.server->origin()));
        DiskAPIClient::Request request = client.makeRequest(QString(), "GET");
        if (!extraValue.isEmpty())
            request.headers.append({"X-Note", extraValue});
        const auto outcome = runTask(client.send(request));
        // The kind is Transport although nothing travelled. The request count of zero below is the
        // real proof that the value was refused before sending.
        QCOMPARE(errorKind(outcome), int(Kind::Transport));
        QCOMPARE(outcome.errorText(), u"Некорректный заголовок запроса"_s);
        QCOMPARE(f.server->requests().size(), 0);
    }

    // A change whose connection closes before the reply is sent once and fails as a
    // transport error (Qt would otherwise send it again by itself).
    void changesAreNeverSentTwice_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("PUT") << QByteArray("PUT") << QByteArray();
        QTest::newRow("POST") << QByteArray("POST") << QByteArray();
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray();
        // SilentServer waits for all 7 body bytes before it closes, so this row covers a change
        // whose body had already gone out in full.
        QTest::newRow("PATCH with a body") << QByteArray("PATCH") << QByteArray("{\"a\":1}");
    }
    void changesAreNeverSentTwice()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        SilentServer server;
        DiskAPIClient client(ApiFixture::Token, ServiceConfig::forOrigin(server.origin()));
        DiskAPIClient::Request request = client.makeRequest(u"resources"_s, method, {{u"path"_s, u"disk:/a"_s}});
        request.body = body;
        const auto outcome = runTask(client.send(request));
        QCOMPARE(errorKind(outcome), int(Kind::Transport));
        QCOMPARE(outcome.errorText(), u"Соединение с сервером прервано до ответа"_s);
        QCOMPARE(server.heads().size(), 1);
        // The trailing space makes the whole method word match, and not merely the beginning of a
        // longer one.
        QVERIFY(server.heads().first().startsWith(QByteArray(method + ' ')));
    }

    // The operations themselves: one request each.
    void operationsAreNeverSentTwice()
    {
        // One listener serves all four calls and its list of heads keeps growing. Four operations
        // must leave four heads; a single resend anywhere would make five.
        SilentServer server;
        auto client = std::make_shared<DiskAPIClient>(ApiFixture::Token, ServiceConfig::forOrigin(server.origin()));
        QCOMPARE(errorKind(runTask(client->createDirectory(u"/a"_s))), int(Kind::Transport));
        QCOMPARE(errorKind(runTask(client->copy(u"/a"_s, u"/b"_s, false))), int(Kind::Transport));
        QCOMPARE(errorKind(runTask(client->remove(u"/a"_s, false))), int(Kind::Transport));
        QCOMPARE(errorKind(runTask(client->publish(u"/a"_s, ShareAccessSettings{}))), int(Kind::Transport));
        QCOMPARE(server.heads().size(), 4);
    }

    // Against the stand-in that carries the change out and then drops the connection without
    // a reply byte: the change is done once, and the client reports the lost answer, never
    // the reply to a repeated request ("Ресурс уже существует").
    void workDoneThenDroppedIsReportedOnce_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("mkdir") << u"PUT /v1/disk/resources"_s;
        QTest::newRow("copy") << u"POST /v1/disk/resources/copy"_s;
        QTest::newRow("delete") << u"DELETE /v1/disk/resources"_s;
        QTest::newRow("publish") << u"PUT /v1/disk/resources/publish"_s;
    }
    void workDoneThenDroppedIsReportedOnce()
    {
        QFETCH(QString, route);
        ApiFixture f;
        f.makeFolder(u"a"_s);
        DevServer::Fault drop;
        // The two flags together give the awkward case: the server makes the change and then says
        // nothing. The fault stays armed with -1, so a repeat would be dropped as well and would
        // show in the request count, not in the error text.
        drop.dropWithoutReply = true;
        drop.workBeforeDrop = true;
        f.server->addFault(route, drop, -1);
        // The branches of the lambda must return one type. publish yields a value, so it is
        // wrapped in a coroutine that awaits it and drops the result.
        const auto outcome = [&] {
            if (route == u"PUT /v1/disk/resources"_s)
                return runTask(f.client->createDirectory(u"/new"_s));
            if (route == u"POST /v1/disk/resources/copy"_s)
                return runTask(f.client->copy(u"/a"_s, u"/b"_s, false));
            if (route == u"DELETE /v1/disk/resources"_s)
                return runTask(f.client->remove(u"/a"_s, true));
            // The client is passed as a parameter and not captured. Parameters are copied into the
            // coroutine frame, while captures live in the lambda object and end with it.
            return runTask([](std::shared_ptr<DiskAPIClient> client) -> QCoro::Task<void> {
                co_await client->publish(u"/a"_s, ShareAccessSettings{});
            }(f.client));
        }();
        f.server->clearFaults();
        QCOMPARE(errorKind(outcome), int(Kind::Transport));
        QCOMPARE(outcome.errorText(), u"Соединение с сервером прервано до ответа"_s);
        QCOMPARE(f.server->requestCount(route), 1);
        // The server's folder shows that the change really happened although the client got an
        // error: the new folder and the copy exist, and the deleted one is gone. The publish row
        // rests on the request count alone.
        if (route == u"PUT /v1/disk/resources"_s)
            QVERIFY(QFileInfo(f.server->localPath(u"/new"_s)).isDir());
        else if (route == u"POST /v1/disk/resources/copy"_s)
            QVERIFY(QFileInfo(f.server->localPath(u"/b"_s)).isDir());
        else if (route == u"DELETE /v1/disk/resources"_s)
            QVERIFY(!QFileInfo::exists(f.server->localPath(u"/a"_s)));
    }

    // A change follows only 307 and 308, with its method and body; 301, 302 and 303 fail it.
    void redirectsOfChanges_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("follows");
        QTest::newRow("301") << 301 << false;
        QTest::newRow("302") << 302 << false;
        QTest::newRow("303") << 303 << false;
        QTest::newRow("307") << 307 << true;
        QTest::newRow("308") << 308 << true;
    }
    void redirectsOfChanges()
    {
        QFETCH(int, status);
        QFETCH(bool, follows);
        ApiFixture f;
        f.makeFolder(u"a"_s);
        DevServer::Fault redirect;
        redirect.status = status;
        // The target is the same route with the same arguments, percent-encoded: disk%3A%2Fa is
        // disk:/a. The redirect is given once, so a followed request reaches the ordinary handler
        // and makes the copy.
        redirect.headers = {{"Location", "/v1/disk/resources/copy?from=disk%3A%2Fa&path=disk%3A%2Fb&overwrite=false"}};
        f.server->addFault(u"POST /v1/disk/resources/copy"_s, redirect);
        const auto outcome = runTask(f.client->copy(u"/a"_s, u"/b"_s, false));
        // This lists what the server received on any route, so a redirect followed with another
        // method, such as a GET after 303, would appear here too.
        const auto routes = [&] {
            QStringList list;
            for (const auto &r : f.server->requests())
                list << r.route();
            return list;
        }();
        // A followed redirect leaves two equal POST entries, the redirected one and its repeat. A
        // refused one leaves a single entry and no copy.
        if (follows) {
            QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
            QCOMPARE(routes, QStringList(2, u"POST /v1/disk/resources/copy"_s));
            QVERIFY(QFileInfo::exists(f.server->localPath(u"/b"_s)));
        } else {
            QCOMPARE(errorKind(outcome), int(Kind::Transport));
            QCOMPARE(outcome.errorText(), u"Недопустимое перенаправление запроса"_s);
            QCOMPARE(routes, QStringList{u"POST /v1/disk/resources/copy"_s});
            QVERIFY(!QFileInfo::exists(f.server->localPath(u"/b"_s)));
        }
    }

    // A body that refuses to rewind must not spoil a plain answer: a 401 that names an
    // authentication scheme stays "Не авторизован".
    void changeAnsweredWithAChallenge_data()
    {
        QTest::addColumn<QByteArray>("challenge");
        // The row without a challenge is the baseline; the others must end in the same error kind,
        // whatever scheme is named.
        QTest::newRow("none") << QByteArray();
        QTest::newRow("Basic") << QByteArray("Basic realm=\"disk\"");
        QTest::newRow("Bearer") << QByteArray("Bearer");
    }
    void changeAnsweredWithAChallenge()
    {
        QFETCH(QByteArray, challenge);
        ApiFixture f;
        DevServer::Fault denied;
        denied.status = 401;
        denied.body = "{}";
        if (!challenge.isEmpty())
            denied.headers = {{"WWW-Authenticate", challenge}};
        f.server->addFault(u"PUT /v1/disk/resources"_s, denied);
        const auto outcome = runTask(f.client->createDirectory(u"/new"_s));
        QCOMPARE(errorKind(outcome), int(Kind::Unauthorized));
        // A single request shows that the challenge did not make the client try again.
        QCOMPARE(f.server->requestCount(u"PUT /v1/disk/resources"_s), 1);
    }

    // A GET keeps following 301, 302 and 303.
    void readsFollowEveryRedirect()
    {
        ApiFixture f;
        // One fixture serves all three statuses. Each redirect points back to its own route and is
        // used up by the first GET, so the second gets the normal answer; a fault that stayed
        // armed would redirect in a circle.
        for (const int status : {301, 302, 303}) {
            DevServer::Fault redirect;
            redirect.status = status;
            redirect.headers = {{"Location", "/v1/disk/"}};
            f.server->addFault(u"GET /v1/disk/"_s, redirect);
            QVERIFY(runTask(f.client->diskInfo()).ok());
        }
    }
};

QTEST_GUILESS_MAIN(TestApiHostile)
#include "tst_apihostile.moc"
