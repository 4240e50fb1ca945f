#pragma once

#include "synccloudlisting.h"
#include "syncdecision.h"
#include "syncjournal.h"
#include "synclocalfolder.h"
#include "syncpolicystore.h"
#include "syncschedule.h"
#include "syncstate.h"
#include "synctransferpool.h"
#include "transfertask.h"

#include "api/records.h"
#include "api/transfercontrol.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class DiskAPIClient;

// What one run did, for benchmarks and logs.
struct SyncRunStats {
    int listingPages = 0;
    int filesHashed = 0;
    int transfers = 0;
    int deletions = 0;
    int moves = 0;         // renames and moves followed on the other side
    bool fullWalk = true;  // the whole tree; else only the folders that changed
    int foldersWalked = 0; // folders listed or read
    qint64 cpuMs = 0;      // the process's CPU while the run walked
};

// The one action a run is about to carry out, as the hook before each action sees it.
struct SyncRunStep {
    SyncAction action = SyncAction::nothing;
    QString key;       // journal path ("/A/b")
    QString cloudPath; // the cloud item's path
    QString localPath; // its place in the sync folder
};

// Whoever started a run and shows what it does: its transfers, its copies, its held-back
// deletions, and (for the engine's schedule) what the walk covers and what it cost. Every
// method is called on the run's thread; the defaults do nothing and walk the whole tree.
class SyncRunObserver
{
public:
    virtual ~SyncRunObserver() = default;

    // A transfer begins, moves on, ends; several may be going at once, each told by its id.
    virtual void taskStarted(const QUuid &task, TransferTask::Kind kind, const QString &path,
                             const QString &localPath, qint64 bytesTotal);
    virtual void taskProgress(const QUuid &task, qint64 done, qint64 total);
    virtual void taskFinished(const QUuid &task, bool success, const QString &errorMessage);
    // Both sides changed one file differently: the local edit was kept beside it as copyName.
    virtual void conflictCopyKept(const QString &cloudPath, const QString &copyName);
    // Deletions held back by the guards (0: none wait).
    virtual void deletionsHeldBack(int count);
    // What this walk covers, asked once the run is past its guards.
    virtual SyncSchedule::Plan walkPlan();
    // The walk ended: finished (or stopped by a failure), what it cost so far, how many items failed.
    virtual void walkEnded(const SyncSchedule::Plan &plan, bool finished, const SyncRunStats &stats, int failures);
};

// One run over the sync folder: the lock, the journal, the guards on the folder, the walk (one
// folder at a time: observe both sides and the journal, decide per entry, act), then the
// deletions that were held until the whole tree was decided.
//
// Everything it needs comes in with its Inputs; it reads nothing of whoever started it. Keep it
// in a shared pointer for the length of exec(). abandon() drops the observer (its owner is
// going away): the run then ends quietly at its next step.
class SyncRun
{
public:
    // Before each action: may change either side (tests reproduce races here); the run checks
    // again what the action depends on, as it always does.
    using Hook = std::function<QCoro::Task<void>(SyncRunStep step)>;
    // Whether an entry below the sync folder ("A/b.txt", no leading "/") is left out of the
    // sync altogether: neither side of it is touched. Default: nothing is.
    using Exclusion = std::function<bool(const QString &relativePath, bool isDir)>;

    struct Inputs {
        std::shared_ptr<DiskAPIClient> api;
        QString root;          // the sync folder, absolute and clean
        QString journalFolder; // where the journal and the run lock live
        QString accountKey;    // empty: no journal, every entry decided as at a first meeting
        SyncPolicyStore policy;
        bool propagateDeletes = false;
        bool deletionsConfirmed = false; // held-back deletions may go this time
        int pendingDeletions = 0;        // held back by the run before
        SyncRunObserver *observer = nullptr; // null: nobody watches
        Hook beforeAction;
        Exclusion excluded;
        // Journal keys whose deletion here is carried to the cloud this time even with
        // propagateDeletes off (the person asked for it: SyncEngine::carryOverReturnedFiles()).
        QSet<QString> carryOver;
        // Uploads and downloads of a folder that go on at once (each a coroutine on the run's
        // thread over the client's kept-alive connections); every other action goes in turn.
        // The client's rate limits hold for all of them together.
        int maxConcurrentTransfers = 1;
    };

