#pragma once

#include "syncmode.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The decision of a sync run for one entry of a folder, from what the journal recorded as the
// last agreement (the base), what the computer holds now and what the cloud listing holds now.
// Pure: no I/O, no event loop; every input is a plain value.

// An entry of the local folder, read without following links.
struct LocalState {
    enum class Kind { file, dir, other }; // other: a link, a socket, a device...
    Kind kind = Kind::file;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    quint64 inode = 0;
    qint64 ctimeNs = 0; // the inode's change time: moves on any write, whatever the mtime says

    bool isFile() const { return kind == Kind::file; }
    bool isDir() const { return kind == Kind::dir; }
};

// An item of the cloud listing.
struct CloudState {
    bool isDir = false;
    std::optional<qint64> size;
    QString md5;    // empty when the listing gave none
    QString sha256; // empty when the listing gave none
    QString modified;
};

// The journal's record of the last state both sides agreed on.
struct BaseState {
    bool isDir = false;
    qint64 cloudSize = -1;
    QString md5;
    QString sha256;
    QString cloudModified;
    qint64 localSize = -1; // -1: the local side is not known to match (an unchecked upload)
    qint64 localMtimeNs = -1;
    quint64 localInode = 0;
    qint64 localCtimeNs = 0; // 0: not recorded (a row from before it was kept)
};

enum class SyncAction {
    nothing,           // in step, or kept as it is by rule
    forget,            // gone on both sides: the base is dropped
    upload,            // local file to the cloud (overwrite as decided)
    download,          // cloud file to the computer, placed only over an unchanged local entry
    conflict,          // both changed, or met without a base: the same bytes are recorded;
                       // otherwise both are kept, the local one as a copy beside the cloud's
    conflictKeepLocal, // the same in computerOnly: the local file keeps its name, the cloud's
                       // version is kept in the cloud as the copy (and comes down as such)
    deleteLocal,       // the local file goes to the desktop trash
    deleteCloud,       // the cloud file goes to the cloud trash
    removeLocalCopy,   // cloudOnly: the local copy goes when the cloud holds the same bytes
    enterFolder,       // both sides have the folder
    createLocalFolder, // the computer lacks the folder: made, then entered
    createCloudFolder, // the cloud lacks the folder: made, then entered
    enterDeletedLocally, // deleted here since the base (deletions on): its cloud entries decide
    enterDeletedInCloud, // deleted in the cloud since the base (deletions on): likewise
    replaceInCloud,    // the local side holds the other kind since the base: the cloud's item
                       // goes to the cloud trash if unchanged since the base, then the local
                       // one goes up; else both are kept (keepBothKinds)
    replaceLocally,    // the cloud side holds the other kind since the base: the local item goes
                       // to the desktop trash if unchanged since the base, then the cloud's
                       // comes down; else both are kept
    keepBothKinds,     // a file on one side, a folder on the other, both changed or met without a
                       // base: one takes a copy's name (the local one; in computerOnly the
                       // cloud's), then each goes over to the other side
    exclude,           // an excluded name: neither side is touched, the journal forgets it
    fail,              // an item that cannot be synced; reason says why
};

struct SyncDecision {
    SyncAction action = SyncAction::nothing;
    bool overwrite = false; // upload: replace the cloud file
    QString reason;         // fail: the user-facing text

    bool operator==(const SyncDecision &other) const = default;
};

struct DecisionInput {
    std::optional<BaseState> base;
    std::optional<LocalState> local;
    std::optional<CloudState> cloud;
    SyncMode mode = SyncMode::everywhere; // the mode of the entry's own path
    bool hidden = false;                  // the name begins with "."
    bool excluded = false;                // the ignore rules leave the entry out
};

struct DecisionSettings {
    bool propagateDeletes = false;
    // The cloud listing of the folder came whole: every page, and as many items as its total.
    // From a partial one nothing is deleted or removed and nothing uploaded over a name.
    bool listingComplete = true;
};

SyncDecision decide(const DecisionInput &input, const DecisionSettings &settings);

// Whether each side changed since the base ("changed" by size, modification time, inode and
// change time locally, the change time only where the base recorded one; by size, md5 and
// "modified" in the cloud). Locally the run lets the content decide where only the metadata
// moved: the same bytes as the base's md5 are recorded as unchanged before decide() sees them.
bool localChanged(const LocalState &local, const BaseState &base);
bool cloudChanged(const CloudState &cloud, const BaseState &base);

// "<name> (конфликт YYYY-MM-DD HH-MM-SS)<ext>": the extension is the part from the last dot
// that is not the first character. A long name is cut between characters (never inside one)
// so that the whole fits 255 bytes of UTF-8.
QString conflictName(const QString &name, const QDateTime &when);

// "nothing", "upload", ... (for logs and tests).
QString rawValue(SyncAction action);
