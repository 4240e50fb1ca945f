#pragma once

// Shared by the widget tests: a stand-in server in-process on a free port, settings in a
// temporary INI file (sync switched off, its folder in the temporary directory), an in-memory
// token store and the recording desktop services, and one AppStore over them.

#include "devserver.h"
#include "fakedesktopservices.h"
#include "memorytokenstore.h"
#include "platform/serviceconfig.h"
#include "store/appstore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

struct UiFixture {
    static inline const QString token = QStringLiteral("nimbrel-test-token-0123456789");

    QTemporaryDir dir;
    std::unique_ptr<DevServer> server;
    std::unique_ptr<QSettings> settings;
    MemoryTokenStore tokens;
    FakeDesktopServices desktop;
    std::unique_ptr<AppStore> store;

    // signedIn: a token is stored before the store is created.
    explicit UiFixture(bool signedIn = true)
    {
        QStandardPaths::setTestModeEnabled(true);
        QDir(dir.path()).mkpath(QStringLiteral("disk"));
        server = std::make_unique<DevServer>(DevServer::Options{dir.filePath(QStringLiteral("disk")), token});
        server->start();
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        settings->setValue(QStringLiteral("SyncEnabled"), false);
        settings->setValue(QStringLiteral("SyncFolderPath"), dir.filePath(QStringLiteral("sync")));
        if (signedIn)
            tokens.stored = token;
        store = std::make_unique<AppStore>(ServiceConfig::forOrigin(server->origin()), settings.get(),
                                           &tokens, &desktop);
        store->setDataFolder(dir.filePath(QStringLiteral("data")));
    }

    ~UiFixture()
    {
        store.reset();
        server->stop();
    }

    // A file of the served disk, with its folders.
    void putFile(const QString &relativePath, const QByteArray &content = QByteArrayLiteral("x"))
    {
        const QString path = dir.filePath(QStringLiteral("disk/") + relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }
    void putFolder(const QString &relativePath)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("disk/") + relativePath));
    }
    // A local file outside the served disk (to upload).
    QString localFile(const QString &name, const QByteArray &content = QByteArrayLiteral("local"))
    {
        QDir().mkpath(dir.filePath(QStringLiteral("local")));
        const QString path = dir.filePath(QStringLiteral("local/") + name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }
};
