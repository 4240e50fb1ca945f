#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

// One download or upload, as the tasks view shows it: a transfer of a sync run (the engine's
// tasks()) or one the user started (the store's userTransfers()). A plain value: lists of them
// are copied and compared whole, and a view finds a row again by id.
//
// Progress: bytesDone counts the bytes moved so far; bytesTotal is the size when known (0 while
// it is not, e.g. before a download's reply head arrived). progress is bytesDone / bytesTotal
// while running (0 while the size is unknown) and 1 once finished successfully. bytesPerSecond
// is the recent speed of a running transfer (0 when unknown or finished).
struct TransferTask {
    enum class Kind { upload, download };
    // Who started the transfer: the sync engine or the user (upload, download from the window).
    enum class Origin { sync, user };

    QUuid id;
    Kind kind = Kind::download;
    // The cloud path as the engine used it: the service's path for a download, the built cloud
    // path for an upload. For a user transfer: the cloud file or folder.
    QString path;
    double progress = 0.0; // 0 to 1, see above
    bool isFinished = false;
    bool isError = false; // the finished transfer failed (a cancelled one too)

    Origin origin = Origin::sync;
    // The local file of the transfer (the source of an upload, the destination of a download);
    // may be empty for sync transfers.
    QString localPath;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0; // 0 while unknown
    double bytesPerSecond = 0.0;
    // A cancel is offered: the owner's cancelTransfer(id) stops it (the store's for user
    // transfers). False once the transfer has finished.
    bool cancellable = false;
    bool isCancelled = false; // finished because the user cancelled it (isError is true too)
    // The failure's user-facing text for a finished failed transfer; empty otherwise.
    QString errorMessage;

    // A folder the user uploads: one task for the whole folder. bytesDone and bytesTotal sum
    // the files in it (counted before the first one starts), fileCount counts them, filesDone
    // and filesFailed the ones that ended. Each file also has a task of its own whose parentId
    // is this task's id (rows of the history show only the folder).
    bool isFolder = false;
    int fileCount = 0;
    int filesDone = 0;
    int filesFailed = 0;
    QUuid parentId;
    // When the transfer started and ended (UTC; finishedAt invalid while it runs). The activity
    // history stamps them when it sees the task start and end.
    QDateTime startedAt;
    QDateTime finishedAt;

    // Whole percent from 0 to 100 from progress (for labels).
    int percent() const { return int(progress * 100.0 + 0.5); }

    bool operator==(const TransferTask &other) const = default;
};

// "upload", "download".
QString rawValue(TransferTask::Kind kind);
// "sync", "user".
QString rawValue(TransferTask::Origin origin);

Q_DECLARE_METATYPE(TransferTask)
