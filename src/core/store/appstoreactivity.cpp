// AppStore: the activity history, its clearing and the retry of a failed row.

#include "appstore.h"

#include "auth/accountkey.h"
#include "store/activityhistory.h"
#include "store/cloudpaths.h"
#include "sync/syncengine.h"
#include "sync/syncpause.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

void AppStore::setUpHistory()
{
    m_dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    m_history = new ActivityHistory(this);
    connect(m_syncEngine, &SyncEngine::tasksChanged, m_history,
            [this] { m_history->follow(TransferTask::Origin::sync, m_syncEngine->tasks()); });
    connect(this, &AppStore::userTransfersChanged, m_history,
            [this] { m_history->follow(TransferTask::Origin::user, m_userTransfers); });
}

void AppStore::openHistory(const QString &token)
{
    // What the lists hold now happened before this account's history was open.
    QSet<QUuid> live;
    for (const TransferTask &task : m_syncEngine->tasks())
        live.insert(task.id);
    for (const TransferTask &task : std::as_const(m_userTransfers))
        live.insert(task.id);
    const QString key = accountKey(token);
    m_history->open(m_dataFolder.isEmpty() || key.isEmpty()
                        ? QString()
                        : QDir(m_dataFolder).filePath(u"activity-"_s + key + u".json"_s),
                    live);
}

int AppStore::clearFinishedActivity()
{
    return m_history->clearFinished();
}

bool AppStore::canRetry(const TransferTask &row) const
{
    if (!row.isFinished || !row.isError || !m_api || !row.parentId.isNull())
        return false;
    if (row.origin == TransferTask::Origin::sync)
        return m_syncEngine->isSyncEnabled() && !m_syncEngine->pause()->isPaused();
    // The same source and target as the first time.
    return !row.localPath.isEmpty() && !row.path.isEmpty();
}

QCoro::Task<void> AppStore::retryTransfer(QUuid id)
{
    const TransferTask *found = m_history->entry(id);
    if (!found || !canRetry(*found))
        co_return;
    const TransferTask failed = *found;
    m_history->forget(id);
    if (failed.origin == TransferTask::Origin::sync) {
        m_syncEngine->noteCloudChange(CloudPaths::parent(failed.path));
        co_return;
    }
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (failed.kind == TransferTask::Kind::upload) {
        // The cloud name is the local one (see uploadFiles()), so the target comes out the same.
        const QStringList source{failed.localPath};
        co_await uploadFiles(source, CloudPaths::parent(failed.path));
        co_return;
    }
    co_await downloadTo(api, failed.path, failed.localPath, 0, -1);
}
