#pragma once

#include "ignorerules.h"
#include "syncdecision.h"
#include "syncitemstate.h"
#include "syncmode.h"
#include "syncpolicystore.h"
#include "syncrun.h"
#include "syncschedule.h"
#include "syncstate.h"
#include "transfertask.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class DiskAPIClient;
class QSettings;
class LocalFolder;
class SyncFolderWatcher;
class SyncPause;
class QTimer;
struct DiskResource;

// Keeps one local folder (the sync folder) in step with the disk.
//
// One long-lived object on the UI thread, created by the store. It holds the observable sync
// state, the policy, the on/off switch, the folder and the recent transfers; it persists its
// settings ("SyncPolicyStore", "SyncFolderPath", "SyncEnabled", "SyncPropagateDeletes") in the
// QSettings it is given
// (not owned); and it schedules runs between startTimer() and detach() (SyncSchedule): a full
// walk of both sides paced by what the last one cost (at least every 25 s while the folder
// watcher cannot vouch for the local side), and between full walks walks of only the folders
// that changed: those the watcher saw change (soon after the change) and those of the files
// that the cheap last-uploaded hint, asked every 25 s, shows new or changed. A setting that
// changes the result and a request run a full walk at once.
//
// Each run is a SyncRun given what it needs (the client, the folder, the journal's place, a
// snapshot of the policy and the settings) with the engine as its observer: the engine keeps
// the tasks, the state and the schedule. A run walks the tree one folder at a time: it observes
// the cloud listing (complete or not), the local folder (read once through directory
// descriptors, no link followed) and the journal of the last agreement, decides per entry
// (decide(), pure), and acts one entry at a time, writing the journal only after a checked
// result. Deletions are held until the whole tree is decided, so the guards (mass deletion, an
// emptied or missing sync folder, partial listings) can hold them back. Care with people's
// files: a run never removes or replaces a local file whose content the cloud does not hold (a
// replaced or deleted file goes to the desktop's trash first), never follows a symbolic link,
// and never writes outside the sync folder. See docs/sync.md for every rule.
//
// Every setter compares before it emits. A run keeps the client it started with until it ends,
// even if detach() or setApi() drop it meanwhile; the engine may be destroyed during a run,
// which then ends quietly.
class SyncEngine : public QObject, private SyncRunObserver
{
    Q_OBJECT
    Q_PROPERTY(SyncState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QDateTime lastSyncDate READ lastSyncDate NOTIFY lastSyncDateChanged)
    Q_PROPERTY(bool syncEnabled READ isSyncEnabled WRITE setSyncEnabled NOTIFY syncEnabledChanged)
    Q_PROPERTY(QString syncFolderPath READ syncFolderPath WRITE setSyncFolder NOTIFY syncFolderPathChanged)

public:
    static constexpr int defaultIntervalMs = 25'000;
    static constexpr int maxTasks = 30;
    // Uploads and downloads of a run going on at once (the rate limits hold for all of them).
    static constexpr int MaxConcurrentTransfers = 4;

    // Reads the three settings; creates no folder, starts no timer, touches no network.
    explicit SyncEngine(QSettings *settings, QObject *parent = nullptr);
    ~SyncEngine() override;

    SyncState state() const { return m_state; }
    // End time of the last run that got past the guards; invalid when there was none.
    QDateTime lastSyncDate() const { return m_lastSyncDate; }
    const SyncPolicyStore &policy() const { return m_policy; }
    SyncMode mode(const QString &path) const { return m_policy.mode(path); }
    bool isSyncEnabled() const { return m_syncEnabled; }
    // The sync folder, an absolute, clean path (default: home + "/Nimbrel").
    QString syncFolderPath() const { return m_syncFolder; }
    // Transfers of recent runs, newest first, at most 30; in memory only.
    const QList<TransferTask> &tasks() const { return m_tasks; }
    std::shared_ptr<DiskAPIClient> api() const { return m_api; }
    bool isRunning() const { return m_running; }
    // The user's pause (no runs while paused; lifting it starts one), persisted in the settings.
    SyncPause *pause() const { return m_pause.get(); }
    // Watches the sync folder between startTimer() and detach(); a local change starts a run
    // (after the current one, when one is going).
    SyncFolderWatcher *watcher() const { return m_watcher.get(); }

