// The schedule of SyncEngine: when a run comes and what it walks. See SyncSchedule for the
// pacing; here it meets the timer, the folder watcher, the cloud hint and the walk.

#include "syncengine.h"

#include "syncfolderwatcher.h"
#include "syncpause.h"
#include "syncrun.h"

#include "api/diskapiclient.h"
#include "api/errors.h"
#include "util/async.h"

#include <QLoggingCategory>

#include <chrono>
#include <ctime>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcSync)

namespace {

qint64 processCpuMs()
{
    timespec ts{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0)
        return 0;
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

} // namespace

qint64 SyncEngine::nowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SyncEngine::setFullWalkBounds(qint64 minMs, qint64 maxMs)
{
    m_fullMinMs = minMs;
    m_fullMaxMs = maxMs;
    m_schedule.setBounds(minMs > 0 ? minMs : m_intervalMs, maxMs);
}

bool SyncEngine::mayAskCloud() const
{
    return m_syncEnabled && m_api && !m_pause->isPaused();
}

void SyncEngine::startPartRunDetached(const char *why)
{
    if (m_running) {
        m_changePending = true;
        return;
    }
    m_partRunWanted = true;
    // The run takes the wish before its first suspension; a refused run leaves none behind.
    startRunDetached(why);
    m_partRunWanted = false;
}

void SyncEngine::scheduleTick()
{
    if (!mayAskCloud())
        return;
    // Where the watch does not reach, only a walk sees a local change.
    if (!m_watcher->coversTree())
        m_schedule.requireFullWalk();
    if (m_schedule.fullWalkDue(nowMs()))
        startRunDetached("schedule");
    else
        launchDetached(checkHint(), u"cloud hint"_s);
}

void SyncEngine::takeLocalChanges()
{
    const SyncFolderWatcher::Changes changes = m_watcher->takeChanges();
    if (!changes.whole || changes.folders.isEmpty()) {
        m_schedule.requireFullWalk(); // the watcher cannot say what changed
    } else {
        for (const QString &folder : changes.folders) {
            const std::optional<QStringList> parts = componentsBelow(m_syncFolder, folder);
            if (!parts || !m_schedule.addFolder(*parts))
                m_schedule.requireFullWalk();
        }
    }
    startPartRunDetached("local change");
}

QCoro::Task<void> SyncEngine::checkHint()
{
    if (m_hintChecking || !mayAskCloud())
        co_return;
    m_hintChecking = true;
    QPointer<SyncEngine> self(this);
    const std::shared_ptr<DiskAPIClient> api = m_api;
    // Two cheap requests: the newest uploads and the first page of the trash (deletions).
    std::optional<QList<DiskResource>> items;
    std::optional<QList<DiskResource>> trash;
    try {
        items = co_await api->lastUploaded(hintLimit);
        trash = co_await api->listTrash();
    } catch (...) {
        qCDebug(lcSync).noquote() << "cloud hint failed:" << describeError(std::current_exception());
    }
    if (!self)
        co_return;
    m_hintChecking = false;
    if (api != m_api)
        co_return; // signed out (or in again) meanwhile
    if (!items || !trash) {
        // Whatever failed (the connection, the token) the next walk finds and reports.
        m_schedule.requireFullWalk();
        co_return;
    }
    const bool compared = m_schedule.hasHintBaseline() || m_schedule.hasTrashBaseline();
    m_schedule.takeHint(*items, hintLimit);
    m_schedule.takeTrashHint(*trash, trashHintLimit);
    if (compared && (m_schedule.hasFolders() || m_schedule.fullWalkRequired()))
        startPartRunDetached("cloud change");
}

QCoro::Task<void> SyncEngine::walkTree(std::shared_ptr<LocalFolder> root, std::shared_ptr<Run> run)
{
    const qint64 cpuStart = processCpuMs();
    // Held-back deletions wait for a full walk: a part's run would tell that none wait.
    const bool partWanted = run->partWanted && m_pendingDeletions == 0;
    const SyncSchedule::Plan plan = m_schedule.take(nowMs(), partWanted);
    run->stats.fullWalk = plan.full;
    try {
        if (plan.full) {
            m_watcher->forgetLostEvents();
            FolderWork work;
            work.key = u"/"_s;
            work.cloudPath = u"/"_s;
            co_await syncFolder(work, root, run);
        } else {
            QSet<QString> scope;
            for (const QStringList &folder : plan.folders)
                scope.insert(SyncSchedule::folderKey(folder));
            run->scope = std::move(scope);
            for (const QStringList &folder : plan.folders)
                co_await walkPart(folder, root, run);
            run->stats.foldersWalked = int(run->walked.size());
        }
    } catch (const EngineGone &) {
        throw;
    } catch (...) {
        if (run->self)
            m_schedule.requireFullWalk(); // what this walk did not finish
        throw;
    }
    checkAlive(run->self);
    run->stats.cpuMs = processCpuMs() - cpuStart;
    if (plan.full) {
        m_schedule.fullWalkDone(run->stats.cpuMs, run->stats.listingPages, nowMs(), run->failureCount == 0);
        qCDebug(lcSync) << "full walk:" << run->stats.cpuMs << "ms of CPU," << run->stats.listingPages
                        << "listing pages; the next in"
                        << m_schedule.fullIntervalMs() << "ms";
    } else if (run->failureCount > 0) {
        // A folder that cannot be walked alone (gone from the cloud, named otherwise there)
        // is left to a full walk, which sees it from its parent.
        m_schedule.requireFullWalk();
    }
}

QCoro::Task<void> SyncEngine::walkPart(QStringList components, std::shared_ptr<LocalFolder> root,
                                       std::shared_ptr<Run> run)
{
    // The nearest folder on the way that exists here: a folder new here, gone, or reached
    // through anything but folders is decided from its parent, as a full walk does.
    std::shared_ptr<LocalFolder> local = root;
    while (!components.isEmpty()) {
        auto folder = std::make_shared<LocalFolder>(LocalFolder::openPath(run->root, components));
        if (folder->isOpen()) {
            local = std::move(folder);
            break;
        }
        components.removeLast();
    }
    const QString key = SyncSchedule::folderKey(components);
    if (run->walked.contains(key))
        co_return;
    // Only where a full walk comes: no folder above it (the root included) is cloudOnly.
    QString above = u"/"_s;
    for (const QString &part : std::as_const(components)) {
        if (m_policy.mode(above) == SyncMode::cloudOnly)
            co_return;
        above = (above == u"/" ? QString() : above) + u'/' + part;
    }
    run->walked.insert(key);
    FolderWork work;
    work.key = key;
    work.cloudPath = components.isEmpty() ? u"/"_s : u'/' + components.join(u'/');
    work.components = components;
    work.depth = int(components.size());
    co_await syncFolder(work, local, run);
}
