#include "syncengine.h"

#include "syncfoldercheck.h"
#include "syncfolderwatcher.h"
#include "syncjournal.h"
#include "syncpause.h"
#include "syncpaths.h"
#include "syncremoval.h"

#include "api/diskapiclient.h"
#include "api/errors.h"
#include "util/async.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QTimer>
#include <QUuid>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcSync, "nimbrel.sync")

namespace {
const QString kFolderKey = u"SyncFolderPath"_s;
const QString kEnabledKey = u"SyncEnabled"_s;
const QString kPropagateKey = u"SyncPropagateDeletes"_s;

// A boolean setting: QSettings on INI files gives every value back as text.
std::optional<bool> storedBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == u"false")
            return false;
        if (value.toString() == u"true")
            return true;
    }
    // No value rather than false, so that each caller picks its own fallback: syncing defaults to
    // on, propagating deletions to off.
    return std::nullopt;
}

// A stored folder as it is read back: an absolute path is cleaned; a relative one is kept as
// text (never resolved against the working directory), so that the run refuses it by name.
QString cleanFolder(const QString &path)
{
    return path.startsWith(u'/') ? QDir::cleanPath(path) : path;
}
} // namespace

SyncEngine::SyncEngine(QSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_prefsKey(u"SyncPolicyStore"_s)
{
    m_syncFolder = cleanFolder(QDir::homePath() + u"/Nimbrel"_s);
    loadPolicy();
    if (m_settings) {
        const QVariant folder = m_settings->value(kFolderKey);
        if (folder.typeId() == QMetaType::QString && !folder.toString().isEmpty())
            m_syncFolder = cleanFolder(folder.toString());
        m_folderProblem = SyncFolderCheck::pathProblem(m_syncFolder, QDir::homePath());
        // Anything but a boolean means on.
        m_syncEnabled = storedBool(m_settings->value(kEnabledKey)).value_or(true);
        m_propagateDeletes = storedBool(m_settings->value(kPropagateKey)).value_or(false);
        m_ignoreRules = IgnoreRules(IgnoreRules::storedPatterns(*m_settings));
    } else {
        m_ignoreRules = IgnoreRules(IgnoreRules::defaultPatterns());
    }
    // A local change walks its folders soon (after the current run); the timer stays for
    // cloud changes and the full walks.
    m_pause = std::make_unique<SyncPause>(settings);
    m_watcher = std::make_unique<SyncFolderWatcher>();
    m_watcher->setIgnoreRules(m_ignoreRules);
    connect(m_pause.get(), &SyncPause::changed, this, [this] {
        if (!m_pause->isPaused())
            startRunDetached("pause lifted");
    });
    connect(m_watcher.get(), &SyncFolderWatcher::changed, this, &SyncEngine::takeLocalChanges);
    connect(this, &SyncEngine::runFinished, this, [this] {
        if (isTimerActive())
            m_watcher->watch(m_syncFolder); // the run may just have created the folder
        if (std::exchange(m_changePending, false))
            startPartRunDetached("change during the run");
    });
    m_journalFolder = SyncJournal::defaultDataDir();
}

SyncEngine::~SyncEngine()
{
    // The run goes on to its next step and ends there, without telling anyone.
    if (m_run)
        m_run->abandon();
}

// Equal values return early, here and in the setters below, so listeners hear of real changes
// only.
void SyncEngine::setState(const SyncState &state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(m_state);
}

void SyncEngine::setLastSyncDate(const QDateTime &date)
{
    if (m_lastSyncDate == date)
        return;
    m_lastSyncDate = date;
    Q_EMIT lastSyncDateChanged(m_lastSyncDate);
}

void SyncEngine::setPolicy(const SyncPolicyStore &policy)
{
    if (m_policy == policy)
        return;
    m_policy = policy;
    if (m_run)
        m_run->setPolicy(m_policy);
    Q_EMIT policyChanged(m_policy);
}

// A policy that does not decode leaves the current one in force, and the stored text stays
// untouched until the next savePolicy.
void SyncEngine::loadPolicy()
{
    if (!m_settings)
        return;
    const QVariant stored = m_settings->value(m_prefsKey);
    if (!stored.isValid())
        return;
    if (auto policy = SyncPolicyStore::fromJson(stored.toByteArray()))
        setPolicy(*policy);
    else
        qCInfo(lcSync) << "stored sync policy ignored: it does not decode";
}

void SyncEngine::savePolicy()
{
    if (!m_settings)
        return;
    m_settings->setValue(m_prefsKey, m_policy.toJson());
}

void SyncEngine::setApi(std::shared_ptr<DiskAPIClient> api)
{
    m_api = std::move(api);
}

void SyncEngine::setAccountKey(QString key)
{
    if (key != m_accountKey) {
        m_schedule.requireFullWalk(); // another journal
        m_carryOver.clear();
        if (!m_returnedFiles.isEmpty()) {
            m_returnedFiles.clear();
            Q_EMIT returnedFilesChanged({});
        }
    }
    m_accountKey = std::move(key);
}

void SyncEngine::setJournalFolder(QString dir)
{
    m_journalFolder = std::move(dir);
}

void SyncEngine::setPropagateDeletes(bool on)
{
    if (m_settings)
        m_settings->setValue(kPropagateKey, on);
    if (m_propagateDeletes == on)
        return;
    m_propagateDeletes = on;
    Q_EMIT propagateDeletesChanged(on);
    startRunDetached("deletion setting");
}

void SyncEngine::setIgnorePatterns(QStringList patterns)
{
    if (m_settings)
        IgnoreRules::storePatterns(*m_settings, patterns);
    if (m_ignoreRules.patterns() == patterns)
        return;
    m_ignoreRules = IgnoreRules(std::move(patterns));
    m_watcher->setIgnoreRules(m_ignoreRules);
    m_schedule.requireFullWalk(); // what is excluded changed everywhere
    Q_EMIT ignoreRulesChanged();
    startRunDetached("exclusions");
}

SyncRun::Exclusion SyncEngine::exclusion() const
{
    if (m_ignoreRules.isEmpty())
        return {};
    // The walk asks per entry on its way down and never enters an excluded folder; the rules
    // travel with the run as they were when it started.
    return [rules = m_ignoreRules](const QString &relativePath, bool isDir) {
        return rules.matchesEntry(relativePath, isDir);
    };
}

bool SyncEngine::isExcluded(const QString &cloudPath, bool isDir) const
{
    return m_ignoreRules.isExcluded(cloudPath, isDir);
}

void SyncEngine::setPendingDeletions(int count)
{
    if (m_pendingDeletions == count)
        return;
    m_pendingDeletions = count;
    Q_EMIT pendingDeletionsChanged(count);
}

// The flag has to be set before the run is started: QCoro tasks begin executing at once, so
// syncNow is already under way inside this call.
void SyncEngine::confirmDeletions()
{
    m_deletionsConfirmed = true;
    startRunDetached("deletions confirmed");
}

// Requests are merged into the first one. With 5000 ms asked for and another 1000 ms request a
// second later, the second is dropped and the run still starts at 5000. Negative delays count as
// 0.
void SyncEngine::requestRun(int delayMs)
{
    if (!m_requestTimer) {
        m_requestTimer = new QTimer(this);
        m_requestTimer->setSingleShot(true);
        connect(m_requestTimer, &QTimer::timeout, this, [this] { startRunDetached("requested"); });
    }
    if (!m_requestTimer->isActive())
        m_requestTimer->start(std::max(0, delayMs));
}

void SyncEngine::setSyncInterval(int ms)
{
    m_intervalMs = ms;
    // An explicit minimum for full walks wins; without one, the timer interval serves as the lower
    // bound.
    m_schedule.setBounds(m_fullMinMs > 0 ? m_fullMinMs : ms, m_fullMaxMs);
}

bool SyncEngine::isTimerActive() const
{
    return m_timer && m_timer->isActive();
}

void SyncEngine::startRunDetached(const char *why)
{
    launchDetached(syncNow(), u"sync run ("_s + QString::fromLatin1(why) + u')');
    // The cloud hint compares each answer with the one before: the first is asked as soon as
    // the schedule runs, together with its first run.
    if (isTimerActive() && !m_schedule.hasHintBaseline() && !m_hintChecking)
        launchDetached(checkHint(), u"cloud hint"_s);
}

// May be called again: the timer is created and connected once, then restarted with the current
// interval. It must be active before startRunDetached, which asks for the cloud hint only while
// the timer runs.
void SyncEngine::startTimer()
{
    if (!m_timer) {
        // A child of the engine: it dies with it, so a firing never reaches a destroyed engine.
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &SyncEngine::scheduleTick);
    }
    m_timer->stop();
    m_timer->start(m_intervalMs);
    m_watcher->watch(m_syncFolder);
    startRunDetached("start");
}

