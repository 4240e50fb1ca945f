#pragma once

#include "devserver.h"
#include "fakedesktopservices.h"
#include "memorytokenstore.h"

#include "api/records.h"
#include "platform/serviceconfig.h"
#include "store/appstore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

// A store for the panel and sheet tests, wired to the in-process stand-in server: settings in
// an INI file of a temporary folder (the sync folder there too, sync off unless asked), an
// in-memory token store and the recording desktop fake. The disk's files are written straight
// into the server's root.
class PanelFixture
{
public:
    struct Options {
        bool syncEnabled = false;
    };

    PanelFixture()
        : PanelFixture(Options{})
    {
    }

    explicit PanelFixture(Options options)
    {
        QDir(m_temp.path()).mkpath(QStringLiteral("disk"));
        QDir(m_temp.path()).mkpath(QStringLiteral("local"));
        m_server = std::make_unique<DevServer>(
            DevServer::Options{m_temp.filePath(QStringLiteral("disk")), QStringLiteral("panel-fixture-token-0123456789")});
        m_server->start();
        m_settings = std::make_unique<QSettings>(m_temp.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        m_settings->setValue(QStringLiteral("SyncFolderPath"), syncFolder());
        m_settings->setValue(QStringLiteral("SyncEnabled"), options.syncEnabled);
    }

    ~PanelFixture()
    {
        // The store first: its coroutines check that it is still there when they resume.
        m_store.reset();
        m_server->stop();
    }

    QString serverToken() const { return m_server->token(); }
    DevServer &server() { return *m_server; }
    QSettings &settings() { return *m_settings; }
    MemoryTokenStore &tokens() { return m_tokens; }
    FakeDesktopServices &desktop() { return m_desktop; }
    AppStore *store() { return m_store.get(); }
    QString syncFolder() const { return m_temp.filePath(QStringLiteral("sync")); }

    // A new store (any earlier one is destroyed first) whose token store holds storedToken.
    AppStore *createStore(std::optional<QString> storedToken = std::nullopt)
    {
        m_store.reset();
        m_tokens.stored = std::move(storedToken);
        m_store = std::make_unique<AppStore>(ServiceConfig::forOrigin(m_server->origin()), m_settings.get(),
                                             &m_tokens, &m_desktop);
        return m_store.get();
    }

    // A store that starts with the server's token, bootstrapped, its first refresh done.
    AppStore *createSignedIn()
    {
        createStore(serverToken());
        QSignalSpy diskInfo(m_store.get(), &AppStore::diskInfoChanged);
        m_store->bootstrap();
        if (!diskInfo.wait(5000) || !settle())
            qWarning("the first refresh did not finish");
        return m_store.get();
    }

    // Lets scheduled operations start, then waits (5 s at most) until no load is running.
    bool settle()
    {
        const QDeadlineTimer deadline(5000);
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

    // A file of the disk, path relative to its root ("A/b.txt").
    void putFile(const QString &path, const QByteArray &content = "content")
    {
        write(m_temp.filePath(QStringLiteral("disk/") + path), content);
    }
    bool existsOnDisk(const QString &path) const
    {
        return QFileInfo::exists(m_temp.filePath(QStringLiteral("disk/") + path));
    }
    // A local file outside the disk (to upload); its absolute path.
    QString makeLocalFile(const QString &name, const QByteArray &content = "local")
    {
        const QString path = m_temp.filePath(QStringLiteral("local/") + name);
        write(path, content);
        return path;
    }

    // A resource as a row of the store would carry it.
    static DiskResource resource(const QString &path, ResourceType type = ResourceType::File)
    {
        DiskResource r;
        r.path = path;
        r.type = type;
        r.name = path.mid(path.lastIndexOf(u'/') + 1);
        return r;
    }

private:
    static void write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
    }

    QTemporaryDir m_temp;
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<QSettings> m_settings;
    MemoryTokenStore m_tokens;
    FakeDesktopServices m_desktop;
    std::unique_ptr<AppStore> m_store;
};
