// The stand-in server as other programs see it: its port, the drop that sends no reply byte,
// and the executable's token file and HTTP test controls.
#include "devserver.h"
#include "devserverprobe.h"
#include "serveddisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The in-process server and the token file of httpControls both use this value. It differs from
// the token in tokenFile's data, so there it serves as the wrong token that must get 401.
const QString Token = u"controls-token-0123456789"_s;

QByteArray auth(const QString &token = Token)
{
    return "OAuth " + token.toUtf8();
}

// toPercentEncoding also escapes ':' and '/', so "disk:/a.txt" goes into the query as
// "disk%3A%2Fa.txt", and Cyrillic names go as the escapes of their UTF-8 bytes.
QByteArray enc(const QString &text)
{
    return text.toUtf8().toPercentEncoding();
}

// A body that is not JSON, or not a JSON object, gives an empty object. Lookups in it then return
// defaults and the caller's comparison fails instead of crashing.
QJsonObject object(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// Sends raw bytes on a fresh connection and returns everything the server sent back before
// it closed the connection (bounded by timeoutMs).
QByteArray exchange(quint16 port, const QByteArray &request, int timeoutMs = 5000)
{
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, port);
    // The two bracketed texts keep a failed exchange apart from a silent drop. Callers that expect
    // a drop compare with an empty array, so no connection, or one left open, must not come back
    // empty.
    if (!socket.waitForConnected(timeoutMs))
        return "(no connection)";
    socket.write(request);
    socket.waitForBytesWritten(timeoutMs);
    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    // The wait is cut into slices of 100 ms so that both the connection state and the overall
    // limit are looked at again, even when no data comes.
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs) {
        socket.waitForReadyRead(100);
        received += socket.readAll();
    }
    // If the server had closed the connection before the loop was entered, the loop body did not
    // run and the reply is still in the socket's buffer.
    received += socket.readAll();
    if (socket.state() == QAbstractSocket::ConnectedState)
        received += "(still open)";
    return received;
}

// "Connection: close" lets exchange() end when the reply is complete, since it reads until the
// server closes. Content-Length is sent for an empty body too, as 0, so the end of the request is
// explicit.
QByteArray requestText(const QByteArray &method, const QByteArray &target, const QByteArray &body,
                       bool withAuth)
{
    QByteArray text = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (withAuth)
        text += "Authorization: " + auth() + "\r\n";
    text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return text;
}

// The path is relative to the folder of the test binary, so it depends on the layout of the build
// tree. Tests that need the program check that this file exists and skip themselves if it doesn't.
QString executable()
{
    return QCoreApplication::applicationDirPath() + u"/../tools/devserver/nimbrel-devserver"_s;
}

// A nimbrel-devserver process, stopped when destroyed.
struct ServerProcess {
    QProcess process;
    QUrl base; // the printed API base address

    // Returns true once the program has printed a usable address. It returns false if the program
    // can't be launched, or if it exits or stays silent for 10 seconds; tokenFile relies on the
    // exit case to recognise a refused token file.
    bool start(const QStringList &arguments)
    {
        process.start(executable(), arguments);
        if (!process.waitForStarted(5000))
            return false;
        QByteArray line;
        QElapsedTimer timer;
        timer.start();
        // Output may arrive in pieces, so it is gathered until a line end shows that the address
        // is complete. The state check ends the wait early when the program quits with an error.
        while (!line.contains('\n') && timer.elapsed() < 10000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            line += process.readAllStandardOutput();
        }
        // With no output the line is empty, and the URL made from it fails the check below.
        base = QUrl(QString::fromUtf8(line.trimmed()));
        return base.isValid() && !base.isEmpty();
    }
    // Asks the process to end, and kills it only if it is still there after 5 seconds. The last
    // wait lets a killed process finish before the QProcess member is destroyed. As tests hold
    // this object as a local, the process is gone before cleanup() releases the temporary folder
    // it works in.
    ~ServerProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace

class TestDevServerControls : public QObject
{
    Q_OBJECT

private:
    // Owns both the server and the temporary folder. The two raw pointers below only point into
    // it, so they are valid from init() until cleanup() and must not be deleted or kept longer.
    std::unique_ptr<ServedDisk> m_disk;
    DevServer *m_server = nullptr;
    QTemporaryDir *m_dir = nullptr;

