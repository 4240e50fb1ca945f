#pragma once

// A hook for a sync run (SyncEngine::setBeforeActionHook) that makes one item fail: before the
// download of the cloud file whose path ends with suffix, the stand-in's bytes of it change
// (same size, other bytes) behind the listing's back, so what comes is not what was listed.

#include "devserver.h"

#include "sync/syncrun.h"

#include <QFile>

#include <QCoroTask>

inline QCoro::Task<void> changeCloudBeforeDownload(DevServer *server, QString suffix, SyncRunStep step)
{
    if (step.action != SyncAction::download || !step.cloudPath.endsWith(suffix))
        co_return;
    QFile file(server->localPath(step.cloudPath));
    if (!file.open(QIODevice::ReadWrite))
        co_return;
    QByteArray bytes = file.readAll();
    for (char &c : bytes)
        c = char(c ^ 0x20);
    file.seek(0);
    file.write(bytes);
    file.close();
    server->rescan();
}
