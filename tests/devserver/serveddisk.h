#pragma once

#include "devserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

// The stand-in's own tests: a fresh temporary folder whose "disk" subfolder a started server
// serves, and files written straight into it.
struct ServedDisk {
    explicit ServedDisk(const QString &token)
    {
        if (dir.isValid()) {
            server = std::make_unique<DevServer>(DevServer::Options{root(), token});
            server->start();
        }
    }
    bool isValid() const { return dir.isValid() && server && server->origin().port() > 0; }
    QString root() const { return dir.path() + QStringLiteral("/disk"); }
    bool write(const QString &rel, const QByteArray &content) const
    {
        const QString abs = root() + u'/' + rel;
        QDir().mkpath(QFileInfo(abs).path());
        QFile f(abs);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }

    QTemporaryDir dir;
    std::unique_ptr<DevServer> server;
};