    // The client of the signed-in account (null when signed out). Set before startTimer().
    void setApi(std::shared_ptr<DiskAPIClient> api);
    // (Re)starts the one repeating schedule and starts one run at once.
    void startTimer();
    bool isTimerActive() const;
    // The schedule's tick (default 25 s): a cloud hint, or the full walk when it is due. Also
    // the shortest time between full walks. Tests shorten it; takes effect at the next
    // startTimer().
    void setSyncInterval(int ms);
    int syncInterval() const { return m_intervalMs; }
    // Bounds of the paced interval between full walks (while the watcher covers the folder);
    // minMs <= 0: the tick. Tests fix it; default: from the tick to a day.
    void setFullWalkBounds(qint64 minMs, qint64 maxMs);
    const SyncSchedule &schedule() const { return m_schedule; }
    // How many files the last-uploaded hint asks for.
    static constexpr int hintLimit = 20;
    // The page of the trash the trash hint reads (DiskAPIClient::listTrash() asks for 500).
    static constexpr int trashHintLimit = 500;
    // Stops the schedule, forgets the client, state becomes idle. A run in progress goes on
    // with its own client and sets its final state when it ends.
    void detach();

    // One run, or nothing when sync is off, there is no client or a run is going. Never throws:
    // a transport failure ends in offline, every other failure in error.
    QCoro::Task<void> syncNow();

    // Stores the folder under "SyncFolderPath" and creates it (a failure is ignored; the next
    // run reports it), unless a journal of this account records it: a synced folder that is
    // missing is made again only once the person confirms (see pendingDeletions()). Starts no
    // run. A folder that cannot be the sync folder (the root, the
    // home folder itself, a system folder, a relative path, a pseudo file system: see
    // SyncFolderCheck) is refused: nothing changes, and its Russian text is returned.
    std::optional<QString> setSyncFolder(QString path);
    // Why the current sync folder cannot be synced (a stored setting edited by hand), or
    // nothing; every run asks again and ends in error with this text, touching nothing.
    std::optional<QString> syncFolderProblem() const;
    // Stores the switch under "SyncEnabled". Off: state idle. On: starts a run.
    void setSyncEnabled(bool enabled);
    // Replaces the global mode, drops an override of the root (the default is the whole disk's
    // mode), saves the policy and starts a run.
    void setGlobalMode(SyncMode mode);
    // Sets the override of path (the key kept as given), saves the policy and starts a run.
    void setMode(SyncMode mode, QString path);
    // Records the override like setMode(), then makes the local side follow at once: for
    // everywhere/computerOnly (with a client) creates the local folder of a folder path; for
    // cloudOnly (path not "/", with a client) removes the local copies that the cloud holds.
    // Then runs and waits for that run (at most one run results; none when one is going).
    // isFolder: whether path names a folder; when unknown the engine asks the cloud.
    // Never throws.
    QCoro::Task<void> applyModeChange(SyncMode mode, QString path,
                                      std::optional<bool> isFolder = std::nullopt);
    // Deletes an override without saving; stored with the next save of the policy.
    void removeOverride(QString path);

    // What the app's own window changed in the cloud reaches the sync folder at once, as the
    // same change (syncappchanges.cpp). A run going on leaves the entries alone from the call
    // on, and the change is applied when it ends. Never throw; where the local side cannot
    // follow (its new place taken, the folder held by another process), the walk decides.
    // The resource at from was moved (renamed) to to: its local copy is renamed the same way
    // and its record follows; nothing is transferred again.
    QCoro::Task<void> followCloudMove(QString from, QString to);
    // The resource at path went to the cloud trash: its local copy goes to the desktop trash
    // when the cloud held the same content (a file, or every file of a folder, unchanged since
    // the last agreement); a local edit stays and goes up again as any walk would send it.
    QCoro::Task<void> followCloudDeletion(QString path);
    // Files were uploaded into the cloud folder folder: a run over that folder at once.
    void noteCloudChange(QString folder);

    // The account whose journal the runs use (accountKey() of its token); set by whoever sets
    // the client. Empty: no journal, every run decides as a first run (nothing is deleted).
    void setAccountKey(QString key);
    QString accountKey() const { return m_accountKey; }
    // Where the journals and the run lock live (default: the application's data folder).
    void setJournalFolder(QString dir);
    QString journalFolder() const { return m_journalFolder; }
    // Called before each action of every run (tests change a file between a decision and its
    // action there); taken by the next run. Empty: none.
    void setBeforeActionHook(SyncRun::Hook hook) { m_beforeAction = std::move(hook); }

