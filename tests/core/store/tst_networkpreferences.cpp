// The network settings as kept between runs, checked when read and when set, and handed to every
// client of the store.
#include "memorytokenstore.h"
#include "storefixture.h"

#include "api/diskapiclient.h"
#include "store/appstore.h"
#include "store/networkpreferences.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;
using Mode = NetworkSettings::ProxyMode;
using Type = NetworkSettings::ProxyType;

namespace {

// Distinct values let a field lost or swapped between save and load show up in a comparison: the
// two rates differ, and the user name is not ASCII. Tests below look for this exact password, so a
// change here must be made there too.
NetworkSettings manualProxy()
{
    NetworkSettings value;
    value.proxyMode = Mode::manual;
    value.proxyType = Type::socks5;
    value.proxyHost = u"proxy.office.lan"_s;
    value.proxyPort = 1080;
    value.proxyUser = u"анна"_s;
    value.proxyPassword = u"pw-Zq81-secret"_s;
    value.caFile = u"/etc/office/ca.pem"_s;
    value.maxUploadRate = 250'000;
    value.maxDownloadRate = 2'000'000;
    return value;
}

} // namespace

class TestNetworkPreferences : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Calls with the same name open the same file in m_dir, so the rows of a data-driven test can
    // meet each other's leftovers. The caller owns the object, and its destructor writes unsaved
    // values out.
    std::unique_ptr<QSettings> settingsFile(const QString &name)
    {
        return std::make_unique<QSettings>(m_dir.filePath(name), QSettings::IniFormat);
    }