    QString rootPath() const { return m_disk->root(); }
    // Returns an empty path if the file can't be opened. The QFile is closed when it goes out of
    // scope, so the content is on disk before a caller starts the program that reads it.
    QString writeTokenFile(const QByteArray &content)
    {
        const QString path = m_dir->path() + u"/token"_s;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(content);
        return path;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row. Every row
    // therefore starts with a new server without faults or recorded requests, which is why
    // dropWithoutReply can expect a request count of exactly 1.
    void init()
    {
        m_disk = std::make_unique<ServedDisk>(Token);
        QVERIFY(m_disk->isValid());
        m_server = m_disk->server.get();
        m_dir = &m_disk->dir;
        QVERIFY(m_disk->write(u"a.txt"_s, "hello"));
    }

    void cleanup()
    {
        m_disk.reset();
    }

    // A second server on a port that is taken does not start: the port is not shared.
    void takenPortIsRefused()
    {
        // The second server gets a root folder of its own, so the port is the only thing the two
        // compete for.
        DevServer::Options options{m_dir->path() + u"/other"_s, Token};
        options.port = m_server->origin().port();
        DevServer second(options);
        // If start() doesn't throw, the message stays empty and the check after the block fails.
        QString message;
        try {
            second.start();
        } catch (const std::runtime_error &e) {
            message = QString::fromUtf8(e.what());
        }
        QVERIFY2(message.contains(u"already listening"_s), qPrintable(message));
        QVERIFY(message.contains(QString::number(options.port)));

        // The in-process half has already been checked here; only the part that needs the program
        // is skipped.
        if (!QFile::exists(executable()))
            QSKIP("nimbrel-devserver is not built");
        QProcess process;
        process.start(executable(), {u"--root"_s, options.root, u"--token"_s, Token, u"--port"_s,
                                     QString::number(options.port)});
        // A program that wrongly started serving would still be running after 10 seconds, and this
        // would fail.
        QVERIFY(process.waitForFinished(10000));
        // The exit code for a taken port is 1, while tokenFile expects 2 for a bad token file, so
        // a script can tell the two apart.
        QCOMPARE(process.exitCode(), 1);
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(err.contains("already listening") && err.contains(QByteArray::number(options.port)),
                 err.constData());
        QVERIFY(process.readAllStandardOutput().isEmpty()); // no address a script could take
    }

    // The request is read whole and (when asked) carried out; the client gets not one byte.
    void dropWithoutReply_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("work");
        QTest::addColumn<QString>("created"); // file that exists afterwards only when worked
        const QByteArray copy = "/v1/disk/resources/copy?from=" + enc(u"disk:/a.txt"_s) + "&path=" + enc(u"disk:/b.txt"_s);
        // This row and the next send the same request. Only the work flag differs, so b.txt must
        // be absent after the first and present after the second.
        QTest::newRow("copy, dropped before the work") << QByteArray("POST") << copy << false << u"b.txt"_s;
        QTest::newRow("copy, work then drop") << QByteArray("POST") << copy << true << u"b.txt"_s;
        const QByteArray folder = "/v1/disk/resources?path=" + enc(u"disk:/Новая"_s);
        QTest::newRow("folder, work then drop") << QByteArray("PUT") << folder << true << u"Новая"_s;
        // A delete creates no file under its own path, but without "permanently" it moves the file
        // to the trash. The trash entry is thus the "created" file, and one existence check fits
        // all rows.
        QTest::newRow("delete, work then drop") << QByteArray("DELETE") << QByteArray("/v1/disk/resources?path=a.txt")
                                                << true << u".nimbrel-devserver/trash/a.txt"_s;
    }

