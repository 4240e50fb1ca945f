// The client's own kept-alive HTTP/1.1 connections, against a scripted server on loopback: the
// framings a reply can have (length, chunks, until close, none), interim replies, replies that
// come in small pieces, connection reuse and what ends it, a kept-alive connection the server
// let go, and replies that are cut, stall, are not HTTP or never end their headers.

#include "api/httpkeepalive.h"

#include "asynctest.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using KeepOutcome = HttpKeepAlive::Outcome;

namespace {

// Answers the n-th request it reads with replies[n]; counts connections.
class ScriptedServer : public QObject
{
public:
    // The tables build this by position, so the member order matters: {okLength, false, true}
    // keeps the connection open and writes in pieces.
    struct Script {
        QByteArray reply;
        bool closeAfter = false; // close the connection once the reply is written
        bool inPieces = false;   // write the reply seven bytes at a time
    };
    // Indexed by requests over all connections, so a request sent again takes the next entry, not
    // the same one.
    QList<Script> scripts;
    int connections = 0;
    int requests = 0;
    QList<QByteArray> received;

    ScriptedServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // The path goes in with the last arg(), since a further one would take its %3A and %2F for
    // place markers.
    QUrl url(const QString &path = u"/v1/disk/resources?path=disk%3A%2F"_s) const
    {
        return QUrl(u"http://127.0.0.1:%1%2"_s.arg(m_server.serverPort()).arg(path));
    }

private:
    // Requests are split at the blank line alone, so they must have no body. One read may bring
    // half a request or several, hence the buffer kept per socket and the loop.
    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (qsizetype end = buffer.indexOf("\r\n\r\n"); end >= 0; end = buffer.indexOf("\r\n\r\n")) {
            // The blank line stays on, so the last header also ends in CRLF and can be matched as
            // a whole line.
            received << buffer.left(end + 4);
            buffer.remove(0, end + 4);
            const Script script = requests < scripts.size() ? scripts.at(requests) : Script{};
            ++requests;
            if (script.inPieces) {
                // As a child of the socket the timer dies with it, so no piece is written to a
                // deleted socket.
                auto *timer = new QTimer(socket);
                auto offset = std::make_shared<qsizetype>(0);
                connect(timer, &QTimer::timeout, socket, [socket, timer, script, offset] {
                    // okLength has 82 bytes, 71 of them headers: that makes twelve writes, the
                    // eleventh carrying the last header byte and six of the body, the twelfth only
                    // five bytes.
                    socket->write(script.reply.mid(*offset, 7));
                    *offset += 7;
                    if (*offset >= script.reply.size()) {
                        timer->stop();
                        if (script.closeAfter)
                            socket->disconnectFromHost();
                    }
                });
                timer->start(2);
            } else {
                socket->write(script.reply);
                if (script.closeAfter)
                    socket->disconnectFromHost();
            }
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace

Q_DECLARE_METATYPE(ScriptedServer::Script)
Q_DECLARE_METATYPE(HttpKeepAlive::Outcome)

namespace {

// The length must match the body, 11 bytes: a larger one would stall the client, a smaller one
// would leave bytes behind and stop reuse.
const QByteArray okLength = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\nhello world";

} // namespace

class TestHttpKeepAlive : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void framings_data();
    void framings();
    void connectionReuse_data();
    void connectionReuse();
    void failures_data();
    void failures();
    void closedBeforeReplyIsSentAgain();
    void requestEndsWithItsPool();
    void requestCarriesHeaders();

private:
    // Runs one request to its end. The pool comes from the owner, so calls with the same owner can
    // share a kept connection. A task without a value gives a default Reply.
    HttpKeepAlive::Reply get(ScriptedServer &server, QObject &owner, int idleMs = 10'000, QByteArray method = "GET")
    {
        auto outcome = runTask(HttpKeepAlive::of(&owner)->send(server.url(), method,
                                                               {{"Accept", "application/json"}}, idleMs, 20'000));
        return outcome.value.value_or(HttpKeepAlive::Reply{});
    }
};

void TestHttpKeepAlive::framings_data()
{
    QTest::addColumn<ScriptedServer::Script>("script");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("length") << ScriptedServer::Script{okLength} << QByteArray("GET") << 200 << QByteArray("hello world");
    QTest::newRow("length, in pieces") << ScriptedServer::Script{okLength, false, true} << QByteArray("GET") << 200
                                       << QByteArray("hello world");
    // Chunk sizes 5 and 6 make the 11 bytes of "hello world". The extension and the trailer must
    // stay out of the body, and the trailer must be read up to its blank line or it would stand in
    // front of the next reply. Pieces of seven bytes cut the first size line between its CR and
    // LF.
    QTest::newRow("chunks") << ScriptedServer::Script{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                      "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n",
                                                      false, true}
                            << QByteArray("GET") << 200 << QByteArray("hello world");
    QTest::newRow("interim reply first")
        << ScriptedServer::Script{"HTTP/1.1 100 Continue\r\n\r\n" + okLength} << QByteArray("GET") << 200
        << QByteArray("hello world");
    // With neither length nor chunks, only the close ends the body; without closeAfter this would
    // time out. A 404 is still Finished, since the outcome tells of the exchange, not of the
    // status.
    QTest::newRow("until close") << ScriptedServer::Script{"HTTP/1.1 404 Not Found\r\n\r\nnot here", true}
                                 << QByteArray("GET") << 404 << QByteArray("not here");
    QTest::newRow("no content") << ScriptedServer::Script{"HTTP/1.1 204 No Content\r\n\r\n"} << QByteArray("GET")
                                << 204 << QByteArray();
    // The length tells what a GET would bring; waiting for those 11 bytes would stall the request.
    QTest::newRow("head: a length but no body")
        << ScriptedServer::Script{"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n"} << QByteArray("HEAD") << 200
        << QByteArray();
}

void TestHttpKeepAlive::framings()
{
    QFETCH(ScriptedServer::Script, script);
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    ScriptedServer server;
    server.scripts = {script, {okLength}};
    QObject owner;
    const HttpKeepAlive::Reply reply = get(server, owner, 10'000, method);
    QCOMPARE(reply.outcome, KeepOutcome::Finished);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body, body);
    // The connection is left in order for whatever comes next.
    const HttpKeepAlive::Reply next = get(server, owner);
    QCOMPARE(next.outcome, KeepOutcome::Finished);
    QCOMPARE(next.body, QByteArray("hello world"));
}

// The expected count is the total after three requests: 1 when all share a connection, 2 when the
// first is given up and the other two share the next.
void TestHttpKeepAlive::connectionReuse_data()
{
    QTest::addColumn<ScriptedServer::Script>("first");
    QTest::addColumn<int>("connections");
    QTest::newRow("kept alive") << ScriptedServer::Script{okLength} << 1;
    QTest::newRow("the server says close")
        << ScriptedServer::Script{"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"} << 2;
    // HTTP/1.0 closes by default. The server leaves the connection open here, so it is the client
    // that must decline to reuse it.
    QTest::newRow("HTTP/1.0") << ScriptedServer::Script{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"} << 2;
    // Bytes after the reply (a body sent anyway, or a reply nobody asked for): not reused.
    QTest::newRow("bytes after the reply")
        << ScriptedServer::Script{"HTTP/1.1 204 No Content\r\nContent-Length: 4\r\n\r\nbody"} << 2;
    // Closed after the reply without a word: the next request goes on a new connection.
    QTest::newRow("let go while idle") << ScriptedServer::Script{okLength, true} << 2;
}

void TestHttpKeepAlive::connectionReuse()
{
    QFETCH(ScriptedServer::Script, first);
    QFETCH(int, connections);
    ScriptedServer server;
    server.scripts = {first, {okLength}, {okLength}};
    QObject owner;
    QCOMPARE(get(server, owner).outcome, KeepOutcome::Finished);
    QCOMPARE(get(server, owner).body, QByteArray("hello world"));
    QCOMPARE(get(server, owner).body, QByteArray("hello world"));
    QCOMPARE(server.connections, connections);
}

void TestHttpKeepAlive::failures_data()
{
    QTest::addColumn<ScriptedServer::Script>("script");
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<KeepOutcome>("outcome");
    QTest::addColumn<int>("networkError");

    // The same close that ends a body of unknown length is an error here, with 5 of 100 bytes
    // received.
    QTest::newRow("cut in the body")
        << ScriptedServer::Script{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", true} << 10'000
        << KeepOutcome::NetworkError << int(QNetworkReply::RemoteHostClosedError);
    // Chunk sizes are hexadecimal: 10 promises 16 bytes, and three arrive.
    QTest::newRow("cut in a chunk")
        << ScriptedServer::Script{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc", true} << 10'000
        << KeepOutcome::NetworkError << int(QNetworkReply::RemoteHostClosedError);
    QTest::newRow("not http") << ScriptedServer::Script{"SSH-2.0-OpenSSH\r\n\r\n", true} << 10'000
                              << KeepOutcome::NotHttp << 0;
    QTest::newRow("a bad length") << ScriptedServer::Script{"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n"}
                                  << 10'000 << KeepOutcome::NetworkError << int(QNetworkReply::ProtocolFailure);
    // The filler line is whole but the blank line never comes. ProtocolFailure, not TimedOut,
    // shows that the client gives up on size.
    QTest::newRow("headers without end")
        << ScriptedServer::Script{"HTTP/1.1 200 OK\r\n" + QByteArray("X-Filler: ").append(QByteArray(70'000, 'x')) + "\r\n"}
        << 10'000 << KeepOutcome::NetworkError << int(QNetworkReply::ProtocolFailure);
    // Without a line end, a limit checked on whole lines alone would never be reached; the
    // unfinished line has to count too.
    QTest::newRow("a line that never ends")
        << ScriptedServer::Script{"HTTP/1.1 200 OK\r\nX-Filler: " + QByteArray(200'000, 'x')} << 10'000
        << KeepOutcome::NetworkError << int(QNetworkReply::ProtocolFailure);
    // The two framings disagree: by length the body is "2" and a CR, by chunks it is "ok". A wrong
    // choice would leave bytes for the next reply, so the pair is refused.
    QTest::newRow("length and chunked")
        << ScriptedServer::Script{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n"
                                  "2\r\nok\r\n0\r\n\r\n"}
        << 10'000 << KeepOutcome::NetworkError << int(QNetworkReply::ProtocolFailure);
    QTest::newRow("stalls") << ScriptedServer::Script{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nstart"} << 300
                            << KeepOutcome::TimedOut << 0;
}

void TestHttpKeepAlive::failures()
{
    QFETCH(ScriptedServer::Script, script);
    QFETCH(int, idleMs);
    QFETCH(KeepOutcome, outcome);
    QFETCH(int, networkError);
    ScriptedServer server;
    // A request wrongly sent again would get okLength and end as Finished, so the outcome would
    // show it.
    server.scripts = {script, {okLength}};
    QObject owner;
    const HttpKeepAlive::Reply reply = get(server, owner, idleMs);
    QCOMPARE(reply.outcome, outcome);
    if (outcome == KeepOutcome::NetworkError)
        QCOMPARE(reply.networkError, networkError);
    QCOMPARE(server.requests, 1); // a reply that had begun is never asked again
    // Nothing of the failed exchange is reused.
    QCOMPARE(get(server, owner).body, QByteArray("hello world"));
    QCOMPARE(server.connections, 2);
}

void TestHttpKeepAlive::closedBeforeReplyIsSentAgain()
{
    // The kept connection is closed on the second request before a byte of its reply: the
    // request goes again on a new connection.
    ScriptedServer server;
    // Two calls to get() make three requests: the first two on one connection, the third, sent
    // again, on the next.
    server.scripts = {{okLength}, {QByteArray(), true}, {okLength}};
    QObject owner;
    QCOMPARE(get(server, owner).outcome, KeepOutcome::Finished);
    const HttpKeepAlive::Reply again = get(server, owner);
    QCOMPARE(again.outcome, KeepOutcome::Finished);
    QCOMPARE(again.body, QByteArray("hello world"));
    QCOMPARE(server.requests, 3);
    QCOMPARE(server.connections, 2);

    // A server that always closes at once: four sends, then the failure.
    ScriptedServer closing;
    // Six entries for four expected sends: a fifth would be closed and counted too, instead of
    // waiting on an open connection.
    closing.scripts = QList<ScriptedServer::Script>(6, {QByteArray(), true});
    const HttpKeepAlive::Reply failed = get(closing, owner);
    QCOMPARE(failed.outcome, KeepOutcome::NetworkError);
    QCOMPARE(failed.networkError, int(QNetworkReply::RemoteHostClosedError));
    QCOMPARE(closing.requests, 4);
}

namespace {
// The parameters live in the coroutine frame, so the url is taken by value, while what reply and
// done point to must outlive the task. done is set last: once it is true, the reply is filled in.
QCoro::Task<void> sendAndNote(HttpKeepAlive *pool, QUrl url, HttpKeepAlive::Reply *reply, bool *done)
{
    *reply = co_await pool->send(url, "GET", {}, 60'000, 60'000);
    *done = true;
}
} // namespace

void TestHttpKeepAlive::requestEndsWithItsPool()
{
    // A reply that never comes, and the client (the pool's owner) goes: the request ends at
    // once, as the manager's replies end with it, instead of waiting for a time-out that the
    // event loop may never run to.
    ScriptedServer server;
    server.scripts = {{QByteArray()}};
    auto *owner = new QObject;
    HttpKeepAlive::Reply reply;
    bool done = false;
    QCoro::Task<void> task = sendAndNote(HttpKeepAlive::of(owner), server.url(), &reply, &done);
    // The owner must go while the request is under way, so wait until the server has read it. The
    // 60-second limits lie far beyond this wait and cannot end the request first.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests, 1, 5000);
    QVERIFY(!done);
    delete owner;
    // No event loop runs after the delete, so the coroutine has to be resumed within the delete
    // itself.
    QVERIFY(done);
    QCOMPARE(reply.outcome, KeepOutcome::NetworkError);
    QCOMPARE(reply.networkError, int(QNetworkReply::OperationCanceledError));
}

void TestHttpKeepAlive::requestCarriesHeaders()
{
    ScriptedServer server;
    server.scripts = {{okLength}};
    QObject owner;
    QCOMPARE(get(server, owner).outcome, KeepOutcome::Finished);
    QCOMPARE(server.received.size(), 1);
    const QByteArray request = server.received.first();
    // The path must go out still percent-encoded, as url() wrote it.
    QVERIFY2(request.startsWith("GET /v1/disk/resources?path=disk%3A%2F HTTP/1.1\r\n"), request.constData());
    // The leading CRLF pins each match to the start of a header line. The port varies from run to
    // run, so this match stops before it.
    QVERIFY(request.contains("\r\nHost: 127.0.0.1:"));
    QVERIFY(request.contains("\r\nAccept: application/json\r\n"));
    QVERIFY(request.contains("\r\nConnection: keep-alive\r\n"));
}

QTEST_GUILESS_MAIN(TestHttpKeepAlive)
#include "tst_httpkeepalive.moc"