    // "SyncPropagateDeletes" (off by default): a deletion on one side since the last agreement
    // is carried to the other (to the cloud trash or the desktop trash). Off: the deleted file
    // comes back from the other side.
    bool propagateDeletes() const { return m_propagateDeletes; }
    void setPropagateDeletes(bool on);

    // The names the runs leave alone (see IgnoreRules): neither uploaded, downloaded nor deleted
    // on either side, forgotten by the journal, and no reason for the watcher to wake a run.
    // Kept under "SyncExcludePatterns"; the built-in list until the user edits it.
    const IgnoreRules &ignoreRules() const { return m_ignoreRules; }
    // Stores the list and starts a run (when it changed).
    void setIgnorePatterns(QStringList patterns);
    // Whether the entry at cloudPath ("disk:/A/b" or "/A/b") is excluded, itself or through a
    // folder on the way; for the per-file state and the mode-change preview.
    bool isExcluded(const QString &cloudPath, bool isDir) const;
    // The text of the per-file state for an excluded entry.
    static QString excludedStateText();

    // Files the runs brought back from the cloud because they were deleted here while
    // deletions are not carried over (propagateDeletes() off), oldest first, as paths below
    // the disk ("/A/b.txt"). Kept until carried over or kept, and forgotten with the account.
    const QStringList &returnedFiles() const { return m_returnedFiles; }
    // Carries those deletions over after all (syncenginereturns.cpp): each one unchanged since
    // it came back goes to the desktop trash here, and the run started at once sends its cloud
    // copy to the cloud trash, only while the cloud still holds that version. Many at once are
    // held back for confirmDeletions() like any mass deletion. One edited since it came back
    // stays on both sides. The list is emptied. Never throws.
    QCoro::Task<void> carryOverReturnedFiles();
    // The person keeps them: the list is emptied, nothing is deleted.
    void keepReturnedFiles();

    // Deletions the last run held back because they were too many (more than half of the files
    // the journal knows, and more than 10), or because the sync folder was empty or missing;
    // 0 when none wait.
    int pendingDeletions() const { return m_pendingDeletions; }
    // Lets the next run carry the held-back deletions out, and starts it.
    void confirmDeletions();

    // A run soon: several requests within delayMs give one run (for watchers and hooks).
    void requestRun(int delayMs = 1000);

    // What the last run did, for benchmarks and logs.
    using RunStats = SyncRunStats;
    RunStats lastRunStats() const { return m_lastRunStats; }

    // The place of a cloud path ("disk:/A/b" or "/A/b") in the sync folder; "/" and "disk:/"
    // give the folder itself. Empty when the path has no local counterpart: a ".." component,
    // a path in another notation ("trash:"), a path that would leave the folder after
    // cleaning, or one that passes through a symbolic link inside the folder.
    QString localURL(QString cloudPath) const;

    // Where item stands with the sync folder (syncitemstate.cpp): the last run's failure of it
    // (or of something in a folder), a transfer going on, its mode, else one look at its place
    // here. Cheap: meant for the visible rows of a table. reason: the failure's text.
    SyncItemState itemState(const DiskResource &item, QString *reason = nullptr) const;
    // Items the last run could not sync, by lookup key, with the reason.
    const QHash<QString, QString> &failedItems() const { return m_failedItems; }

Q_SIGNALS:
    void stateChanged(const SyncState &state);
    void lastSyncDateChanged(const QDateTime &date);
    void policyChanged(const SyncPolicyStore &policy);
    void syncEnabledChanged(bool enabled);
    void syncFolderPathChanged(const QString &path);
    // Every change of the list or of a task's field.
    void tasksChanged();
    // A run that got past the guards has ended (after its final state and lastSyncDate).
    void runFinished();
    void propagateDeletesChanged(bool on);
    void ignoreRulesChanged();
    void pendingDeletionsChanged(int count);
    // returnedFiles() changed; added: the files a run has just brought back (empty when the
    // list only shrank).
    void returnedFilesChanged(const QStringList &added);
    // Both sides changed one file differently: the local edit was kept beside it as copyName
    // (in the same folder) and goes to the cloud under that name; cloudPath gets the cloud's.
    void conflictCopyMade(const QString &cloudPath, const QString &copyName);
    // The failed items changed (itemState() may say otherwise now; transfers and the policy
    // have their own signals).
    void itemStatesChanged();

private:
    // The run's view of the ignore rules (empty when nothing is excluded).
    SyncRun::Exclusion exclusion() const;
    void setState(const SyncState &state);
    void setLastSyncDate(const QDateTime &date);
    void setPolicy(const SyncPolicyStore &policy);
    void setPendingDeletions(int count);
    void setFailedItems(QHash<QString, QString> failed);
    void loadPolicy();
    void savePolicy();
    void storeMode(SyncMode mode, const QString &path);
    void startRunDetached(const char *why);
    // After a run: the files it brought back join the list, and carried-over deletions that
    // are done (or undone by the person) are forgotten (syncenginereturns.cpp).
    void takeReturnedFiles(const SyncRun &run);