    void dropWithoutReply()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(bool, work);
        QFETCH(QString, created);
        DevServer::Fault fault;
        fault.dropWithoutReply = true;
        fault.workBeforeDrop = work;
        // Faults and request records are keyed by method and path without the query, for example
        // "POST /v1/disk/resources/copy". Each row's target has a '?', which this cut depends on.
        const QString route = QString::fromLatin1(method) + u' ' + QString::fromUtf8(target.left(target.indexOf('?')));
        m_server->addFault(route, fault);
        const QByteArray received = exchange(m_server->origin().port(), requestText(method, target, {}, true));
        QCOMPARE(received, QByteArray());
        // The check works both ways: the file must exist if the work was asked for, and must not
        // exist if the request was dropped first.
        QCOMPARE(QFileInfo::exists(rootPath() + u'/' + created), work);
        QCOMPARE(m_server->requestCount(route), 1);
        // A request that got no reply is still recorded, with status 0 in place of an HTTP status.
        QCOMPARE(m_server->requests(route).constLast().status, 0);
        // One fault, one drop: the same request is served next time.
        const QByteArray again = exchange(m_server->origin().port(), requestText(method, target, {}, true));
        // Only the start of the status line is checked, because the status itself may depend on
        // what the first request has already changed.
        QVERIFY2(again.startsWith("HTTP/1.1 "), again.constData());
    }

    // An upload with the silent drop: the body is read to its end; kept only after the work.
    void uploadDropWithoutReply_data()
    {
        QTest::addColumn<bool>("work");
        QTest::newRow("dropped") << false;
        QTest::newRow("stored, then dropped") << true;
    }

    void uploadDropWithoutReply()
    {
        QFETCH(bool, work);
        HttpProbe http;
        // An upload takes two steps: an authorized GET returns an address in "href", and the body
        // is then sent there with PUT.
        const ProbeReply address = http.send("GET", QUrl::fromEncoded(m_server->baseUrl().toEncoded()
                                                                     + "/resources/upload?path=" + enc(u"disk:/up.bin"_s)),
                                             {{"Authorization", auth()}});
        QCOMPARE(address.status, 200);
        const QUrl href(object(address.body).value(u"href"_s).toString());
        DevServer::Fault fault;
        fault.dropWithoutReply = true;
        fault.workBeforeDrop = work;
        // The end of the upload path is chosen by the server, so the route ends in a wildcard. The
        // fault is added after the GET, which must succeed to give the address.
        m_server->addFault(u"PUT /transfer/upload/*"_s, fault);
        // At 300,000 bytes the body can't fit into one TCP segment, so the server has to put it
        // together from several.
        const QByteArray body(300'000, 'u');
        // Only the path of the address goes into the request line, as exchange() makes the
        // connection itself. No Authorization header is sent: the upload address works without the
        // token.
        QCOMPARE(exchange(m_server->origin().port(), requestText("PUT", href.path(QUrl::FullyEncoded).toLatin1(), body, false)),
                 QByteArray());
        QFile stored(rootPath() + u"/up.bin"_s);
        QCOMPARE(stored.exists(), work);
        if (work) {
            QVERIFY(stored.open(QIODevice::ReadOnly));
            QCOMPARE(stored.readAll(), body);
        }
    }

    void tokenFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");
        // One token with a line ending, LF or CR LF, is accepted, and so are blank lines after it.
        // A file with no token, a second line with text, or a space inside the token is refused.
        QTest::newRow("line") << QByteArray("file-token-42\n") << true;
        QTest::newRow("no line end, blank lines after") << QByteArray("file-token-42\r\n\n") << true;
        QTest::newRow("empty") << QByteArray("\n") << false;
        QTest::newRow("two lines") << QByteArray("file-token-42\nmore\n") << false;
        QTest::newRow("inner space") << QByteArray("file token\n") << false;
    }

