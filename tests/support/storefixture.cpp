/*
 * Builds a temporary world for store tests: a server over a "disk" folder, an INI file and a store
 * that uses both. The constructor starts the server and writes the settings, and a store is
 * created on top only when a test asks for one. Creating a store signed in also bootstraps it and
 * spins the event loop until loading ends. The file helpers work on the temporary folder directly,
 * without going through the server.
 */
#include "storefixture.h"

#include "devserver.h"

#include "auth/accountkey.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace Qt::StringLiterals;

StoreFixture::StoreFixture()
    : StoreFixture(Options{})
{
}

StoreFixture::StoreFixture(Options options)
{
    QDir(m_temp.path()).mkpath(u"disk"_s);
    QDir(m_temp.path()).mkpath(u"local"_s);
    DevServer::Options serverOptions{m_temp.filePath(u"disk"_s), u"store-fixture-token-0123456789"_s};
    // The TLS options have to be in place before the server is constructed from them.
    m_tls.serve(serverOptions);
    m_server = std::make_unique<DevServer>(serverOptions);
    m_server->start();
    m_settings = std::make_unique<QSettings>(m_temp.filePath(u"settings.ini"_s), QSettings::IniFormat);
    if (const QString caFile = m_tls.clientSettings().caFile; !caFile.isEmpty())
        m_settings->setValue(u"CAFile"_s, caFile);
    m_settings->setValue(u"SyncFolderPath"_s, syncFolder());
    m_settings->setValue(u"SyncEnabled"_s, options.syncEnabled);
    // The mode is pasted into the JSON unescaped, so it must be a plain word: "everywhere" gives
    // {"globalMode":"everywhere","pathModes":{}}.
    if (!options.globalMode.isEmpty())
        m_settings->setValue(u"SyncPolicyStore"_s,
                             QByteArray(R"({"globalMode":")" + options.globalMode.toUtf8() + R"(","pathModes":{}})"));
}

StoreFixture::~StoreFixture()
{
    // The store first: its coroutines check that it is still there when they resume.
    m_store.reset();
    m_server->stop();
}

QString StoreFixture::serverToken() const
{
    return m_server->token();
}

QString StoreFixture::syncFolder() const
{
    return m_temp.filePath(u"sync"_s);
}

AppStore *StoreFixture::createStore(std::optional<QString> storedToken)
{
    // The old store goes before the token changes, because it holds pointers to the same token
    // store and settings.
    m_store.reset();
    m_tokens.stored = std::move(storedToken);
    m_store = std::make_unique<AppStore>(ServiceConfig::forOrigin(m_server->origin()), m_settings.get(),
                                         &m_tokens, &m_desktop);
    // Its own files (the activity history) stay in this fixture's folder.
    m_store->setDataFolder(m_temp.filePath(u"data"_s));
    return m_store.get();
}

AppStore *StoreFixture::createSignedIn()
{
    createStore(serverToken());
    // The spy is connected before bootstrap() so that it is listening when the refresh reports. A
    // time-out only warns, and the store is still returned.
    QSignalSpy diskInfo(m_store.get(), &AppStore::diskInfoChanged);
    m_store->bootstrap();
    // The first refresh: quota, then the listing of "/".
    if (!diskInfo.wait(5000) || !settle())
        qWarning("the first refresh did not finish");
    return m_store.get();
}

bool StoreFixture::settle()
{
    // One deadline covers the whole wait. With no store there is nothing to wait for and the
    // result is true.
    const QDeadlineTimer deadline(5000);
    // Scheduled operations start from zero-time timers: let them run, then wait for the loads.
    QCoreApplication::processEvents();
    QTest::qWait(0);
    while (m_store && m_store->isLoading()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    QCoreApplication::processEvents();
    return true;
}

QStringList StoreFixture::storedFavourites(const QString &token)
{
    // Favourites are kept per account, under a key derived from the token, so another token reads
    // another list.
    const QString account = accountKey(token.isEmpty() ? serverToken() : token);
    return m_settings->value(u"AccountFavoritePaths/"_s + account).toStringList();
}

namespace {

// Writes content to path, creating its folders; a failure ends the test run.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too, so a test never goes on with a truncated file.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

void StoreFixture::putFile(const QString &path, const QByteArray &content)
{
    writeFile(m_temp.filePath(u"disk/"_s + path), content);
}

void StoreFixture::makeFolder(const QString &path)
{
    QDir().mkpath(m_temp.filePath(u"disk/"_s + path));
}

bool StoreFixture::existsOnDisk(const QString &path) const
{
    return QFileInfo::exists(m_temp.filePath(u"disk/"_s + path));
}

QString StoreFixture::makeLocalFile(const QString &name, const QByteArray &content)
{
    const QString local = m_temp.filePath(u"local/"_s + name);
    writeFile(local, content);
    return local;
}

DiskResource StoreFixture::resource(const QString &path, ResourceType type, std::optional<QString> name)
{
    DiskResource r;
    r.path = path;
    r.type = type;
    // Without a given name the part after the last slash is used: "/A/b.txt" gives "b.txt". With
    // no slash lastIndexOf() is -1, so mid(0) keeps the whole path.
    r.name = name ? name : std::optional<QString>(path.mid(path.lastIndexOf(u'/') + 1));
    return r;
}
