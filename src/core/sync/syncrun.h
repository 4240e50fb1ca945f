#pragma once

#include "syncdecision.h"
#include "syncengine.h"
#include "syncjournal.h"
#include "synclocalfolder.h"

#include "api/records.h"

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>

// What one run carries from start to end: its own client (kept alive even if the engine drops
// it), the journal of the sync folder, what failed, and the deletions held back until the whole
// tree has been decided (so that the guards can look at all of them at once).
struct SyncEngine::Run {
    std::shared_ptr<DiskAPIClient> api;
    QPointer<SyncEngine> self;
    std::unique_ptr<SyncJournal> journal; // null: no record is kept (no account key)
    QString root;                         // the sync folder
    bool propagateDeletes = false;
    bool massDeletionConfirmed = false;
    int journalFiles = 0;

    // Items that could not be synced: counted, the first texts kept for the final message.
    int failureCount = 0;
    QStringList failureTexts;
    void fail(const QString &what, const QString &text);

    // A deletion decided during the walk, carried out (or held back) once the walk is over.
    struct Deletion {
        bool inCloud = false;   // the cloud's copy goes to the cloud trash; else the local one
        bool isDir = false;     // an emptied folder (after its contents)
        QString key;            // journal path
        QString cloudPath;
        QStringList folder;     // local components of the containing folder
        QString name;
        std::optional<LocalState> local; // deleteLocal: the state it had when decided
    };
    QList<Deletion> deletions;
    int fileDeletions() const;

    SyncEngine::RunStats stats;

    // A run over only the folders that changed: the walk enters a sub-folder that both sides
    // had at the last agreement only when it is named too; new, made or deleted folders are
    // entered as in a full walk. walked keeps every folder entered, so none is walked twice.
    bool partWanted = false;
    std::optional<QSet<QString>> scope; // journal keys; absent: the whole tree
    QSet<QString> walked;
    // Whether the walk enters the sub-folder of slot that decision leads into.
    bool entersFolder(SyncAction action, const std::optional<JournalEntry> &base, const QString &key);

    // Local work between requests runs without suspending; a walk that has kept the event
    // loop for longer than a slice lets it run (see SyncEngine::breathe()).
    QElapsedTimer slice;
    static constexpr qint64 sliceMs = 8;

    // "/" + name below the root, folder + "/" + name elsewhere (the folder's notation kept).
    static QString childPath(const QString &folder, const QString &name);
    // The journal key of a child: always "/A/b", NFC.
    static QString childKey(const QString &folderKey, const QString &name);
    static QString nameKey(const QString &name);
};

// One folder of the walk: where it is on both sides and what is known of each side.
struct SyncEngine::FolderWork {
    QString key;       // journal path ("/" for the root)
    QString cloudPath; // the path the API is asked with
    QStringList components; // below the sync folder
    int depth = 0;
    bool cloudKnownEmpty = false; // just created, or gone from the cloud: nothing to list
    bool cloudMissing = false;    // gone from the cloud since the base (deletions on)
    bool localMissing = false;    // deleted here since the base (deletions on)
};

// One entry of a folder on both sides and in the journal.
struct SyncEngine::Slot {
    QString name;      // the local name when the computer has the entry, else the cloud's
    QString key;       // journal path
    QString cloudPath; // the cloud item's path, or the one built from the folder's
    std::optional<LocalState> local;
    std::optional<DiskResource> item;
    std::optional<JournalEntry> base;
};

// The journal's record and the decision's views of it.
BaseState baseState(const JournalEntry &entry);
CloudState cloudState(const DiskResource &item);
JournalEntry journalEntry(const QString &key, const DiskResource &item, const LocalState &local);
bool sameLocal(const LocalState &a, const LocalState &b);

// The path below root (both absolute and clean), split into its components; nothing when path
// is not root or below it.
std::optional<QStringList> componentsBelow(const QString &root, const QString &path);

// A failure that ends the run at once: the connection, the authorisation, the quota.
bool endsRun(const std::exception_ptr &failure);