    explicit SyncRun(Inputs inputs);
    ~SyncRun();
    SyncRun(const SyncRun &) = delete;
    SyncRun &operator=(const SyncRun &) = delete;

    // The run, to its end. Never throws: a transport failure ends in offline, every other
    // failure in error. Nothing after abandon().
    QCoro::Task<SyncState> exec();
    // The observer is gone: no more calls to it, the transfers going on are cancelled, and the
    // run ends at its next step.
    void abandon();
    bool isAbandoned() const { return m_abandoned; }
    // A policy change during the run applies to the entries decided after it.
    void setPolicy(const SyncPolicyStore &policy) { m_in.policy = policy; }
    const SyncRunStats &stats() const { return m_stats; }
    // Deletions held back at the end (0: none wait).
    int pendingDeletions() const { return m_pendingDeletions; }
    // An entry (a journal path, with everything below it) that the app is changing itself, a
    // rename or a deletion made in its window: from now on this run leaves it alone.
    void holdBack(const QString &key) { m_held.insert(key); }
    bool isHeld(const QString &key) const;
    // The items that failed, by lookup key, with the reason (the first maxFailedItems).
    static constexpr int maxFailedItems = 1000;
    const QHash<QString, QString> &failedItems() const { return m_failedItems; }
    // Files this run brought back from the cloud only because their deletion here is not
    // carried over (deleted here since the last agreement, unchanged in the cloud, deletions
    // off), as journal keys ("/A/b.txt"), in the order met.
    const QStringList &returnedFiles() const { return m_returned; }

    // "/" + name below the root, folder + "/" + name elsewhere (the folder's notation kept).
    static QString childPath(const QString &folder, const QString &name);
    // The journal key of a child: always "/A/b", NFC.
    static QString childKey(const QString &folderKey, const QString &name);
    static QString nameKey(const QString &name);
    // The hidden name a cloud file is set aside under while it is replaced: the same for one
    // name on every computer.
    static QString asideName(const QString &name);
    static bool isAsideName(const QString &name);
    // The folder of a cloud path, in its notation ("disk:/A/b" gives "disk:/A", "/b" gives "/").
    static QString parentPath(const QString &cloudPath);
    // The same file content: size and md5 (or, without hashes, size and modification time).
    static bool sameVersion(const DiskResource &a, const DiskResource &b);

private:
    struct Abandoned {};

    // One folder of the walk: where it is on both sides and what is known of each side.
    struct FolderWork {
        QString key;            // journal path ("/" for the root)
        QString cloudPath;      // the path the API is asked with
        QStringList components; // below the sync folder
        int depth = 0;
        bool cloudKnownEmpty = false; // just created, or gone from the cloud: nothing to list
        bool cloudMissing = false;    // gone from the cloud since the base (deletions on)
        bool localMissing = false;    // deleted here since the base (deletions on)
        // cloudMissing: the folders above it that are gone from the cloud too, from the top;
        // made again with it when something in it needs the cloud.
        QStringList cloudParentsMissing;
    };

    // One entry of a folder on both sides and in the journal.
    struct Slot {
        QString name;      // the local name when the computer has the entry, else the cloud's
        QString key;       // journal path
        QString cloudPath; // the cloud item's path, or the one built from the folder's
        std::optional<LocalState> local;
        std::optional<DiskResource> item;
        std::optional<JournalEntry> base;
    };

    // A deletion decided during the walk, carried out (or held back) once the walk is over.
    struct Deletion {
        bool inCloud = false; // the cloud's copy goes to the cloud trash; else the local one
        bool isDir = false;   // an emptied folder (after its contents)
        QString key;          // journal path
        QString cloudPath;
        QStringList folder;   // local components of the containing folder
        QString name;
        std::optional<LocalState> local; // deleteLocal: the state it had when decided
        std::optional<DiskResource> item; // deleteCloud: the version decided on
    };

