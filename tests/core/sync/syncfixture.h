#pragma once

// A sync folder, a stand-in server on loopback and an engine wired to both, for the engine's
// tests. Everything lives in one temporary folder under HOME (so the desktop trash, under
// XDG_DATA_HOME, is on the same file system as the sync folder).

#include "asynctest.h"
#include "devserver.h"
#include "testtls.h"

#include "api/diskapiclient.h"
#include "platform/serviceconfig.h"
#include "sync/syncengine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>
#include <fcntl.h>

struct SyncFixture {
    QTemporaryDir dir{QDir::homePath() + QStringLiteral("/sync-test-XXXXXX")};
    TestTls tls; // TLS in the "_tls" runs
    std::unique_ptr<DevServer> server;
    std::unique_ptr<QSettings> settings;
    std::shared_ptr<DiskAPIClient> api;
    std::unique_ptr<SyncEngine> engine;

    QString cloudRoot() const { return dir.filePath(QStringLiteral("cloud")); }
    QString localRoot() const { return dir.filePath(QStringLiteral("local")); }
    QString journalFolder() const { return dir.filePath(QStringLiteral("journal")); }
    QString trashFiles() const { return dir.filePath(QStringLiteral("data/Trash/files")); }

    // Starts the server and builds the engine with the given policy and a client.
    bool start(SyncMode globalMode = SyncMode::everywhere, QMap<QString, SyncMode> overrides = {})
    {
        if (!dir.isValid())
            return false;
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        QDir().mkpath(cloudRoot());
        DevServer::Options options;
        options.root = cloudRoot();
        options.token = QStringLiteral("sync-test-token");
        tls.serve(options);
        server = std::make_unique<DevServer>(options);
        server->start();
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")),
                                               QSettings::IniFormat);
        SyncPolicyStore policy;
        policy.globalMode = globalMode;
        policy.pathModes = overrides;
        settings->setValue(QStringLiteral("SyncPolicyStore"), policy.toJson());
        engine = std::make_unique<SyncEngine>(settings.get());
        engine->setSyncFolder(localRoot());
        engine->setJournalFolder(journalFolder());
        engine->setAccountKey(QStringLiteral("test-account"));
        api = makeClient(options.token);
        engine->setApi(api);
        return true;
    }

    std::shared_ptr<DiskAPIClient> makeClient(const QString &token) const
    {
        auto client = std::make_shared<DiskAPIClient>(token, ServiceConfig::forOrigin(server->origin()));
        client->setNetworkSettings(tls.clientSettings());
        return client;
    }

    // One run, to its end.
    void run() { runTask(engine->syncNow()); }

    static bool write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Writes content over a file in place (no new inode) and puts its old modification time
    // back, as tools that keep timestamps do; true once the change time moved (it ticks coarsely,
    // so a caller retries under QTRY_VERIFY). An empty content changes only the permissions.
    static bool rewriteKeepingTime(const QString &path, const QByteArray &content)
    {
        const QByteArray name = QFile::encodeName(path);
        struct stat before;
        if (::stat(name.constData(), &before) != 0)
            return false;
        if (content.isEmpty()) {
            ::chmod(name.constData(), (before.st_mode ^ S_IXUSR) & 07777);
        } else {
            QFile file(path);
            if (!file.open(QIODevice::ReadWrite) || file.write(content) != content.size())
                return false;
        }
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        struct stat after;
        return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0 && ::stat(name.constData(), &after) == 0
            && after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec
            && after.st_ino == before.st_ino
            && (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec);
    }

    bool cloudFile(const QString &rel, const QByteArray &content) { return write(cloudRoot() + u'/' + rel, content); }
    bool localFile(const QString &rel, const QByteArray &content) { return write(localRoot() + u'/' + rel, content); }
    QByteArray cloud(const QString &rel) const { return read(cloudRoot() + u'/' + rel); }
    QByteArray local(const QString &rel) const { return read(localRoot() + u'/' + rel); }
    bool hasLocal(const QString &rel) const
    {
        const QFileInfo info(localRoot() + u'/' + rel);
        return info.exists() || info.isSymLink();
    }
    bool hasCloud(const QString &rel) const { return QFileInfo::exists(cloudRoot() + u'/' + rel); }

    // Contents of the desktop trash, by file name.
    QMap<QString, QByteArray> trash() const
    {
        QMap<QString, QByteArray> result;
        const QDir files(trashFiles());
        for (const QString &name : files.entryList(QDir::Files | QDir::Hidden))
            result.insert(name, read(files.filePath(name)));
        return result;
    }

    // Requests to the API and transfer routes, as "METHOD /path?query" lines.
    int count(const QString &route) const { return server->requestCount(route); }

    QStringList taskLines() const
    {
        QStringList lines;
        for (const TransferTask &task : engine->tasks()) {
            // The error flag is looked at only once a task is finished; until then the line ends
            // in "running".
            lines << rawValue(task.kind) + u' ' + task.path
                    + (task.isFinished ? (task.isError ? QStringLiteral(" failed") : QStringLiteral(" done")) : QStringLiteral(" running"));
        }
        return lines;
    }
};
