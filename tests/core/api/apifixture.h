#pragma once

// A stand-in server on a free loopback port with an empty folder, and a client for it (over TLS
// in the "_tls" runs, see TestTls).

#include "api/diskapiclient.h"
#include "asynctest.h"
#include "devserver.h"
#include "testtls.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Bytes that are not all alike: every size gives a different MD5 (step and period keep the
// patterns of different tests apart).
inline QByteArray pattern(qsizetype size, int step = 31, int period = 977)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * step + i / period) & 0xff);
    return data;
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every entry of a folder (hidden ones included), recursively, relative to it, sorted.
inline QStringList entriesOf(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

struct ApiFixture {
    static inline const QString Token = QStringLiteral("test-token-7f3a");

    QTemporaryDir scratch;
    TestTls tls;
    std::unique_ptr<DevServer> server;
    std::shared_ptr<DiskAPIClient> client;

    explicit ApiFixture(const QString &host = QStringLiteral("127.0.0.1"), const TestTls &sameCertificates = TestTls())
        : tls(sameCertificates)
    {
        DevServer::Options options{scratch.filePath(QStringLiteral("root")), Token, host};
        tls.serve(options);
        server = std::make_unique<DevServer>(options);
        server->start();
        client = makeClient(server->origin());
    }

    // A client for origin that trusts this fixture's stand-in.
    std::shared_ptr<DiskAPIClient> makeClient(const QUrl &origin, const QString &token = Token) const
    {
        auto made = std::make_shared<DiskAPIClient>(token, ServiceConfig::forOrigin(origin));
        made->setNetworkSettings(tls.clientSettings());
        return made;
    }

    // Writes a file under the served folder (relative path, parents created).
    void writeFile(const QString &relative, const QByteArray &contents = {}) const
    {
        const QString path = QDir(server->root()).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            qFatal("cannot write the fixture file");
    }
    void makeFolder(const QString &relative) const { QDir(server->root()).mkpath(relative); }

    QList<DevServer::RecordedRequest> apiRequests() const
    {
        QList<DevServer::RecordedRequest> result;
        for (const auto &r : server->requests()) {
            if (r.path.startsWith("/v1/disk"))
                result.append(r);
        }
        return result;
    }
};

// The kind of DiskAPIError an outcome failed with, or -1 (success or another exception type).
template<typename T>
int errorKind(const Outcome<T> &outcome)
{
    const auto error = outcome.template errorAs<DiskAPIError>();
    return error ? int(error->kind()) : -1;
}