    // A download received and checked, waiting for its batch to be flushed before it takes its name.
    struct Placement {
        QUuid task;
        Slot slot;
        DiskResource item;     // the version received
        QString temporary;     // its hidden name in the folder
        std::shared_ptr<LocalFolder> folder;
    };

    // An upload of a new name that arrived, waiting to be checked against what the cloud holds.
    struct UploadCheck {
        QUuid task;
        Slot slot;
        LocalState before;               // the local file when the upload began
        std::optional<LocalState> after; // and once it had been sent
        TransferResult sent;
    };

    QCoro::Task<SyncState> frame();
    // The walk: the whole tree from root, or the folders the plan names.
    QCoro::Task<void> walkTree(std::shared_ptr<LocalFolder> root);
    // One named folder alone (or its nearest ancestor that exists here).
    QCoro::Task<void> walkPart(QStringList components, std::shared_ptr<LocalFolder> root);
    // Observe, decide and act for one folder, then its sub-folders (syncwalk.cpp).
    QCoro::Task<void> syncFolder(FolderWork work, std::shared_ptr<LocalFolder> local);
    // The held-back deletions, once the guards have looked at all of them.
    QCoro::Task<void> applyDeletions();
    // What the walk held back that would bring an entry back where it went (below), carried
    // out once every folder was seen.
    QCoro::Task<void> applyRestores();
    // Decides one slot (its base, both sides, its mode) without touching anything.
    SyncDecision decideSlot(const Slot &slot, const DecisionSettings &settings) const;
    // Carries one decision out; item failures are recorded, run-ending ones thrown.
    QCoro::Task<void> perform(Slot slot, SyncDecision decision, FolderWork work,
                              std::shared_ptr<LocalFolder> local);
    // The act phase of one folder: every decision in order, its uploads and downloads side by
    // side in the pool; returns once none of them is going any more.
    QCoro::Task<void> act(QList<Slot> slots, QList<SyncDecision> decisions, FolderWork work,
                          std::shared_ptr<LocalFolder> local, DecisionSettings settings);

    // Renames and moves (syncmoves.cpp). An entry new at its name on one side that the journal
    // recorded elsewhere, gone from there on that side and unchanged on the other, is moved on
    // the other side too: the slot as it is after the move, or nothing when the evidence is not
    // clear (the walk then goes on as for any new entry).
    QCoro::Task<std::optional<Slot>> followMove(Slot slot, SyncDecision decision, std::shared_ptr<LocalFolder> folder);
    QCoro::Task<std::optional<Slot>> followLocalMove(Slot slot, std::shared_ptr<LocalFolder> folder);
    QCoro::Task<std::optional<Slot>> followCloudMove(Slot slot, std::shared_ptr<LocalFolder> folder);
    // Whether the cloud no longer has the entry at this journal path (only "not found" says so).
    QCoro::Task<bool> goneFromCloud(QString key);
    // Whether an entry recorded at key may be moved at all: not kept in the cloud only, not excluded.
    bool mayMove(const JournalEntry &record) const;