// Only the engine's own reference to the client is dropped; a coroutine holding its copy, such as
// applyModeChange, keeps the client alive until it ends. Folder and policy stay for a later start.
void SyncEngine::detach()
{
    if (m_timer)
        m_timer->stop();
    m_watcher->stop();
    m_schedule.reset();
    m_api.reset();
    setState(SyncState::idle());
}

std::optional<QString> SyncEngine::setSyncFolder(QString path)
{
    if (std::optional<QString> problem = SyncFolderCheck::problem(path, QDir::homePath())) {
        qCInfo(lcSync).noquote() << "sync folder refused:" << path;
        return problem;
    }
    const QString folder = cleanFolder(path);
    m_folderProblem.reset();
    if (m_settings)
        m_settings->setValue(kFolderKey, folder);
    // A folder that was synced before and is missing now (an unmounted disk, a moved folder) is
    // not made again here: the run asks first.
    const bool syncedBefore = !m_accountKey.isEmpty()
        && QFileInfo::exists(m_journalFolder + u'/' + SyncJournal::fileNameFor(m_accountKey, folder));
    if (!syncedBefore && !QDir().mkpath(folder))
        qCInfo(lcSync) << "sync folder could not be created now:" << folder;
    if (m_syncFolder != folder) {
        m_syncFolder = folder;
        m_schedule.requireFullWalk();
        if (isTimerActive())
            m_watcher->watch(m_syncFolder);
        Q_EMIT syncFolderPathChanged(m_syncFolder);
    }
    return std::nullopt;
}

