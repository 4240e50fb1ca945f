// Talks to the real Secret Service of the private D-Bus session that scripts/test.sh starts
// (gnome-keyring, unlocked). Skips where no session bus is set. Everything that touches the
// shared item lives in this one executable, so its cases never run at the same time.

#include "auth/keychainstore.h"
#include "devserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const QString service = u"ygfkd.yjylopc.sen"_s;
const QString key = u"oauth-token"_s;

// secret-tool against the same item: the form other programs see.
std::optional<QString> secretToolLookup()
{
    QProcess tool;
    tool.start(u"secret-tool"_s, {u"lookup"_s, u"user"_s, key, u"server"_s, service});
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

bool secretToolStore(const QString &secret)
{
    QProcess tool;
    tool.start(u"secret-tool"_s, {u"store"_s, u"--label=Nimbrel"_s, u"user"_s, key, u"server"_s, service,
                                  u"type"_s, u"plaintext"_s});
    tool.write(secret.toUtf8());
    tool.closeWriteChannel();
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

// Child mode: the store without any reachable credential store must answer quickly.
int runUnreachableProbe()
{
    KeychainStore store;
    store.setWatchdogMs(3000);
    store.saveToken(u"never-stored-token"_s);
    const std::optional<QString> loaded = store.loadToken();
    std::fputs(loaded ? "token\n" : "none\n", stdout);
    return 0;
}

} // namespace

class TestKeychainStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void saveReplacesAndDeleteRemoves();
    void storesTheTokenAsTheSharedItem();
    void readsAnItemStoredByAnotherProgram();
    void withoutACredentialStoreLoadsNothingQuickly();
    void cliUsesTheStoredTokenOnlyWhenNoneIsGiven();
};

void TestKeychainStore::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs the private D-Bus session with gnome-keyring (scripts/test.sh)");
    if (QStandardPaths::findExecutable(u"secret-tool"_s).isEmpty())
        QSKIP("needs secret-tool (libsecret-tools)");
}

void TestKeychainStore::cleanup()
{
    KeychainStore store;
    store.deleteToken();
    QVERIFY(store.waitForPendingJobs());
}

void TestKeychainStore::saveReplacesAndDeleteRemoves()
{
    KeychainStore store;
    QCOMPARE(store.loadToken(), std::nullopt);

    store.saveToken(u"first-token-0123456789"_s);
    QCOMPARE(store.loadToken(), u"first-token-0123456789"_s);

    store.saveToken(u"second-token-ключ"_s);
    QCOMPARE(store.loadToken(), u"second-token-ключ"_s);
    // A new store (the next start) sees the same item.
    QCOMPARE(KeychainStore().loadToken(), u"second-token-ключ"_s);
    // A change made just before the store goes away (sign-out, then quit) still lands.
    {
        KeychainStore leaving;
        leaving.saveToken(u"saved-while-quitting"_s);
    }
    // Checked from outside, before this event loop runs again.
    QCOMPARE(secretToolLookup(), u"saved-while-quitting"_s);

    store.deleteToken();
    QCOMPARE(store.loadToken(), std::nullopt);
    store.deleteToken(); // nothing left to delete: silent
    QCOMPARE(store.loadToken(), std::nullopt);
}

void TestKeychainStore::storesTheTokenAsTheSharedItem()
{
    KeychainStore store;
    store.saveToken(u"shared-item-token"_s);
    QVERIFY(store.waitForPendingJobs());
    QCOMPARE(secretToolLookup(), u"shared-item-token"_s);
}

void TestKeychainStore::readsAnItemStoredByAnotherProgram()
{
    QVERIFY(secretToolStore(u"stored-elsewhere-токен"_s));
    QCOMPARE(KeychainStore().loadToken(), u"stored-elsewhere-токен"_s);
}

void TestKeychainStore::withoutACredentialStoreLoadsNothingQuickly()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"NIMBREL_KEYCHAIN_PROBE"_s, u"1"_s);
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/nimbrel-test-bus"_s);
    child.setProcessEnvironment(env);
    QElapsedTimer elapsed;
    elapsed.start();
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("none"));
    // Both jobs give up within their watchdogs at most.
    QVERIFY2(elapsed.elapsed() < 15000, QByteArray::number(elapsed.elapsed()).constData());
}

void TestKeychainStore::cliUsesTheStoredTokenOnlyWhenNoneIsGiven()
{
    // Tests are built in <build>/tests, the tool in <build>/tools/cli.
    const QString cliPath = QCoreApplication::applicationDirPath() + u"/../tools/cli/nimbrel-cli"_s;
    if (!QFileInfo(cliPath).isExecutable())
        QSKIP("nimbrel-cli is not built");
    QTemporaryDir root;
    DevServer server(DevServer::Options{root.path(), u"stored-cli-token-0123456789"_s});
    server.start();

    auto runInfo = [&](const QStringList &extra) {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"NIMBREL_TOKEN"_s);
        cli.setProcessEnvironment(env);
        cli.start(cliPath, QStringList{u"--api"_s, server.baseUrl().toString()} + extra + QStringList{u"info"_s});
        return cli.waitForFinished(30000) ? cli.exitCode() : -1;
    };

    QCOMPARE(runInfo({}), 1); // nothing stored: asks for a token
    QVERIFY(secretToolStore(server.token()));
    QCOMPARE(runInfo({}), 0);
    QCOMPARE(server.requests().constLast().header("Authorization"), "OAuth " + server.token().toUtf8());
    // A token given explicitly wins over the stored one.
    QVERIFY(runInfo({u"--token"_s, u"another-token-0123456789"_s}) != 0);
    QCOMPARE(server.requests().constLast().status, 401);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("NIMBREL_KEYCHAIN_PROBE"))
        return runUnreachableProbe();
    TestKeychainStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keychainstore.moc"