    // The actions (syncactions.cpp).
    QCoro::Task<void> download(Slot slot, std::shared_ptr<LocalFolder> folder);
    // The downloads received so far: their bytes flushed to the disk (all at once), each placed
    // over what its decision saw, the folder's names flushed (all of it on a worker thread),
    // then recorded. A failed flush fails every file of it and records none.
    QCoro::Task<void> placeDownloads();
    // The uploads of new names of the folder that arrived so far, checked against what the
    // cloud holds (its listing, when that is fewer requests than one per file) and recorded.
    // Without a folder (uploads of several folders) each file is asked for.
    QCoro::Task<void> checkUploads(QString folderCloudPath, qsizetype folderEntries);
    // An upload checked against what the cloud holds after it: its journal row (appended to
    // rows) as agreed, or, when the local file changed or the cloud holds other bytes, with the
    // local side unknown, and then the reason it failed.
    std::optional<QString> recordUpload(const UploadCheck &check, const DiskResource &uploaded,
                                        QList<JournalEntry> *rows);
    QCoro::Task<void> upload(Slot slot, std::shared_ptr<LocalFolder> folder, bool overwrite);
    // Both sides hold the same bytes (same size, the local md5 is the cloud's): recorded, true.
    QCoro::Task<bool> recordSameContent(Slot slot, std::shared_ptr<LocalFolder> folder);
    QCoro::Task<void> conflict(Slot slot, FolderWork work, std::shared_ptr<LocalFolder> folder);
    QCoro::Task<void> conflictKeepLocal(Slot slot, FolderWork work, std::shared_ptr<LocalFolder> folder);
    QCoro::Task<void> removeHeldFile(Slot slot, std::shared_ptr<LocalFolder> folder);
    // A file on one side, a folder on the other (synckindchange.cpp): replaceInCloud,
    // replaceLocally or keepBothKinds; each falls back to keeping both.
    QCoro::Task<void> changeKind(Slot slot, SyncDecision decision, FolderWork work,
                                 std::shared_ptr<LocalFolder> folder);
    QCoro::Task<void> keepBothKinds(Slot slot, FolderWork work, std::shared_ptr<LocalFolder> folder);
    // The side of slot that exists goes over to the other, as at a first meeting.
    QCoro::Task<void> takeAsNew(Slot slot, FolderWork work, std::shared_ptr<LocalFolder> folder);
    // Every item below the cloud folder is recorded in the journal below key and unchanged
    // since (budget: items that may be looked at, counted down).
    QCoro::Task<bool> cloudTreeUnchanged(QString cloudPath, QString key, int *budget);
    // The replace protocol (syncreplace.cpp): the listed cloud file set aside and checked to be
    // the version seen (nothing when it is not, or is gone), put back (or beside as a copy when
    // its place was taken), removed once superseded; and the settling of what a run killed
    // on the way left in a folder's listing, before anything in it is decided.
    QCoro::Task<std::optional<DiskResource>> setAside(QString folderCloudPath, QString name, DiskResource seen);
    QCoro::Task<void> putBack(DiskResource aside, QString cloudPath, QString name);
    QCoro::Task<void> dropAside(DiskResource aside, bool toTrash = false);
    // A cloud file sent to the cloud trash only while it is the version seen (a folder: only
    // while it is empty): moved by its name into a hidden folder of its own, checked, deleted
    // from there. False when another version was there (it stays in its place, or beside it as
    // a copy).
    QCoro::Task<bool> removeSeen(DiskResource seen);
    // The hidden folder of a deletion removed, once empty.
    QCoro::Task<void> dropHolder(QString holder);
    QCoro::Task<void> settleAsides(FolderWork work, CloudListing *listing, QStringList names,
                                   QList<JournalEntry> bases);
    // Synced files whose local metadata moved without their size: the md5 of the bytes decides,
    // and the base of one that holds the base's bytes records its state now, so decide() reads
    // it as unchanged (synclocalchange.cpp). A row without a change time records it unhashed.
    QCoro::Task<void> letContentDecide(QList<Slot> *slots, std::shared_ptr<LocalFolder> folder);
    // The md5 of a local file (hex), read through the folder without following links and in
    // slices with the event loop running in between. Throws FileError.
    QCoro::Task<QString> hashLocalFile(std::shared_ptr<LocalFolder> folder, QString name);

    // Items that could not be synced: counted, the first texts kept for the final message.
    void fail(const QString &what, const QString &text);
    int fileDeletions() const;
    // Whether the walk enters the sub-folder that decision leads into.
    bool entersFolder(SyncAction action, const std::optional<JournalEntry> &base, const QString &key);
    void setPendingDeletions(int count);
    // Whether the exclusion leaves the entry out.
    bool isExcluded(const Slot &slot) const;
    // Lets the event loop run when the run has kept it for longer than a slice.
    QCoro::Task<void> breathe();
    // Throws Abandoned when the observer went away while the run was suspended.
    void checkAlive() const;

