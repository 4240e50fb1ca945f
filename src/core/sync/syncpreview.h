#pragma once

#include "sync/ignorerules.h"
#include "sync/syncmode.h"
#include "sync/syncpolicystore.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class DiskAPIClient;

// What a change of one path's sync mode would do, worked out before the change is made, from
// the cloud's listings and the local folder. Nothing is changed and no link is followed.
//
// Before cloudOnly: which local files would go (freed: the cloud holds a file at the same place
// with the same size and the same md5, the rule the engine removes by) and which stay because
// the cloud lacks them, holds other bytes, gives no md5, could not be listed, or because they
// are links or special files (the engine never removes those). Before everywhere or
// computerOnly: which cloud files the next run would download (missing locally, or a smaller
// local copy under everywhere).
struct SyncPreview {
    enum class KeepReason {
        notInCloud,       // no file of that name in the cloud folder
        differentInCloud, // the cloud's file has another size or md5 (or gives no md5)
        notChecked,       // the cloud folder could not be listed
        notRegularFile,   // a symbolic link or a special file
        excluded,         // the ignore rules leave it out of the sync
    };
    struct KeptFile {
        QString path; // relative to the changed folder ("a/b.txt"); the file's name for a file
        qint64 size = 0;
        KeepReason reason = KeepReason::notInCloud;
    };
    // At most this many kept files are listed; keptFiles counts them all.
    static constexpr int maxListed = 500;

    SyncMode mode = SyncMode::cloudOnly;
    QString cloudPath;

    // Before cloudOnly.
    int freedFiles = 0;
    qint64 freedBytes = 0;
    int keptFiles = 0;
    qint64 keptBytes = 0;
    // Of the kept files, those the ignore rules leave out.
    int excludedFiles = 0;
    qint64 excludedBytes = 0;
    QList<KeptFile> kept;

    // Before everywhere or computerOnly.
    int downloadFiles = 0;
    qint64 downloadBytes = 0;

    // cloudOnly for the whole disk ("/"): no local copy is removed, nothing was looked at.
    bool wholeDiskKept = false;
    // False when a cloud listing failed: the figures then cover what could be read.
    bool complete = true;

    bool freesSpace() const { return mode == SyncMode::cloudOnly; }
    // The figures as sentences, for the dialog and the command line.
    QStringList summaryLines() const;
};

// The Russian text of a reason, for lists of kept files.
QString keepReasonText(SyncPreview::KeepReason reason);
// "1 файл", "3 файла", "5 файлов".
QString fileCountText(int count);

// Works out the preview of setting mode on cloudPath, whose place in the sync folder is
// localPath (SyncEngine::localURL; empty: the path has no local counterpart, nothing local is
// touched). policy is the engine's policy before the change. Every entry below cloudPath is
// counted under the mode it has after the change, by the rules of the next run (decide(), the
// reconciled depth, folders kept in the cloud passed through for the overrides below them);
// what a deeper override keeps on the computer is neither freed nor listed as kept. Listing
// failures do not throw: they make the preview incomplete. Authorisation and connection
// failures of the first request do throw (DiskAPIError), as nothing can be said then.
// ignore: the engine's ignore rules; an excluded entry is neither freed nor downloaded, and
// is listed as kept ("исключён").
QCoro::Task<SyncPreview> previewModeChange(std::shared_ptr<DiskAPIClient> api, QString cloudPath,
                                           QString localPath, SyncMode mode,
                                           SyncPolicyStore policy = SyncPolicyStore(),
                                           IgnoreRules ignore = IgnoreRules());