std::optional<QString> SyncEngine::syncFolderProblem() const
{
    return SyncFolderCheck::problem(m_syncFolder, QDir::homePath());
}

void SyncEngine::setSyncEnabled(bool enabled)
{
    if (m_settings)
        m_settings->setValue(kEnabledKey, enabled);
    if (m_syncEnabled != enabled) {
        m_syncEnabled = enabled;
        Q_EMIT syncEnabledChanged(m_syncEnabled);
    }
    if (!enabled)
        setState(SyncState::idle());
    else
        startRunDetached("switched on");
}

void SyncEngine::setGlobalMode(SyncMode mode)
{
    SyncPolicyStore policy = m_policy;
    policy.globalMode = mode;
    // The default mode is the whole disk's: an override of the root would hide it.
    for (auto it = policy.pathModes.begin(); it != policy.pathModes.end();) {
        if (SyncPolicyStore::lookupKey(it.key()) == u"/")
            it = policy.pathModes.erase(it);
        else
            ++it;
    }
    setPolicy(policy);
    savePolicy();
    startRunDetached("global mode");
}

void SyncEngine::setMode(SyncMode mode, QString path)
{
    SyncPolicyStore policy = m_policy;
    policy.pathModes.insert(path, mode);
    setPolicy(policy);
    savePolicy();
    startRunDetached("folder mode");
}

void SyncEngine::removeOverride(QString path)
{
    if (!m_policy.pathModes.contains(path))
        return;
    SyncPolicyStore policy = m_policy;
    policy.pathModes.remove(path);
    setPolicy(policy);
}

void SyncEngine::appendTask(const QUuid &id, TransferTask::Kind kind, QString path, QString localPath,
                            qint64 bytesTotal)
{
    TransferTask task;
    task.id = id;
    task.kind = kind;
    task.path = std::move(path);
    task.localPath = std::move(localPath);
    task.bytesTotal = std::max<qint64>(0, bytesTotal);
    m_tasks.prepend(std::move(task));
    while (m_tasks.size() > maxTasks)
        m_tasks.removeLast();
    Q_EMIT tasksChanged();
}

TransferTask *SyncEngine::runningTask(const QUuid &id)
{
    // The running ones are the newest, at the front.
    for (TransferTask &task : m_tasks) {
        if (task.id == id)
            return task.isFinished ? nullptr : &task;
    }
    return nullptr;
}

void SyncEngine::setTaskProgress(const QUuid &id, qint64 done, qint64 total)
{
    TransferTask *task = runningTask(id);
    if (!task)
        return;
    if (total > 0)
        task->bytesTotal = total;
    task->bytesDone = std::max<qint64>(0, task->bytesTotal > 0 ? std::min(done, task->bytesTotal) : done);
    const double progress = task->bytesTotal > 0 ? double(task->bytesDone) / double(task->bytesTotal) : 0.0;
    if (progress <= task->progress && task->bytesDone != 0)
        return; // only forwards, and only when it moved
    task->progress = std::min(progress, 1.0);
    Q_EMIT tasksChanged();
}

void SyncEngine::finishTask(const QUuid &id, bool success, QString errorMessage)
{
    TransferTask *task = runningTask(id);
    if (!task)
        return;
    // Every field first, one announcement after: a listener never sees a finished task whose
    // outcome is not set yet.
    task->isFinished = true;
    task->isError = !success;
    task->bytesPerSecond = 0.0;
    task->cancellable = false;
    if (success) {
        task->progress = 1.0;
        task->bytesDone = task->bytesTotal;
        task->errorMessage.clear();
    } else {
        task->errorMessage = std::move(errorMessage);
    }
    Q_EMIT tasksChanged();
}

