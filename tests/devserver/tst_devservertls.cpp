// The stand-in over TLS, the throw-away certificates the tests make for it, the test proxy, and
// which replies the stand-in compresses.
#include "devserver.h"
#include "devserverprobe.h"
#include "testcertificates.h"
#include "testproxy.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslError>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Must stay above Auth, which is built from it: constants of one file are initialised in the order
// they are written.
const QString Token = u"test-token-tls-42"_s;
const QList<QPair<QByteArray, QByteArray>> Auth = {{"Authorization", "OAuth " + Token.toUtf8()}};

} // namespace

// The certificates and the scratch folder live as long as the test object, so all tests share
// them; each test starts a server of its own on the same "root" folder, and files written there
// remain for later tests.
class TestDevServerTls : public QObject
{
    Q_OBJECT

    TestCertificates m_certs;
    QTemporaryDir m_scratch;

    // Returns a server that is already started. The kind selects only the certificate; the private
    // key is the same for every kind.
    std::unique_ptr<DevServer> serve(TestCertificates::Kind kind, const QString &host = u"127.0.0.1"_s)
    {
        DevServer::Options options{m_scratch.filePath(u"root"_s), Token, host};
        options.tlsCertificate = m_certs.certificateFile(kind);
        options.tlsKey = m_certs.keyFile();
        auto server = std::make_unique<DevServer>(options);
        server->start();
        return server;
    }

private Q_SLOTS:
    void servesOverTlsWithTheValidCertificate()
    {
        const auto server = serve(TestCertificates::Kind::Valid);
        QCOMPARE(server->origin().scheme(), u"https"_s);
        QVERIFY(server->baseUrl().toString().startsWith(u"https://127.0.0.1:"_s));
        HttpProbe probe;
        // The probe accepts just the tests' own authority, so a reply without TLS errors shows
        // that the certificate chain was really checked against it.
        probe.trustOnly(m_certs.caFile());
        const ProbeReply reply = probe.send("GET", QUrl(server->baseUrl().toString() + u"/"_s), Auth);
        QCOMPARE(reply.sslErrors, QList<int>());
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.body.contains("total_space"));
        QCOMPARE(server->requestCount(u"GET /v1/disk/"_s), 1);
    }

    void badCertificatesAreRefused_data()
    {
        QTest::addColumn<TestCertificates::Kind>("kind");
        QTest::addColumn<QString>("host");
        // The QSslError code that must appear, or -1 where the connection has to succeed.
        QTest::addColumn<int>("expected");
        QTest::newRow("expired") << TestCertificates::Kind::Expired << u"127.0.0.1"_s
                                 << int(QSslError::CertificateExpired);
        QTest::newRow("untrusted") << TestCertificates::Kind::Untrusted << u"127.0.0.1"_s
                                   << int(QSslError::UnableToGetLocalIssuerCertificate);
        QTest::newRow("wrong name") << TestCertificates::Kind::WrongName << u"127.0.0.1"_s
                                    << int(QSslError::HostNameMismatch);
        // The counterpart of "wrong name": the valid certificate has to cover localhost as well as
        // 127.0.0.1.
        QTest::newRow("valid for localhost") << TestCertificates::Kind::Valid << u"localhost"_s << -1;
    }

    void badCertificatesAreRefused()
    {
        QFETCH(TestCertificates::Kind, kind);
        QFETCH(QString, host);
        QFETCH(int, expected);
        const auto server = serve(kind);
        HttpProbe probe;
        probe.trustOnly(m_certs.caFile());
        QUrl url = server->baseUrl();
        // Only the name the client asks for changes; the port still leads to the same server.
        url.setHost(host);
        const ProbeReply reply = probe.send("GET", QUrl(url.toString() + u"/"_s), Auth);
        if (expected < 0) {
            QCOMPARE(reply.sslErrors, QList<int>());
            QCOMPARE(reply.status, 200);
            return;
        }
        // One bad certificate can raise several errors at once, so the expected one need only be
        // among them.
        QVERIFY2(reply.sslErrors.contains(expected), qPrintable(QString::number(reply.sslErrors.value(0))));
        // Status 0 and an empty request count together show that the connection ended in the
        // handshake, before the request with its token reached the server.
        QCOMPARE(reply.status, 0);
        QCOMPARE(server->requestCount(u"GET /v1/disk/"_s), 0);
    }

    void jsonIsCompressedWhenAskedAndFilesNever_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QByteArray>("accept");
        // The Content-Encoding expected for the folder listing; empty means that the header is
        // absent.
        QTest::addColumn<QByteArray>("listingEncoding");
        // Read only by the rows without TLS, since serve() takes no such option.
        QTest::addColumn<bool>("compress");
        QTest::newRow("plain, gzip") << false << QByteArray("gzip") << QByteArray("gzip") << true;
        // br wins although the client names it last.
        QTest::newRow("plain, br and gzip") << false << QByteArray("deflate, gzip, br") << QByteArray("br") << true;
        QTest::newRow("plain, identity") << false << QByteArray("identity") << QByteArray() << true;
        QTest::newRow("tls, gzip") << true << QByteArray("gzip") << QByteArray("gzip") << true;
        QTest::newRow("compression off") << false << QByteArray("gzip, br") << QByteArray() << false;
    }

    void jsonIsCompressedWhenAskedAndFilesNever()
    {
        QFETCH(bool, tls);
        QFETCH(QByteArray, accept);
        QFETCH(QByteArray, listingEncoding);
        QFETCH(bool, compress);
        std::unique_ptr<DevServer> server;
        if (tls) {
            server = serve(TestCertificates::Kind::Valid);
        } else {
            // Built by hand because serve() always sets a certificate.
            DevServer::Options options{m_scratch.filePath(u"root"_s), Token};
            options.compressJson = compress;
            server = std::make_unique<DevServer>(options);
            server->start();
        }
        // A text file of JSON, so that only its route keeps it from being compressed.
        QByteArray json = "{\"items\": [";
        // 2000 entries of 17 bytes, with 11 bytes before and 4 after, make 34015 bytes of very
        // repetitive text. The closing {} follows the last comma and keeps the JSON valid.
        for (int i = 0; i < 2000; ++i)
            json += "{\"name\": \"file\"},";
        json += "{}]}";
        QFile file(QDir(server->root()).filePath(u"data.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(json);
        // Closing flushes the data, so the server finds the whole file when it is requested below.
        file.close();

        HttpProbe probe;
        probe.trustOnly(m_certs.caFile());
        // (Qt's manager decodes a reply only when it chose the encodings itself.)
        QList<QPair<QByteArray, QByteArray>> headers = Auth;
        headers.append({"Accept-Encoding", accept});
        const ProbeReply listing =
            probe.send("GET", QUrl(server->baseUrl().toString() + u"/resources?path=disk%3A%2F&limit=500"_s), headers);
        QCOMPARE(listing.status, 200);
        QCOMPARE(listing.header("Content-Encoding"), listingEncoding);
        const auto recorded = server->requests(u"GET /v1/disk/resources"_s);
        QCOMPARE(recorded.size(), 1);
        // The server's own record has to agree with the header the client received.
        QCOMPARE(recorded.first().contentEncoding, listingEncoding);

        // Asks for no encoding, because the body is picked apart as plain text in the next step.
        const ProbeReply href = probe.send(
            "GET", QUrl(server->baseUrl().toString() + u"/resources/download?path=disk%3A%2Fdata.json"_s),
            Auth + QList<QPair<QByteArray, QByteArray>>{{"Accept-Encoding", "identity"}});
        QCOMPARE(href.status, 200);
        // Takes the second quoted string of the reply. Split at the quotes, {"href":"X"} gives {,
        // href, : and X, and X has index 3.
        const QUrl address(QString::fromUtf8(href.body).section(u'"', 3, 3));
        QVERIFY(address.isValid());
        // Sends the row's Accept-Encoding again, so a plain body here is due to the route and not
        // to the request.
        const ProbeReply download = probe.send("GET", address, headers);
        QCOMPARE(download.status, 200);
        QCOMPARE(download.header("Content-Encoding"), QByteArray());
        QCOMPARE(download.body, json);
        const auto served = server->requests(u"GET /transfer/download/*"_s);
        QCOMPARE(served.size(), 1);
        QCOMPARE(served.first().contentEncoding, QByteArray());
    }

    void cutRequestsFailOverTls()
    {
        // Over TLS the head of the cut reply goes through the TLS stream too.
        const auto server = serve(TestCertificates::Kind::Valid);
        DevServer::Fault cut;
        cut.dropConnection = true;
        server->addFault(u"GET /v1/disk/"_s, cut);
        HttpProbe probe;
        probe.trustOnly(m_certs.caFile());
        const ProbeReply reply = probe.send("GET", QUrl(server->baseUrl().toString() + u"/"_s), Auth);
        QCOMPARE(reply.sslErrors, QList<int>());
        QCOMPARE(reply.status, 200); // the head of a body that never comes, readable over TLS
        QCOMPARE(reply.networkError, int(QNetworkReply::RemoteHostClosedError));
        // Exactly one request also shows that the client did not quietly repeat the cut one.
        QCOMPARE(server->requestCount(u"GET /v1/disk/"_s), 1);
        // The server has to go on answering after it has dropped a connection.
        const ProbeReply again = probe.send("GET", QUrl(server->baseUrl().toString() + u"/"_s), Auth);
        QCOMPARE(again.status, 200);
    }

    void unusableCertificateFilesAreRefused()
    {
        DevServer::Options options{m_scratch.filePath(u"root"_s), Token};
        // The key is good and only the certificate is missing. The constructor stands outside the
        // check below, so the exception has to come from start().
        options.tlsCertificate = m_scratch.filePath(u"missing.pem"_s);
        options.tlsKey = m_certs.keyFile();
        DevServer server(options);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, server.start());
    }

    void proxyTunnelsAndForwards_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<int>("kind");
        // The client asks the proxy for a CONNECT tunnel for https, while a plain http request is
        // handed to the proxy to pass on.
        QTest::newRow("https through CONNECT") << true << int(TestProxy::Kind::Tunnel);
        QTest::newRow("http forwarded") << false << int(TestProxy::Kind::Forwarded);
    }

    void proxyTunnelsAndForwards()
    {
        QFETCH(bool, tls);
        QFETCH(int, kind);
        std::unique_ptr<DevServer> server;
        if (tls) {
            server = serve(TestCertificates::Kind::Valid);
        } else {
            server = std::make_unique<DevServer>(DevServer::Options{m_scratch.filePath(u"root"_s), Token});
            server->start();
        }
        TestProxy proxy("ann", "s3cret");
        proxy.start();
        HttpProbe probe;
        probe.trustOnly(m_certs.caFile());
        probe.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, proxy.port(), u"ann"_s, u"s3cret"_s));
        for (int i = 0; i < 3; ++i) {
            const ProbeReply reply = probe.send("GET", QUrl(server->baseUrl().toString() + u"/"_s), Auth);
            QCOMPARE(reply.status, 200);
        }
        // A tunnel can be kept open and carry several requests, so only one is required; plain
        // requests are counted one by one and must be exactly three.
        QVERIFY(proxy.count(TestProxy::Kind(kind)) >= 1);
        if (!tls)
            QCOMPARE(proxy.count(TestProxy::Kind::Forwarded), 3);
        const auto recorded = server->requests(u"GET /v1/disk/"_s);
        QCOMPARE(recorded.size(), 3);
        // The port each request came from is one the proxy opened towards the server, which proves
        // that none of them went directly.
        for (const auto &r : recorded)
            QVERIFY(proxy.upstreamPorts().contains(r.remotePort));
        // The server's port appears in the target in either mode, as host and port for CONNECT or
        // within the full URL for a forwarded request.
        QVERIFY(proxy.log().first().target.contains(QByteArray::number(server->origin().port())));
    }

    void proxyRefusesWrongCredentials()
    {
        auto server = std::make_unique<DevServer>(DevServer::Options{m_scratch.filePath(u"root"_s), Token});
        server->start();
        TestProxy proxy("ann", "s3cret");
        proxy.start();
        HttpProbe probe;
        probe.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, proxy.port(), u"ann"_s, u"wrong"_s));
        const ProbeReply reply = probe.send("GET", QUrl(server->baseUrl().toString() + u"/"_s), Auth, {}, 3000);
        // The exact status is left open; the refusal in the proxy's count and the untouched server
        // carry the proof.
        QVERIFY(reply.status != 200);
        QVERIFY(proxy.count(TestProxy::Kind::Refused) >= 1);
        QCOMPARE(server->requestCount(u"GET /v1/disk/"_s), 0);
    }

    void socksProxyConnects()
    {
        const auto server = serve(TestCertificates::Kind::Valid);
        TestProxy proxy("ann", "s3cret");
        proxy.start();
        HttpProbe probe;
        probe.trustOnly(m_certs.caFile());
        probe.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, u"127.0.0.1"_s, proxy.port(), u"ann"_s, u"s3cret"_s));
        const ProbeReply reply = probe.send("GET", QUrl(server->baseUrl().toString() + u"/"_s), Auth);
        QCOMPARE(reply.status, 200);
        // Checked before the ports are compared, so a client that bypassed the proxy fails here.
        QCOMPARE(proxy.count(TestProxy::Kind::Socks), 1);
        // value(0) yields a default record when nothing was recorded, where first() would not be
        // allowed on the empty list.
        QCOMPARE(server->requests(u"GET /v1/disk/"_s).value(0).remotePort, *proxy.upstreamPorts().begin());
    }
};

QTEST_GUILESS_MAIN(TestDevServerTls)
#include "tst_devservertls.moc"