    // Transfer tasks, by id. finishTask() sets every field before it announces the change.
    void appendTask(const QUuid &id, TransferTask::Kind kind, QString path, QString localPath, qint64 bytesTotal);
    TransferTask *runningTask(const QUuid &id);
    void setTaskProgress(const QUuid &id, qint64 done, qint64 total);
    void finishTask(const QUuid &id, bool success, QString errorMessage = {});

    // What the running run tells (SyncRunObserver).
    void taskStarted(const QUuid &task, TransferTask::Kind kind, const QString &path, const QString &localPath,
                     qint64 bytesTotal) override;
    void taskProgress(const QUuid &task, qint64 done, qint64 total) override;
    void taskFinished(const QUuid &task, bool success, const QString &errorMessage) override;
    void conflictCopyKept(const QString &cloudPath, const QString &copyName) override;
    void deletionsHeldBack(int count) override;
    // The walk of a run: the whole tree, or the folders the schedule names (syncengineschedule.cpp);
    // feeds the schedule what it cost.
    SyncSchedule::Plan walkPlan() override;
    void walkEnded(const SyncSchedule::Plan &plan, bool finished, const SyncRunStats &stats, int failures) override;

    // Until no run is going (each one holding keys back meanwhile); false if the engine went.
    QCoro::Task<bool> waitForRunsToHold(QStringList keys);
    // The schedule's tick, the watcher's report and the cloud hint (syncengineschedule.cpp).
    void scheduleTick();
    void takeLocalChanges();
    QCoro::Task<void> checkHint();
    bool mayAskCloud() const;
    // A run over what changed (a full walk when one is due), after the current run.
    void startPartRunDetached(const char *why);
    qint64 nowMs() const;

    QSettings *m_settings;
    SyncState m_state;
    QDateTime m_lastSyncDate;
    SyncPolicyStore m_policy;
    bool m_syncEnabled = true;
    QString m_syncFolder;
    // pathProblem() of m_syncFolder: while set, no local path is mapped into it.
    std::optional<QString> m_folderProblem;
    QList<TransferTask> m_tasks;
    std::shared_ptr<DiskAPIClient> m_api;
    QTimer *m_timer = nullptr;
    int m_intervalMs = defaultIntervalMs;
    bool m_running = false;
    std::shared_ptr<SyncRun> m_run; // the run going on, if any
    bool m_runPartWanted = false;   // the run going on was asked to walk only what changed
    SyncRun::Hook m_beforeAction;
    // Not children: the engine's only child timer is its schedule.
    std::unique_ptr<SyncPause> m_pause;
    std::unique_ptr<SyncFolderWatcher> m_watcher;
    SyncSchedule m_schedule;
    qint64 m_fullMinMs = 0; // 0: the tick
    qint64 m_fullMaxMs = SyncSchedule::defaultMaxFullMs;
    bool m_partRunWanted = false; // the run being started walks only what changed
    bool m_hintChecking = false;
    bool m_changePending = false; // a change came during a run: another run after it
    const QString m_prefsKey;
    QString m_accountKey;
    QString m_journalFolder;
    bool m_propagateDeletes = false;
    IgnoreRules m_ignoreRules;
    int m_pendingDeletions = 0;
    bool m_deletionsConfirmed = false;
    QTimer *m_requestTimer = nullptr;
    RunStats m_lastRunStats;
    QHash<QString, QString> m_failedItems;
    QStringList m_returnedFiles;
    QSet<QString> m_carryOver; // journal keys whose deletion the runs carry to the cloud
};
