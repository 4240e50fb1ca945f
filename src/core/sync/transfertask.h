#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

// One download or upload of a sync run, as the tasks view shows it.
struct TransferTask {
    enum class Kind { upload, download };

    QUuid id;
    Kind kind = Kind::download;
    // The cloud path as the engine used it: the service's path for a download, the built cloud
    // path for an upload.
    QString path;
    double progress = 0.0; // 0 while running, 1 once finished
    bool isFinished = false;
    bool isError = false; // the finished transfer failed

    bool operator==(const TransferTask &other) const = default;
};

// "upload", "download".
QString rawValue(TransferTask::Kind kind);

Q_DECLARE_METATYPE(TransferTask)