    SyncRunObserver *observer() const { return m_abandoned ? nullptr : m_in.observer; }
    void taskStarted(const QUuid &task, TransferTask::Kind kind, const QString &path, const QString &localPath,
                     qint64 total);
    void taskFinished(const QUuid &task, bool success, const QString &errorMessage = {});
    // The progress callback of one transfer's task.
    TransferProgress taskProgress(const QUuid &task);

    Inputs m_in;
    bool m_abandoned = false;
    // Every transfer of the run: cancelled when the run is abandoned.
    std::shared_ptr<TransferCancel> m_cancel = std::make_shared<TransferCancel>();
    SyncTransferPool m_pool;
    std::unique_ptr<SyncJournal> m_journal; // null: no record is kept (no account key)
    int m_journalFiles = 0;
    int m_pendingDeletions = 0;

    int m_failureCount = 0;
    QStringList m_failureTexts;
    QHash<QString, QString> m_failedItems;
    QStringList m_returned; // see returnedFiles()

    QList<Placement> m_placing; // see placeDownloads()
    int m_placingNow = 0;       // placeDownloads() under way
    QList<UploadCheck> m_checking; // see checkUploads()
    // Downloads placed (or uploads checked) together at most; a folder's last ones go when its
    // transfers end.
    static constexpr int PlaceBatch = 128;
    // Uploads checked together while their folder's transfers still go. A check lists the whole
    // folder, so its batch is at least half the folder: a folder's listings for its checks add
    // up to a few times its entries, however large it is, not to a listing per PlaceBatch.
    static qsizetype checkBatch(qsizetype folderEntries) { return std::max<qsizetype>(PlaceBatch, folderEntries / 2); }
    QList<Deletion> m_deletions;
    // A download of an entry gone from here, an upload of one gone from the cloud (with
    // deletions off, or an edit on the other side): held until the whole walk has been seen, as
    // the entry may have moved to a place walked later.
    struct Restore {
        Slot slot;
        SyncDecision decision;
        FolderWork work;
    };
    QList<Restore> m_restores;
    // A new cloud folder listed to look for where it came from, by its cloud path: the walk
    // of that folder takes it instead of listing it again.
    QHash<QString, CloudListing> m_listed;
    bool m_restoring = false; // the restores are carried out: nothing is held any more
    QSet<QString> m_held; // see holdBack(); also the places entries were moved away from
    SyncRunStats m_stats;

    // A run over only the folders that changed: the walk enters a sub-folder that both sides
    // had at the last agreement only when it is named too; new, made or deleted folders are
    // entered as in a full walk. m_walked keeps every folder entered, so none is walked twice.
    std::optional<QSet<QString>> m_scope; // journal keys; absent: the whole tree
    QSet<QString> m_walked;

    // Local work between requests runs without suspending; a walk that has kept the event
    // loop for longer than a slice lets it run (see breathe()).
    QElapsedTimer m_slice;
    static constexpr qint64 sliceMs = 8;
};

// The journal's record and the decision's views of it.
BaseState baseState(const JournalEntry &entry);
CloudState cloudState(const DiskResource &item);
JournalEntry journalEntry(const QString &key, const DiskResource &item, const LocalState &local);
bool sameLocal(const LocalState &a, const LocalState &b);
// Everything below a local folder (key its journal path) matches the journal: every file has
// its record and is unchanged since, every folder has its record. budget: entries that may be
// looked at, counted down (past it: false).
bool localTreeUnchanged(const LocalFolder &folder, const QString &key, const SyncJournal &journal, int &budget);

// A failure that ends the run at once: the connection, the authorisation, the quota.
bool endsRun(const std::exception_ptr &failure);