void SyncEngine::taskStarted(const QUuid &task, TransferTask::Kind kind, const QString &path,
                             const QString &localPath, qint64 bytesTotal)
{
    appendTask(task, kind, path, localPath, bytesTotal);
}

void SyncEngine::taskProgress(const QUuid &task, qint64 done, qint64 total)
{
    setTaskProgress(task, done, total);
}

void SyncEngine::taskFinished(const QUuid &task, bool success, const QString &errorMessage)
{
    finishTask(task, success, errorMessage);
}

void SyncEngine::conflictCopyKept(const QString &cloudPath, const QString &copyName)
{
    Q_EMIT conflictCopyMade(cloudPath, copyName);
}

void SyncEngine::deletionsHeldBack(int count)
{
    setPendingDeletions(count);
}

QCoro::Task<void> SyncEngine::syncNow()
{
    if (!m_syncEnabled || !m_api || m_running || m_pause->isPaused())
        co_return;
    const bool partWanted = std::exchange(m_partRunWanted, false);
    if (partWanted && !m_schedule.hasWork(nowMs()))
        co_return; // what changed was walked meanwhile

    QPointer<SyncEngine> self(this);
    SyncRun::Inputs in;
    in.api = m_api;
    in.root = m_syncFolder;
    in.journalFolder = m_journalFolder;
    in.accountKey = m_accountKey;
    in.policy = m_policy;
    in.propagateDeletes = m_propagateDeletes;
    in.deletionsConfirmed = std::exchange(m_deletionsConfirmed, false);
    in.pendingDeletions = m_pendingDeletions;
    in.observer = this;
    in.beforeAction = m_beforeAction;
    in.excluded = exclusion();
    in.maxConcurrentTransfers = MaxConcurrentTransfers;
    in.carryOver = m_carryOver;
    auto run = std::make_shared<SyncRun>(std::move(in));
    m_run = run;
    m_runPartWanted = partWanted;
    m_running = true;
    setState(SyncState::syncing());

    const SyncState finalState = co_await run->exec();
    if (!self || run->isAbandoned())
        co_return;
    m_run.reset();
    if (finalState.kind() != SyncState::Kind::success)
        qCInfo(lcSync).noquote() << "run ended:" << rawValue(finalState.kind()) << finalState.message();
    m_lastRunStats = run->stats();
    // A full walk says what fails now; a part adds what failed in it.
    if (m_lastRunStats.fullWalk) {
        setFailedItems(run->failedItems());
    } else if (!run->failedItems().isEmpty()) {
        QHash<QString, QString> failed = m_failedItems;
        failed.insert(run->failedItems());
        setFailedItems(std::move(failed));
    }
    takeReturnedFiles(*run);
    setState(finalState);
    m_running = false;
    setLastSyncDate(QDateTime::currentDateTime());
    Q_EMIT runFinished();
}

QString SyncEngine::localURL(QString cloudPath) const
{
    if (m_folderProblem)
        return {};
    return syncLocalPath(m_syncFolder, cloudPath);
}

// Records and saves like setMode but starts no run, which lets applyModeChange finish its local
// work first.
void SyncEngine::storeMode(SyncMode mode, const QString &path)
{
    SyncPolicyStore policy = m_policy;
    policy.pathModes.insert(path, mode);
    setPolicy(policy);
    savePolicy();
}

QCoro::Task<void> SyncEngine::applyModeChange(SyncMode mode, QString path, std::optional<bool> isFolder)
{
    // The override is recorded first; the one run that follows starts only once the local side
    // has followed, so it never races the removal below.
    storeMode(mode, path);
    QPointer<SyncEngine> self(this);
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (api) {
        const bool isRoot = path == u"/" || path == u"disk:/" || path == u"disk:";
        const QString local = localURL(path);
        if (mode != SyncMode::cloudOnly && !local.isEmpty()) {
            if (!isFolder && !isRoot) {
                try {
                    const DiskResource resource = co_await api->resource(path, 1, 0);
                    isFolder = resource.isDir();
                } catch (const std::exception &) {
                    isFolder = false; // unknown: no folder is made for it
                }
                if (!self)
                    co_return;
            }
            if (isRoot || isFolder.value_or(false)) {
                try {
                    makeLocalFolder(m_syncFolder, local);
                } catch (const std::exception &) {
                    // Ignored: the run reports a folder it cannot create.
                }
            }
        } else if (mode == SyncMode::cloudOnly && !isRoot && !local.isEmpty()
                   && !m_policy.keepsSomethingBelow(path)) {
            // With an override below that keeps something here, the run removes the rest.
            co_await removeLocalCopy(m_syncFolder, path, std::nullopt, api, exclusion());
            if (!self)
                co_return;
        }
    }
    co_await syncNow();
}