    void tokenFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        if (!QFile::exists(executable()))
            QSKIP("nimbrel-devserver is not built");
        const QString file = writeTokenFile(content);
        ServerProcess server;
        const bool started = server.start({u"--root"_s, m_dir->path() + u"/exe"_s, u"--token-file"_s, file});
        QCOMPARE(started, accepted);
        if (!accepted) {
            // waitForFinished() returns false for a process that has already ended, so the state
            // is looked at first.
            QVERIFY(server.process.state() == QProcess::NotRunning || server.process.waitForFinished(5000));
            QCOMPARE(server.process.exitCode(), 2);
            QVERIFY(server.process.readAllStandardError().contains("--token-file"));
            return;
        }
        HttpProbe http;
        // The token from the file is accepted and the suite's own token is refused, which shows
        // that the program uses the file's content.
        QCOMPARE(http.send("GET", server.base, {{"Authorization", auth(u"file-token-42"_s)}}).status, 200);
        QCOMPARE(http.send("GET", server.base, {{"Authorization", auth()}}).status, 401);
        // The token never shows on the command line, so no other user sees it in ps.
        QVERIFY(!server.process.arguments().join(u' ').contains(u"file-token-42"_s));
    }

    // The executable's HTTP controls drive the same faults and records a test has in-process.
    void httpControls()
    {
        if (!QFile::exists(executable()))
            QSKIP("nimbrel-devserver is not built");
        const QString file = writeTokenFile(Token.toUtf8() + '\n');
        ServerProcess server;
        QVERIFY(server.start({u"--root"_s, m_dir->path() + u"/exe"_s, u"--token-file"_s, file, u"--test-controls"_s}));
        // Removing the path leaves scheme, host and port, so the lambdas below can append full
        // paths such as "/control/faults" or "/v1/disk/".
        const QByteArray origin = server.base.adjusted(QUrl::RemovePath).toEncoded();
        HttpProbe http;
        const auto control = [&](const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
                                 const QByteArray &authorization = auth()) {
            return http.send(method, QUrl::fromEncoded(origin + target),
                             {{"Authorization", authorization}, {"Content-Type", "application/json"}}, body);
        };
        const auto disk = [&](const QByteArray &target) {
            return http.send("GET", QUrl::fromEncoded(origin + "/v1/disk" + target), {{"Authorization", auth()}});
        };

        QCOMPARE(control("DELETE", "/control/faults", {}, auth(u"wrong"_s)).status, 401);
        QCOMPARE(control("DELETE", "/control/faults", {}, {}).status, 401);
        // Four bodies that must be refused: a misspelt key, a number given as a string, a route
        // without a method, and an array instead of an object. The exact sequence of replies
        // further down would also show a fault left behind by one of them.
        QCOMPARE(control("POST", "/control/faults", "{\"route\":\"GET /v1/disk/\",\"stauts\":500}").status, 400);
        QCOMPARE(control("POST", "/control/faults", "{\"route\":\"GET /v1/disk/\",\"status\":\"500\"}").status, 400);
        QCOMPARE(control("POST", "/control/faults", "{\"route\":\"/v1/disk/\",\"status\":500}").status, 400);
        QCOMPARE(control("POST", "/control/faults", "[]").status, 400);

        // With "times" set to 2, the first two matching requests get 503 and the third is served
        // normally with 200.
        QCOMPARE(control("POST", "/control/faults",
                         QJsonDocument(QJsonObject{{u"route"_s, u"GET /v1/disk/"_s},
                                                   {u"times"_s, 2},
                                                   {u"status"_s, 503},
                                                   {u"body"_s, u"{\"error\":\"Busy\"}"_s},
                                                   {u"headers"_s, QJsonObject{{u"Retry-After"_s, u"1"_s}}}})
                             .toJson())
                     .status,
                 204);
        const ProbeReply busy = disk("/");
        QCOMPARE(busy.status, 503);
        QCOMPARE(busy.body, QByteArray("{\"error\":\"Busy\"}"));
        QCOMPARE(busy.header("Retry-After"), QByteArray("1"));
        QCOMPARE(disk("/").status, 503);
        QCOMPARE(disk("/").status, 200);

        // This route also matches the copy request sent later, so the faults are cleared before
        // the drop is tested.
        QCOMPARE(control("POST", "/control/faults", "{\"route\":\"* /v1/disk/*\",\"times\":-1,\"delayMs\":50}").status, 204);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(disk("/resources?path=%2F").status, 200);
        // The limit is 5 ms below the delay, so small timer differences don't fail the test.
        QVERIFY(timer.elapsed() >= 45);
        QCOMPARE(control("DELETE", "/control/faults").status, 204);

        QCOMPARE(control("POST", "/control/faults", "{\"route\":\"POST /v1/disk/resources/copy\",\"dropWithoutReply\":true}").status, 204);
        // The paths a and b need not exist: the fault doesn't ask for the work, so the request is
        // dropped before any copying.
        QCOMPARE(exchange(server.base.port(), requestText("POST", "/v1/disk/resources/copy?from=a&path=b", {}, true)),
                 QByteArray());

        // Counts of the disk routes only: the control requests are not recorded.
        const QJsonObject counted = object(control("GET", "/control/requests?route=" + enc(u"GET /v1/disk/"_s)).body);
        // The three are the requests for "/" that got 503, 503 and 200. The folder listing has
        // another path and isn't counted here.
        QCOMPARE(counted.value(u"count"_s).toInteger(), 3);
        const QJsonArray statuses = counted.value(u"requests"_s).toArray();
        QCOMPARE(statuses.size(), 3);
        QCOMPARE(statuses.at(0).toObject().value(u"status"_s).toInt(), 503);
        QCOMPARE(statuses.at(2).toObject().value(u"status"_s).toInt(), 200);
        const QJsonObject all = object(control("GET", "/control/requests").body);
        // Three requests for "/", one listing and one dropped copy make 5. A new disk request
        // added above changes this number.
        QCOMPARE(all.value(u"count"_s).toInteger(), 5);
        // Records are in order of arrival, so the last one is the dropped copy.
        const QJsonObject dropped = all.value(u"requests"_s).toArray().last().toObject();
        QCOMPARE(dropped.value(u"path"_s).toString(), u"/v1/disk/resources/copy"_s);
        QCOMPARE(dropped.value(u"query"_s).toString(), u"from=a&path=b"_s);
        QCOMPARE(dropped.value(u"status"_s).toInt(), 0);
        QVERIFY(!all.contains(u"headers"_s) && !control("GET", "/control/requests").body.contains(Token.toUtf8()));
        QCOMPARE(control("DELETE", "/control/requests").status, 204);
        QCOMPARE(object(control("GET", "/control/requests").body).value(u"count"_s).toInteger(), 0);

        QCOMPARE(control("PUT", "/control/quota?total=1000").status, 204);
        QCOMPARE(object(disk("/").body).value(u"total_space"_s).toInteger(), 1000);
    }

    // Without --test-controls there is no control route.
    void noControlsByDefault()
    {
        HttpProbe http;
        const QUrl faults = QUrl::fromEncoded(m_server->origin().toEncoded() + "/control/faults");
        // Under an unknown path a POST gets 405 and a GET gets 404, so the two expected codes
        // differ on purpose.
        QCOMPARE(http.send("POST", faults, {{"Authorization", auth()}}, "{\"route\":\"GET /v1/disk/\",\"status\":500}").status, 405);
        QCOMPARE(http.send("GET", QUrl::fromEncoded(m_server->origin().toEncoded() + "/control/requests"),
                           {{"Authorization", auth()}})
                     .status,
                 404);
        // The same header is accepted on the API address, so the refusals above come from the
        // route and not from the token.
        QCOMPARE(http.send("GET", m_server->baseUrl(), {{"Authorization", auth()}}).status, 200);
    }
};

QTEST_GUILESS_MAIN(TestDevServerControls)
#include "tst_devservercontrols.moc"
