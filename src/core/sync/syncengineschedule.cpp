// The schedule of SyncEngine: when a run comes and what it walks. See SyncSchedule for the
// pacing; here it meets the timer, the folder watcher, the cloud hint and the walk.

#include "syncengine.h"

#include "syncfolderwatcher.h"
#include "syncpause.h"
#include "syncpaths.h"

#include "api/diskapiclient.h"
#include "api/errors.h"
#include "util/async.h"

#include <QLoggingCategory>

#include <chrono>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcSync)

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

SyncSchedule::Plan SyncEngine::walkPlan()
{
    // Held-back deletions wait for a full walk: a part's run would tell that none wait.
    const bool partWanted = m_runPartWanted && m_pendingDeletions == 0;
    const SyncSchedule::Plan plan = m_schedule.take(nowMs(), partWanted);
    if (plan.full)
        m_watcher->forgetLostEvents();
    return plan;
}

void SyncEngine::walkEnded(const SyncSchedule::Plan &plan, bool finished, const SyncRunStats &stats, int failures)
{
    if (!finished) {
        m_schedule.requireFullWalk(); // what this walk did not finish
    } else if (plan.full) {
        m_schedule.fullWalkDone(stats.cpuMs, stats.listingPages, nowMs(), failures == 0);
        qCDebug(lcSync) << "full walk:" << stats.cpuMs << "ms of CPU," << stats.listingPages
                        << "listing pages; the next in" << m_schedule.fullIntervalMs() << "ms";
    } else if (failures > 0) {
        // A folder that cannot be walked alone (gone from the cloud, named otherwise there)
        // is left to a full walk, which sees it from its parent.
        m_schedule.requireFullWalk();
    }
}
