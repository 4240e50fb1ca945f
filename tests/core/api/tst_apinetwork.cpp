// How the client reaches the stand-in: every request of a run through the proxy it is given
// (manual HTTP or SOCKS5, or the one of the environment), compressed API replies (not the short transfer addresses) and files
// moved exactly as stored, a refused certificate named by its reason, transfers held to their
// rate limits, and a host whose first addresses never answer reached through the next one.

#include "apifixture.h"
#include "testcertificates.h"
#include "testproxy.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;
using Kind = DiskAPIError::Kind;

namespace {

// An ApiFixture over TLS or plain HTTP, whatever the run's switch says.
struct NetworkFixture {
    // Members are destroyed in reverse order of declaration: first the client reference, then the
    // server, then the scratch directory and the certificates. The server is therefore gone before
    // the directory it serves is deleted, and this order has to survive any rearrangement.
    TestCertificates certs;
    QTemporaryDir scratch;
    std::unique_ptr<DevServer> server;
    std::shared_ptr<DiskAPIClient> client;

    // The certificate kind matters only when tls is true. With plain HTTP the options keep no
    // certificate or key, and the kind is ignored.
    NetworkFixture(bool tls, TestCertificates::Kind kind = TestCertificates::Kind::Valid)
    {
        // The served root is a subdirectory of the scratch directory. Files a test puts directly
        // into scratch, such as download targets, lie beside the root, so they neither show up in
        // a listing nor overwrite a stored file of the same name.
        DevServer::Options options{scratch.filePath(u"root"_s), ApiFixture::Token};
        if (tls) {
            options.tlsCertificate = certs.certificateFile(kind);
            options.tlsKey = certs.keyFile();
        }
        server = std::make_unique<DevServer>(options);
        server->start();
        // The client is built from the origin of the started server, so this line has to stay
        // after start(). The settings follow at once, because over TLS the client must know the
        // test authority before its first request.
        client = std::make_shared<DiskAPIClient>(ApiFixture::Token, ServiceConfig::forOrigin(server->origin()));
        client->setNetworkSettings(settings());
    }
    // Gives a new value on each call. A test changes its copy and must hand it back through
    // setNetworkSettings(), or the change has no effect. The proxy mode is none, so that a proxy
    // set on the developer's machine cannot redirect a test that does not ask for one.
    NetworkSettings settings() const
    {
        NetworkSettings value;
        value.proxyMode = NetworkSettings::ProxyMode::none;
        value.caFile = certs.caFile();
        return value;
    }
    // Puts the file straight on disk, without a request, so the server's record of requests stays
    // free of setup traffic. QFile creates no parent directories, so a relative path with a folder
    // in it needs that folder to exist. A short write ends the whole run, as does a failed open.
    void writeFile(const QString &relative, const QByteArray &contents) const
    {
        QFile file(QDir(server->root()).filePath(relative));
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            qFatal("cannot write the fixture file");
    }
};

// One small run of everything the client does: reads, a change, both transfers, a link.
// Returns what failed, or an empty text.
QString runOfEverything(NetworkFixture &f)
{
    // The steps depend on each other. The download needs this file on the server, the upload sends
    // the downloaded copy into the directory made before it, and publishing needs the uploaded
    // file. A braced list is evaluated from left to right, which guarantees that order.
    f.writeFile(u"a.txt"_s, "alpha");
    const QString local = f.scratch.filePath(u"a-local.txt"_s);
    const QString outcomes[] = {
        runTask(f.client->diskInfo()).errorText(),
        runTask(f.client->listDirectory(u"/"_s)).errorText(),
        runTask(f.client->createDirectory(u"/made"_s)).errorText(),
        runTask(f.client->downloadFile(u"/a.txt"_s, local)).errorText(),
        runTask(f.client->uploadFile(local, u"/made/b.txt"_s, true)).errorText(),
        runTask(f.client->publish(u"/made/b.txt"_s, ShareAccessSettings{})).errorText(),
    };
    // All six steps have run by now, even if an early one failed. The first failure is the one to
    // report, since later ones may merely follow from it.
    for (const QString &failure : outcomes) {
        if (!failure.isEmpty())
            return failure;
    }
    return {};
}

// Restores an environment variable when the test ends.
struct EnvironmentValue {
    // A copy of the name, so that the destructor does not depend on how long the caller's pointer
    // stays valid.
    QByteArray name;
    QByteArray old;
    // Needed beside the old value, because qgetenv() returns an empty array both for an unset
    // variable and for one set to nothing. Without it, an unset variable would come back as an
    // empty one.
    bool had;
    EnvironmentValue(const char *variable, const QByteArray &value)
        : name(variable)
        , old(qgetenv(variable))
        , had(qEnvironmentVariableIsSet(variable))
    {
        // The initialisers have already saved the old state when this runs. Setting the variable
        // any earlier would save the test's own value as the old one.
        qputenv(variable, value);
    }
    ~EnvironmentValue()
    {
        if (had)
            qputenv(name.constData(), old);
        else
            qunsetenv(name.constData());
    }
};

} // namespace