private Q_SLOTS:
    void defaultsAreTheSystemProxyAndNoLimits()
    {
        auto settings = settingsFile(u"empty.ini"_s);
        MemoryTokenStore passwords;
        const NetworkSettings loaded = NetworkPreferences::load(*settings, &passwords);
        QCOMPARE(loaded, NetworkSettings());
        QCOMPARE(passwords.loads, 0); // no proxy user, so the credential store is not asked
    }

    // save() splits the settings: the plain fields go to QSettings, and the password goes to the
    // token store alone. The test checks the raw file for that, then loads twice, with and without
    // the token store.
    void savedSettingsComeBackAndThePasswordStaysOutOfTheFile()
    {
        const QString path = m_dir.filePath(u"saved.ini"_s);
        MemoryTokenStore passwords;
        {
            // The inner scope matters: QSettings writes its changes at the latest when destroyed,
            // so the file is complete before QFile reads it below.
            QSettings settings(path, QSettings::IniFormat);
            NetworkPreferences::save(settings, &passwords, manualProxy());
        }
        QCOMPARE(passwords.stored, std::optional<QString>(u"pw-Zq81-secret"_s));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // Shows that the file really holds the settings; on an empty file the two checks for a
        // missing password would pass without proving anything.
        QVERIFY(text.contains("ProxyHost"));
        QVERIFY(!text.contains("pw-Zq81-secret"));
        QVERIFY(!text.contains(QByteArray("pw-Zq81-secret").toBase64()));

        QSettings settings(path, QSettings::IniFormat);
        QCOMPARE(NetworkPreferences::load(settings, &passwords), manualProxy());
        NetworkSettings withoutStore = manualProxy();
        withoutStore.proxyPassword.clear();
        QCOMPARE(NetworkPreferences::load(settings, nullptr), withoutStore);
    }

    void aProxyWithoutUserRemovesTheStoredPassword()
    {
        auto settings = settingsFile(u"nouser.ini"_s);
        // Starts with a password from earlier settings, which save() has to remove and not merely
        // leave alone when the user is empty.
        MemoryTokenStore passwords(u"old"_s);
        NetworkSettings value = manualProxy();
        value.proxyUser.clear();
        value.proxyPassword.clear();
        NetworkPreferences::save(*settings, &passwords, value);
        QCOMPARE(passwords.stored, std::nullopt);
    }

    void hostileValuesReadAsAbsent_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("unknown mode") << u"ProxyMode"_s << QVariant(u"everything"_s);
        // QVariant turns a list of exactly one string into that string, so a plain toString()
        // would read this as the valid mode manual. The row requires the stored kind to be checked
        // first.
        QTest::newRow("mode of another kind") << u"ProxyMode"_s << QVariant(QStringList{u"manual"_s});
        // Ports end at 65535. Cut down to 16 bits, 70000 would become 4464 and pass for a real
        // port, so the range has to be checked on the wide value.
        QTest::newRow("port too large") << u"ProxyPort"_s << QVariant(70000);
        QTest::newRow("port as words") << u"ProxyPort"_s << QVariant(u"eighty"_s);
        QTest::newRow("negative rate") << u"MaxUploadRate"_s << QVariant(-5);
        QTest::newRow("rate as a list") << u"MaxDownloadRate"_s << QVariant(QStringList{u"1"_s});
    }

    void hostileValuesReadAsAbsent()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        auto settings = settingsFile(u"hostile.ini"_s);
        // Rows share this file; the bad key of an earlier row would otherwise still be there and
        // blur which value is being tested.
        settings->clear();
        settings->setValue(key, stored);
        // A bad value falls back to its default and does not make load() fail; the other keys are
        // absent and read as defaults too.
        QCOMPARE(NetworkPreferences::load(*settings, nullptr), NetworkSettings());
    }

    void problems_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<bool>("usable");
        QTest::newRow("fine") << u"proxy.office.lan"_s << 3128 << qint64(0) << true;
        QTest::newRow("no host") << QString() << 3128 << qint64(0) << false;
        QTest::newRow("host with a space") << u"proxy office"_s << 3128 << qint64(0) << false;
        QTest::newRow("host with a user part") << u"ann@proxy"_s << 3128 << qint64(0) << false;
        QTest::newRow("host with a line break") << u"proxy\nX-Evil: 1"_s << 3128 << qint64(0) << false;
        QTest::newRow("port 0") << u"proxy"_s << 0 << qint64(0) << false;
        QTest::newRow("port too large") << u"proxy"_s << 65536 << qint64(0) << false;
        QTest::newRow("negative rate") << u"proxy"_s << 3128 << qint64(-1) << false;
    }

    void problems()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(qint64, rate);
        QFETCH(bool, usable);
        NetworkSettings value;
        value.proxyMode = Mode::manual;
        value.proxyHost = host;
        value.proxyPort = port;
        value.maxUploadRate = rate;
        const std::optional<QString> reason = NetworkPreferences::problem(value);
        QCOMPARE(!reason.has_value(), usable);
        if (reason)
            QVERIFY(!reason->isEmpty());
        // Without a manual proxy, its fields do not matter.
        value.proxyMode = Mode::none;
        // The rate is checked in both modes tried here: the row with -1 is still refused, while
        // rows with a bad host or port now pass.
        QCOMPARE(NetworkPreferences::problem(value).has_value(), rate < 0);
    }

    void proxyAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::newRow("http") << u"http://proxy.lan:3128"_s << true << int(Type::http) << u"proxy.lan"_s << 3128 << QString();
        QTest::newRow("socks5 with user") << u"socks5://ann@10.0.0.1:1080"_s << true << int(Type::socks5)
                                          << u"10.0.0.1"_s << 1080 << u"ann"_s;
        QTest::newRow("default port") << u"http://proxy.lan"_s << true << int(Type::http) << u"proxy.lan"_s << 8080
                                      << QString();
        QTest::newRow("password on the line") << u"http://ann:pw@proxy.lan:3128"_s << false << 0 << QString() << 0
                                              << QString();
        QTest::newRow("other scheme") << u"ftp://proxy.lan:21"_s << false << 0 << QString() << 0 << QString();
        QTest::newRow("a path") << u"http://proxy.lan:3128/x"_s << false << 0 << QString() << 0 << QString();
        QTest::newRow("no host") << u"http://:3128"_s << false << 0 << QString() << 0 << QString();
    }

    void proxyAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        NetworkSettings value;
        bool threw = false;
        try {
            NetworkPreferences::applyProxyAddress(value, address);
        } catch (const std::invalid_argument &) {
            threw = true;
        }
        QCOMPARE(!threw, accepted);
        if (!accepted) {
            // applyProxyAddress() must leave the settings untouched when it throws, so nothing may
            // be kept from an address that fails late, such as the host of one that ends in a
            // path.
            QCOMPARE(value, NetworkSettings());
            return;
        }
        QFETCH(int, type);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, user);
        // An accepted address also switches the mode to manual; value started with the defaults.
        QCOMPARE(value.proxyMode, Mode::manual);
        QCOMPARE(int(value.proxyType), type);
        QCOMPARE(value.proxyHost, host);
        QCOMPARE(value.proxyPort, port);
        QCOMPARE(value.proxyUser, user);
    }

    // k and M count in steps of 1000, Ki and Mi in steps of 1024: 500k is 500 * 1000 = 500000, and
    // 64Ki is 64 * 1024 = 65536. Zero is a valid rate and turns the limit off.
    void rates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("bytes"); // -1: refused
        QTest::newRow("plain") << u"125000"_s << qint64(125000);
        QTest::newRow("off") << u"0"_s << qint64(0);
        QTest::newRow("k") << u"500k"_s << qint64(500'000);
        QTest::newRow("M") << u"2M"_s << qint64(2'000'000);
        QTest::newRow("Ki") << u"64Ki"_s << qint64(65536);
        QTest::newRow("Mi") << u"1Mi"_s << qint64(1048576);
        QTest::newRow("negative") << u"-1"_s << qint64(-1);
        QTest::newRow("words") << u"fast"_s << qint64(-1);
        // The digits alone already exceed the qint64 maximum of 9223372036854775807, before the
        // suffix multiplies them by a million.
        QTest::newRow("overflow") << u"9999999999999999999M"_s << qint64(-1);
    }

    void rates()
    {
        QFETCH(QString, text);
        QFETCH(qint64, bytes);
        qint64 parsed = -1;
        try {
            parsed = NetworkPreferences::parseRate(text);
        } catch (const std::invalid_argument &) {
        }
        QCOMPARE(parsed, bytes);
    }

    // Follows one store and then a second one built on the same saved settings.
    // setNetworkSettings() returns no value when it accepts and a reason when it refuses;
    // acceptance shows in the signal, the store's client and the password store.
    void theStoreHandsItsSettingsToEveryClient()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createSignedIn();
        MemoryTokenStore passwords;
        store->setProxyPasswordStore(&passwords);
        QVERIFY(store->api());
        QCOMPARE(store->api()->networkSettings(), NetworkSettings());

        NetworkSettings limited;
        limited.maxUploadRate = 100'000;
        limited.maxDownloadRate = 300'000;
        limited.proxyMode = Mode::none;
        QSignalSpy changed(store, &AppStore::networkSettingsChanged);
        QCOMPARE(store->setNetworkSettings(limited), std::nullopt);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(store->api()->networkSettings(), limited);
        // The sync engine runs on the store's own client.
        QCOMPARE(store->networkSettings(), limited);

        // A refused value changes nothing.
        NetworkSettings broken = manualProxy();
        // Port 0 spoils an otherwise valid manual proxy; the refusal must come before the signal,
        // the client or the password store is touched.
        broken.proxyPort = 0;
        QVERIFY(store->setNetworkSettings(broken).has_value());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(store->api()->networkSettings(), limited);
        QCOMPARE(passwords.saves, 0);

        // A new store (the next start) reads them back, and its client gets them. (A proxy
        // that refuses at once: the new client's first requests end quickly.)
        NetworkSettings refusing = manualProxy();
        refusing.proxyHost = u"127.0.0.1"_s;
        refusing.proxyPort = 1;
        QCOMPARE(store->setNetworkSettings(refusing), std::nullopt);
        QCOMPARE(passwords.stored, std::optional<QString>(u"pw-Zq81-secret"_s));
        fixture.settings().sync();
        AppStore *next = fixture.createStore(fixture.serverToken());
        NetworkSettings withoutPassword = refusing;
        withoutPassword.proxyPassword.clear();
        QCOMPARE(next->networkSettings(), withoutPassword);
        // Until here the new store had the saved fields but an empty password; attaching the
        // password store fills it in at once. This comes before bootstrap(), so the client checked
        // afterwards is compared with the complete settings.
        next->setProxyPasswordStore(&passwords);
        QCOMPARE(next->networkSettings(), refusing);
        next->bootstrap();
        QVERIFY(next->api());
        QCOMPARE(next->api()->networkSettings(), refusing);
        QVERIFY(!fixture.settings().allKeys().contains(u"ProxyPassword"_s));
    }
};

QTEST_GUILESS_MAIN(TestNetworkPreferences)
#include "tst_networkpreferences.moc"