class TestApiNetwork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls the function ending in _data first and then runs the test of the same name
    // once per row. The rows mix both schemes with both proxy types, with and without a login.
    void everyRequestGoesThroughTheManualProxy_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<NetworkSettings::ProxyType>("type");
        QTest::addColumn<bool>("login");
        QTest::newRow("https via http proxy") << true << NetworkSettings::ProxyType::http << false;
        QTest::newRow("https via http proxy with login") << true << NetworkSettings::ProxyType::http << true;
        QTest::newRow("http via http proxy") << false << NetworkSettings::ProxyType::http << true;
        QTest::newRow("https via socks5 with login") << true << NetworkSettings::ProxyType::socks5 << true;
        QTest::newRow("http via socks5") << false << NetworkSettings::ProxyType::socks5 << false;
    }

    void everyRequestGoesThroughTheManualProxy()
    {
        QFETCH(bool, tls);
        QFETCH(NetworkSettings::ProxyType, type);
        QFETCH(bool, login);
        NetworkFixture f(tls);
        // The password contains a colon, an at sign and a slash, which are separators in a proxy
        // address. A client that pasted it unescaped into such an address would split it in the
        // wrong place and fail to log in.
        TestProxy proxy(login ? "ann" : "", login ? "pw:with@odd/chars" : "");
        proxy.start();
        NetworkSettings settings = f.settings();
        settings.proxyMode = NetworkSettings::ProxyMode::manual;
        settings.proxyType = type;
        settings.proxyHost = u"127.0.0.1"_s;
        settings.proxyPort = proxy.port();
        if (login) {
            settings.proxyUser = u"ann"_s;
            settings.proxyPassword = u"pw:with@odd/chars"_s;
        }
        // Replaces the settings from the fixture's constructor. They began as f.settings(), so the
        // test authority is still known and the TLS rows can pass the certificate check behind the
        // proxy.
        f.client->setNetworkSettings(settings);

        const QString failure = runOfEverything(f);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const auto recorded = f.server->requests();
        // info, listing, mkdir, link + download, link + upload, publish and the published record
        QCOMPARE(recorded.size(), 9);
        // The proxy reports the local ports of its outgoing connections, and the server records
        // the remote port of each request. A request whose port is not in this set arrived over a
        // connection the proxy did not open. For example, if the proxy used 50001 and 50002, a
        // request from 50007 came directly.
        const QSet<int> viaProxy = proxy.upstreamPorts();
        for (const auto &r : recorded)
            QVERIFY2(viaProxy.contains(r.remotePort), qPrintable(r.route() + u" came directly"_s));
        QCOMPARE(proxy.count(TestProxy::Kind::Refused), 0);
        // An HTTP proxy sees separate requests only when they are plain HTTP. TLS passes through
        // it as a tunnel, and SOCKS5 relays a connection without reading it, so the count of nine
        // is checked just for the row with plain HTTP over an HTTP proxy.
        if (!tls && type == NetworkSettings::ProxyType::http)
            QCOMPARE(proxy.count(TestProxy::Kind::Forwarded), 9);
    }

    void aWrongProxyPasswordFails()
    {
        NetworkFixture f(true);
        TestProxy proxy("ann", "right");
        proxy.start();
        // The proxy type is not set here, so this test runs with the default one.
        NetworkSettings settings = f.settings();
        settings.proxyMode = NetworkSettings::ProxyMode::manual;
        settings.proxyHost = u"127.0.0.1"_s;
        settings.proxyPort = proxy.port();
        settings.proxyUser = u"ann"_s;
        settings.proxyPassword = u"wrong"_s;
        f.client->setNetworkSettings(settings);
        const auto outcome = runTask(f.client->diskInfo());
        QCOMPARE(errorKind(outcome), int(Kind::Transport));
        // The error text may be shown to the user or logged, so it must not contain the password.
        // The test password is itself the word looked for.
        QVERIFY(!outcome.errorText().contains(u"wrong"_s));
        // A lower bound, because the client may try more than once before it gives up. What
        // matters is that the proxy did refuse, and the next check shows that the client did not
        // fall back to a direct connection.
        QVERIFY(proxy.count(TestProxy::Kind::Refused) >= 1);
        QCOMPARE(f.server->requests().size(), 0);
    }

    void theSystemSettingFollowsTheEnvironment_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<bool>("system");
        // The variable follows the scheme of the request: the https variable is tried in both
        // spellings over TLS, the http one over plain HTTP, and all_proxy without regard to a
        // scheme. The last row sets a variable but turns the proxy off, so the same run must go
        // directly.
        QTest::newRow("https_proxy") << true << QByteArray("https_proxy") << true;
        QTest::newRow("HTTPS_PROXY") << true << QByteArray("HTTPS_PROXY") << true;
        QTest::newRow("http_proxy") << false << QByteArray("http_proxy") << true;
        QTest::newRow("all_proxy") << true << QByteArray("all_proxy") << true;
        QTest::newRow("none ignores it") << true << QByteArray("https_proxy") << false;
    }

    void theSystemSettingFollowsTheEnvironment()
    {
        QFETCH(bool, tls);
        QFETCH(QByteArray, variable);
        QFETCH(bool, system);
        TestProxy proxy;
        proxy.start();
        const QByteArray address = "http://127.0.0.1:" + QByteArray::number(proxy.port());
        // Declared after the proxy and before the fixture, so the variable is in place when the
        // client is created. On the way out the fixture goes first, then the old value is
        // restored, then the proxy stops, also when a check returns early.
        const EnvironmentValue env(variable.constData(), address);
        NetworkFixture f(tls);
        NetworkSettings settings = f.settings();
        settings.proxyMode = system ? NetworkSettings::ProxyMode::system : NetworkSettings::ProxyMode::none;
        f.client->setNetworkSettings(settings);
        const QString failure = runOfEverything(f);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QSet<int> viaProxy = proxy.upstreamPorts();
        // One comparison covers both outcomes. With the system mode each request must carry a port
        // of the proxy, and with the mode none no request may. The run above has succeeded, so the
        // list is not empty.
        for (const auto &r : f.server->requests())
            QCOMPARE(viaProxy.contains(r.remotePort), system);
    }

    void apiRepliesAreCompressedAndFilesAreNot_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain") << false;
        QTest::newRow("tls") << true;
    }

    void apiRepliesAreCompressedAndFilesAreNot()
    {
        QFETCH(bool, tls);
        NetworkFixture f(tls);
        // Text that compresses well, so that only its route keeps it as it is.
        QByteArray json = "{\"rows\": [";
        for (int i = 0; i < 5000; ++i)
            json += "{\"name\": \"row\", \"n\": " + QByteArray::number(i) + "},";
        // The empty object takes up the comma left by the last row and keeps the text valid JSON.
        // The whole comes to about 134 kB.
        json += "{}]}";
        f.writeFile(u"data.json"_s, json);
        // These thirty files and data.json make up the 31 entries expected from the listing.
        for (int i = 0; i < 30; ++i)
            f.writeFile(u"file-"_s + QString::number(i) + u".txt"_s, "x");
        const auto listing = runTask(f.client->listDirectory(u"/"_s));
        QVERIFY2(listing.ok(), qPrintable(listing.errorText()));
        QCOMPARE(listing.value->size(), 31);
        const QString local = f.scratch.filePath(u"data.json"_s);
        const auto download = runTask(f.client->downloadFile(u"/data.json"_s, local));
        QVERIFY2(download.ok(), qPrintable(download.errorText()));
        QCOMPARE(readAll(local), json);

        // Without an asterisk the route matches the listing alone. The download above has already
        // asked for its address under /v1/disk/resources/download, which must not ask for
        // compression and would fail the loop below.
        const auto pages = f.server->requests(u"GET /v1/disk/resources"_s);
        // A loop over an empty list would pass without checking anything.
        QVERIFY(!pages.isEmpty());
        for (const auto &r : pages) {
            // Both ends are checked: the client must offer gzip, and the server must really have
            // used an encoding.
            QVERIFY2(r.header("Accept-Encoding").contains("gzip"), r.header("Accept-Encoding").constData());
            QVERIFY2(!r.contentEncoding.isEmpty(), "a listing went uncompressed");
        }
        const auto bodies = f.server->requests(u"GET /transfer/download/*"_s);
        // Equal contents alone would prove little, since a client could unpack a compressed body
        // without a trace. The encoding the server recorded shows that the stored bytes were sent
        // as they are.
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies.first().contentEncoding, QByteArray());

        // A transfer address is a short link: asked for, and sent, as it is.
        const auto upload = runTask(f.client->uploadFile(local, u"/copy.json"_s, false));
        QVERIFY2(upload.ok(), qPrintable(upload.errorText()));
        auto addresses = f.server->requests(u"GET /v1/disk/resources/download"_s);
        addresses += f.server->requests(u"GET /v1/disk/resources/upload"_s);
        // One address was asked for by the download and one by the upload.
        QCOMPARE(addresses.size(), 2);
        for (const auto &r : addresses) {
            QVERIFY2(r.header("Accept-Encoding").isEmpty(), r.header("Accept-Encoding").constData());
            QCOMPARE(r.contentEncoding, QByteArray());
        }
    }

    void refusedCertificatesSayWhy_data()
    {
        QTest::addColumn<TestCertificates::Kind>("kind");
        QTest::addColumn<QString>("text");
        // The three texts share their beginning and differ after the colon, where the reason
        // stands. They are compared whole, so a change to the client's wording must be repeated
        // here.
        QTest::newRow("expired") << TestCertificates::Kind::Expired
                                 << u"Не удалось установить защищённое соединение: срок действия сертификата сервера истёк"_s;
        QTest::newRow("untrusted") << TestCertificates::Kind::Untrusted
                                   << u"Не удалось установить защищённое соединение: сертификат сервера не заверен доверенным центром"_s;
        QTest::newRow("wrong name") << TestCertificates::Kind::WrongName
                                    << u"Не удалось установить защищённое соединение: сертификат выдан другому серверу"_s;
    }

    void refusedCertificatesSayWhy()
    {
        QFETCH(TestCertificates::Kind, kind);
        QFETCH(QString, text);
        NetworkFixture f(true, kind);
        const auto info = runTask(f.client->diskInfo());
        QCOMPARE(errorKind(info), int(Kind::Transport));
        QVERIFY2(info.errorText() == text, qPrintable(info.errorText()));
        // The file exists, so the download has no other cause to fail. It begins with a request
        // for the transfer address, which meets the same certificate and must give the same text.
        f.writeFile(u"a.txt"_s, "alpha");
        const auto download = runTask(f.client->downloadFile(u"/a.txt"_s, f.scratch.filePath(u"a.txt"_s)));
        QCOMPARE(download.errorText(), text);
        QCOMPARE(f.server->requests().size(), 0); // not one request got through
    }

    void withoutTheExtraAuthorityTheTestServerIsUntrusted()
    {
        NetworkFixture f(true);
        NetworkSettings settings = f.settings();
        // The certificate is the valid one and the authority is all that is taken away. The text
        // must equal that of the untrusted row above, which shows that the other TLS tests pass
        // because of caFile and not because the check is lax.
        settings.caFile.clear();
        f.client->setNetworkSettings(settings);
        const auto info = runTask(f.client->diskInfo());
        QCOMPARE(info.errorText(),
                 u"Не удалось установить защищённое соединение: сертификат сервера не заверен доверенным центром"_s);
    }

    void aDeadFirstAddressGivesWayToTheNext_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain") << false;
        QTest::newRow("tls") << true;
    }

    // The host name gives two addresses that never answer (a documentation range: no reply, no
    // refusal) before the stand-in's own. Tried one after another, each would hold the request
    // for a connection time-out of its own; tried side by side, the working one answers at once.
    void aDeadFirstAddressGivesWayToTheNext()
    {
        QFETCH(bool, tls);
        NetworkFixture f(tls);
        QUrl origin = f.server->origin();
        const QString dead = u"localhost:%1:[2001:db8::1],[2001:db8::2]"_s.arg(origin.port());
        origin.setHost(u"localhost"_s); // a name the test certificates were issued to
        NetworkSettings settings = f.settings();

        // The dead addresses alone: the request never reaches the stand-in.
        DiskAPIClient unreachable(ApiFixture::Token, ServiceConfig::forOrigin(origin));
        settings.resolve = {dead};
        unreachable.setNetworkSettings(settings);
        // The short limits keep the expected failure quick. The second client does not get them,
        // so its success cannot come from giving up early on the dead addresses.
        unreachable.setTimeouts(1000, 5000);
        // This half proves that the entry is obeyed. If it were ignored, localhost would resolve
        // as usual and the second half would pass without ever meeting a dead address.
        const auto failed = runTask(unreachable.diskInfo());
        QVERIFY(!failed.ok());
        QCOMPARE(errorKind(failed), int(Kind::Transport));
        QCOMPARE(f.server->requests().size(), 0);

        DiskAPIClient client(ApiFixture::Token, ServiceConfig::forOrigin(origin));
        settings.resolve = {dead + u",127.0.0.1"_s};
        client.setNetworkSettings(settings);
        QElapsedTimer clock;
        clock.start();
        const auto listed = runTask(client.listDirectory(u"/"_s));
        QVERIFY2(listed.ok(), qPrintable(listed.errorText()));
        // Trying several addresses side by side must not send the request more than once.
        QCOMPARE(f.server->requests(u"GET /v1/disk/resources"_s).size(), 1);
        // Far below the 60 s a dead address may hold a connection attempt.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }

    void transfersKeepToTheirRateLimit_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("tls");
        QTest::newRow("download") << false << false;
        QTest::newRow("upload") << true << false;
        QTest::newRow("download over tls") << false << true;
    }

    void transfersKeepToTheirRateLimit()
    {
        QFETCH(bool, upload);
        QFETCH(bool, tls);
        NetworkFixture f(tls);
        constexpr qint64 Rate = 200 * 1000;
        constexpr qsizetype Size = 500 * 1000; // 2.5 s at the rate
        const QByteArray data = pattern(Size, 31, 1021);
        const QString local = f.scratch.filePath(u"local.bin"_s);
        // The conditional below picks the limit of the direction under test and leaves the other
        // at its default, so a client that mixed up the two would finish too early.
        NetworkSettings settings = f.settings();
        (upload ? settings.maxUploadRate : settings.maxDownloadRate) = Rate;
        f.client->setNetworkSettings(settings);
        QElapsedTimer clock;
        if (upload) {
            QFile file(local);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == Size);
            // Closing writes out what QFile still buffers. Without it the upload could read a
            // shorter file.
            file.close();
            clock.start();
            const auto outcome = runTask(f.client->uploadFile(local, u"/up.bin"_s, true));
            QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
            QCOMPARE(readAll(QDir(f.server->root()).filePath(u"up.bin"_s)), data);
        } else {
            f.writeFile(u"down.bin"_s, data);
            // Started after the file is written, so that the preparation does not count towards
            // the minimum time.
            clock.start();
            const auto outcome = runTask(f.client->downloadFile(u"/down.bin"_s, local));
            QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
            QCOMPARE(readAll(local), data);
        }
        // Size / rate, less one second's worth that may go out at once before the limit bites.
        const qint64 least = (Size - Rate) * 1000 / Rate;
        // With these numbers the minimum is (500000 - 200000) * 1000 / 200000 = 1500 ms.
        // Multiplying first keeps the integer division exact. There is no upper bound, so a slow
        // machine cannot fail the test.
        QVERIFY2(clock.elapsed() >= least, qPrintable(QString::number(clock.elapsed())));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file has to be
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestApiNetwork)
#include "tst_apinetwork.moc"
