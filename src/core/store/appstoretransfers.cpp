// AppStore: the user's uploads and downloads, and the list of user transfers they show in.

#include "appstore.h"

#include "sync/syncengine.h"

#include "api/diskapiclient.h"
#include "api/transfercontrol.h"
#include "platform/desktopservices.h"
#include "store/cloudpaths.h"

#include "util/workerthread.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>

using namespace Qt::StringLiterals;

// One user action that moves files (an upload of several files and folders): its files stop
// together when one of them is cancelled.
struct AppStore::TransferBatch {
    bool cancelled = false;
    // The last failure of the batch, shown again after the reload that ends it (a successful
    // reload clears errorMessage), and how many there were.
    std::optional<QString> lastError;
    int errors = 0;
    // While one of the batch's folders uploads: its row, and the bytes of its files that ended.
    QUuid folderRow;
    qint64 folderFinishedBytes = 0;
};

namespace {

// Speed is measured over windows of at least this length.
constexpr qint64 speedWindowMs = 500;

qint64 monotonicMs()
{
    // The timer starts on the first call and later calls return the milliseconds since then.
    // Speeds need differences of time, which a change of the wall clock must not disturb.
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

bool isCancellation(const std::exception_ptr &error)
{
    // Null means the transfer succeeded, so it does not count as cancelled. Otherwise the error is
    // rethrown, since an exception_ptr reveals its type only through a handler.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const TransferError &e) {
        return e.isCancellation();
    } catch (...) {
        return false;
    }
}

bool isConflict(const std::exception_ptr &error)
{
    // The error must not be null here: rethrowing a null exception_ptr is undefined. uploadFolder
    // calls this after it has found a failure.
    try {
        std::rethrow_exception(error);
    } catch (const DiskAPIError &e) {
        return e.kind() == DiskAPIError::Kind::Conflict;
    } catch (...) {
        return false;
    }
}

// The files a folder upload will send and their bytes: what uploadFolder() walks (links and
// special files skipped, never followed).
struct FolderSize {
    int files = 0;
    qint64 bytes = 0;
};

FolderSize measureFolder(const QString &localPath)
{
    FolderSize size;
    QDirIterator it(localPath, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        if (entry.isSymLink() || !entry.isFile())
            continue;
        ++size.files;
        size.bytes += entry.size();
    }
    return size;
}

// Says userBatchFinished() when the action that holds it ends, by whichever way out.
struct BatchEnd {
    QPointer<AppStore> store;
    ~BatchEnd()
    {
        if (store)
            Q_EMIT store->userBatchFinished();
    }
};

} // namespace

// --- the list of user transfers ---

std::optional<TransferTask> AppStore::runningTransfer() const
{
    for (const TransferTask &task : m_userTransfers) {
        if (task.isFinished)
            continue;
        // A file of a folder upload stands for its folder: the whole of it, one cancel for all.
        if (!task.parentId.isNull()) {
            const auto folder = std::find_if(m_userTransfers.cbegin(), m_userTransfers.cend(),
                                             [&](const TransferTask &row) { return row.id == task.parentId; });
            if (folder != m_userTransfers.cend() && !folder->isFinished)
                return *folder;
        }
        return task;
    }
    return std::nullopt;
}

// Call this after changing m_userTransfers, with the value runningTransfer() had before the
// change; taken afterwards, the two would be equal and the second signal would not be sent.
void AppStore::emitUserTransfers(std::optional<TransferTask> runningBefore)
{
    Q_EMIT userTransfersChanged();
    if (runningTransfer() != runningBefore)
        Q_EMIT runningTransferChanged();
}

QUuid AppStore::addUserTransfer(TransferTask::Kind kind, QString path, QString localPath, qint64 total,
                                std::shared_ptr<TransferBatch> batch)
{
    const std::optional<TransferTask> before = runningTransfer();
    TransferTask task;
    task.id = QUuid::createUuid();
    task.kind = kind;
    task.path = std::move(path);
    task.origin = TransferTask::Origin::user;
    task.localPath = std::move(localPath);
    task.bytesTotal = std::max<qint64>(total, 0);
    task.cancellable = true;
    if (batch && !batch->folderRow.isNull())
        task.parentId = batch->folderRow;
    m_userTransfers.prepend(task);
    // The oldest finished tasks leave first; a running one is never dropped.
    for (qsizetype i = m_userTransfers.size() - 1; i >= 0 && m_userTransfers.size() > maxUserTransfers; --i) {
        if (m_userTransfers.at(i).isFinished)
            m_userTransfers.removeAt(i);
    }
    RunningTransfer running;
    running.cancel = std::make_shared<TransferCancel>();
    running.parent = task.parentId;
    running.batch = std::move(batch);
    running.sampleAtMs = monotonicMs();
    m_runningTransfers.insert(task.id, std::move(running));
    emitUserTransfers(before);
    return task.id;
}

void AppStore::updateUserTransfer(const QUuid &id, const std::function<void(TransferTask &)> &change)
{
    const auto found = std::find_if(m_userTransfers.begin(), m_userTransfers.end(),
                                    [&](const TransferTask &task) { return task.id == id; });
    if (found == m_userTransfers.end())
        return;
    // The change is made on a copy and compared with the original, so an edit that alters nothing
    // sends no signals. An id that is no longer listed is ignored.
    TransferTask changed = *found;
    change(changed);
    if (changed == *found)
        return;
    // Must be read before the task is overwritten, as emitUserTransfers compares it with the state
    // afterwards.
    const std::optional<TransferTask> before = runningTransfer();
    *found = std::move(changed);
    emitUserTransfers(before);
}

void AppStore::finishUserTransfer(const QUuid &id, std::exception_ptr failure)
{
    const RunningTransfer running = m_runningTransfers.take(id);
    const bool cancelled = isCancellation(failure) || (failure && running.cancel && running.cancel->isCancelled());
    updateUserTransfer(id, [&](TransferTask &task) {
        task.isFinished = true;
        task.cancellable = false;
        task.bytesPerSecond = 0.0;
        if (!failure) {
            task.bytesDone = std::max(task.bytesDone, task.bytesTotal);
            task.bytesTotal = task.bytesDone;
            task.progress = 1.0;
            return;
        }
        task.isError = true;
        task.isCancelled = cancelled;
        task.errorMessage = cancelled ? tr("Передача отменена") : describeError(failure);
    });
    if (running.parent.isNull() || !running.batch)
        return;
    // The file's share of its folder's row ends with it, whether it arrived or not.
    const auto file = std::find_if(m_userTransfers.cbegin(), m_userTransfers.cend(),
                                   [&](const TransferTask &task) { return task.id == id; });
    const qint64 fileBytes = file == m_userTransfers.cend() ? 0 : std::max(file->bytesTotal, file->bytesDone);
    running.batch->folderFinishedBytes += fileBytes;
    moveFolderRow(running.parent, running.batch->folderFinishedBytes);
    updateUserTransfer(running.parent, [&](TransferTask &folder) {
        if (failure)
            ++folder.filesFailed;
        else
            ++folder.filesDone;
    });
}

void AppStore::cancelTransfer(QUuid id)
{
    const auto found = m_runningTransfers.constFind(id);
    if (found == m_runningTransfers.cend())
        return;
    if (found->cancel)
        found->cancel->cancel();
    if (found->batch)
        found->batch->cancelled = true;
    // A folder's row stops the file of it that is moving.
    for (const RunningTransfer &running : std::as_const(m_runningTransfers)) {
        if (running.parent == id && running.cancel)
            running.cancel->cancel();
    }
    // The task ends when the transfer notices; until then no second cancel is offered.
    updateUserTransfer(id, [](TransferTask &task) { task.cancellable = false; });
}

void AppStore::cancelAllUserTransfers()
{
    // The keys are copied first, so the loop does not depend on the map staying unchanged while
    // transfers are cancelled.
    const QList<QUuid> running = m_runningTransfers.keys();
    for (const QUuid &id : running)
        cancelTransfer(id);
}

TransferProgress AppStore::progressFor(QUuid id)
{
    // The callback holds a QPointer and the id instead of references, so it may outlive both the
    // store and the map entry; a late report is then dropped.
    return [self = QPointer<AppStore>(this), id](qint64 done, qint64 total) {
        if (self)
            self->transferProgressed(id, done, total);
    };
}

// --- downloads ---

QCoro::Task<void> AppStore::downloadToComputer(DiskResource resource)
{
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api)
        co_return;
    QPointer<AppStore> self(this);
    // A folder comes as a ZIP archive; the name from the cloud is made safe for the panel.
    QString suggested = CloudPaths::safeLocalName(resource.displayName());
    if (resource.isDir())
        suggested += u".zip"_s;
    const std::optional<QString> chosen = co_await m_desktop->chooseSaveLocation(suggested);
    // The resource belongs to the account it was chosen in.
    if (!self || !chosen || chosen->isEmpty() || !isCurrentClient(api))
        co_return;
    const qint64 size = resource.isDir() ? 0 : resource.size.value_or(0);
    co_await downloadTo(api, resource.path, *chosen, size, resource.isDir() ? -1 : resource.size.value_or(-1));
}

QCoro::Task<void> AppStore::downloadTo(std::shared_ptr<DiskAPIClient> api, QString path, QString localPath,
                                       qint64 size, qint64 expectedSize)
{
    if (!isCurrentClient(api))
        co_return;
    QPointer<AppStore> self(this);
    const BatchEnd end{self};
    const QUuid id = addUserTransfer(TransferTask::Kind::download, path, localPath, size, nullptr);
    const std::shared_ptr<TransferCancel> cancel = m_runningTransfers.value(id).cancel;

    std::exception_ptr failure;
    try {
        co_await api->downloadFile(path, localPath, progressFor(id), cancel, TransferDigest::none, expectedSize);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    finishUserTransfer(id, failure);
    if (!isCurrentClient(api) || isCancellation(failure))
        co_return;
    if (failure) {
        handleError(failure);
        co_return;
    }
    // The person chose the place; nothing opens unasked.
    setStatusMessage(tr("Файл сохранён: %1").arg(CloudPaths::localFileName(localPath)));
}

// --- uploads ---

std::optional<double> AppStore::sampleSpeed(RunningTransfer &running, qint64 done)
{
    const qint64 now = monotonicMs();
    if (now - running.sampleAtMs < speedWindowMs)
        return std::nullopt;
    const double speed = double(done - running.sampleBytes) * 1000.0 / double(now - running.sampleAtMs);
    running.sampleBytes = done;
    running.sampleAtMs = now;
    return speed;
}

void AppStore::transferProgressed(const QUuid &id, qint64 done, qint64 total)
{
    const auto running = m_runningTransfers.find(id);
    if (running == m_runningTransfers.end())
        return;
    const std::optional<double> speed = sampleSpeed(*running, done);
    const QUuid parent = running->parent;
    const std::shared_ptr<TransferBatch> batch = running->batch;
    updateUserTransfer(id, [&](TransferTask &task) {
        task.bytesDone = done;
        if (total > 0)
            task.bytesTotal = total;
        task.progress = task.bytesTotal > 0 ? std::clamp(double(done) / double(task.bytesTotal), 0.0, 1.0) : 0.0;
        if (speed)
            task.bytesPerSecond = task.bytesPerSecond > 0 ? (task.bytesPerSecond + *speed) / 2.0 : std::max(*speed, 0.0);
    });
    if (!parent.isNull() && batch)
        moveFolderRow(parent, batch->folderFinishedBytes + done);
}

void AppStore::moveFolderRow(const QUuid &row, qint64 done)
{
    const auto running = m_runningTransfers.find(row);
    if (running == m_runningTransfers.end())
        return;
    const std::optional<double> speed = sampleSpeed(*running, done);
    updateUserTransfer(row, [&](TransferTask &task) {
        task.bytesDone = std::max(task.bytesDone, done);
        task.progress = task.bytesTotal > 0 ? std::clamp(double(task.bytesDone) / double(task.bytesTotal), 0.0, 1.0) : 0.0;
        if (speed)
            task.bytesPerSecond = task.bytesPerSecond > 0 ? (task.bytesPerSecond + *speed) / 2.0 : std::max(*speed, 0.0);
    });
}

void AppStore::reportBatchError(TransferBatch &batch, std::exception_ptr failure)
{
    handleError(failure);
    batch.lastError = m_errorMessage;
    ++batch.errors;
}

void AppStore::reportBatchError(TransferBatch &batch, QString text)
{
    setErrorMessage(text);
    batch.lastError = std::move(text);
    ++batch.errors;
}

// Returns true only when the file arrived. Failures of the transfer go into the task and the batch
// instead of being thrown, so the caller's loop can go on with the next file.
QCoro::Task<bool> AppStore::uploadOneFile(std::shared_ptr<DiskAPIClient> api, QString localPath, QString target,
                                          std::shared_ptr<TransferBatch> batch)
{
    QPointer<AppStore> self(this);
    const QUuid id =
        addUserTransfer(TransferTask::Kind::upload, target, localPath, QFileInfo(localPath).size(), batch);
    const std::shared_ptr<TransferCancel> cancel = m_runningTransfers.value(id).cancel;
    std::exception_ptr failure;
    try {
        co_await api->uploadFile(localPath, target, true, progressFor(id), cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    finishUserTransfer(id, failure);
    // A cancellation is the user's own wish and is not reported as an error; failures from an
    // account no longer in use are left out as well.
    if (failure && !isCancellation(failure) && isCurrentClient(api))
        reportBatchError(*batch, failure);
    co_return !failure;
}

QCoro::Task<int> AppStore::uploadFolder(std::shared_ptr<DiskAPIClient> api, QString localPath, QString target,
                                        std::shared_ptr<TransferBatch> batch)
{
    QPointer<AppStore> self(this);
    const QFileInfo folder(localPath);
    if (!folder.isReadable() || !folder.isExecutable()) {
        reportBatchError(*batch, tr("Не удалось прочитать папку «%1»").arg(localPath));
        co_return 0;
    }

    int arrived = 0;
    std::exception_ptr failure;
    try {
        co_await api->createDirectory(target);
        arrived = 1;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !isCurrentClient(api))
        co_return 0;
    if (failure) {
        // The folder may be there already: then the contents go into it; anything else in the
        // way (or any other failure) skips this folder.
        bool existingFolder = false;
        if (isConflict(failure)) {
            try {
                existingFolder = (co_await api->resource(target, 1, 0)).isDir();
            } catch (...) {
            }
            if (!self || !isCurrentClient(api))
                co_return 0;
        }
        if (!existingFolder) {
            reportBatchError(*batch, failure);
            co_return 0;
        }
    }

    const QFileInfoList entries =
        QDir(localPath).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (batch->cancelled || !isCurrentClient(api))
            break;
        // Links are never followed (a link to a parent would never end); sockets, pipes and
        // devices hold nothing to upload.
        if (entry.isSymLink() || (!entry.isDir() && !entry.isFile()))
            continue;
        if (const std::optional<QString> problem = CloudPaths::nameProblem(entry.fileName())) {
            reportBatchError(*batch, tr("«%1» не загружен: %2").arg(entry.filePath(), *problem));
            continue;
        }
        const QString child = CloudPaths::child(target, entry.fileName());
        if (entry.isDir())
            arrived += co_await uploadFolder(api, entry.filePath(), child, batch);
        else if (co_await uploadOneFile(api, entry.filePath(), child, batch))
            ++arrived;
        if (!self)
            co_return 0;
    }
    co_return arrived;
}

QCoro::Task<int> AppStore::uploadFolderWithRow(std::shared_ptr<DiskAPIClient> api, QString localPath,
                                               QString target, std::shared_ptr<TransferBatch> batch)
{
    QPointer<AppStore> self(this);
    // What is to be sent is counted first (off this thread: a folder can hold many files), so
    // the row can say how far the whole folder is.
    auto measuring = onWorkerThread([localPath] { return measureFolder(localPath); });
    const FolderSize size = co_await measuring;
    if (!self || batch->cancelled || !isCurrentClient(api))
        co_return 0;
    const QUuid row = addUserTransfer(TransferTask::Kind::upload, target, localPath, size.bytes, batch);
    updateUserTransfer(row, [&](TransferTask &task) {
        task.isFolder = true;
        task.fileCount = size.files;
    });
    const int errorsBefore = batch->errors;
    batch->folderRow = row;
    batch->folderFinishedBytes = 0;
    const int arrived = co_await uploadFolder(api, localPath, target, batch);
    if (!self)
        co_return 0;
    batch->folderRow = QUuid();
    const RunningTransfer running = m_runningTransfers.take(row);
    const bool failed = batch->errors > errorsBefore;
    updateUserTransfer(row, [&](TransferTask &task) {
        task.isFinished = true;
        task.cancellable = false;
        task.bytesPerSecond = 0.0;
        if (batch->cancelled) {
            task.isError = task.isCancelled = true;
            task.errorMessage = tr("Передача отменена");
        } else if (failed) {
            task.isError = true;
            task.errorMessage = batch->lastError.value_or(QString());
        } else {
            task.bytesDone = task.bytesTotal = std::max(task.bytesDone, task.bytesTotal);
            task.progress = 1.0;
        }
    });
    co_return arrived;
}

QCoro::Task<void> AppStore::uploadFiles(QStringList localPaths, std::optional<QString> folder)
{
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api)
        co_return;
    QPointer<AppStore> self(this);
    // The whole batch goes where it was dropped or chosen, wherever the user goes meanwhile.
    const QString targetFolder = folder.value_or(m_currentPath);
    const auto batch = std::make_shared<TransferBatch>();
    const BatchEnd end{self};
    int arrived = 0;
    for (const QString &localPath : localPaths) {
        if (batch->cancelled || !isCurrentClient(api))
            break;
        const QFileInfo info(localPath);
        const QString name = CloudPaths::localFileName(localPath);
        if (info.isSymLink()) {
            reportBatchError(*batch, tr("«%1» — символическая ссылка; ссылки не загружаются").arg(name));
            continue;
        }
        if (const std::optional<QString> problem = CloudPaths::nameProblem(name)) {
            reportBatchError(*batch, tr("«%1» не загружен: %2").arg(localPath, *problem));
            continue;
        }
        const QString target = CloudPaths::child(targetFolder, name);
        if (info.isDir())
            arrived += co_await uploadFolderWithRow(api, localPath, target, batch);
        else if (co_await uploadOneFile(api, localPath, target, batch))
            ++arrived;
        if (!self)
            co_return;
    }
    // Signed out (or in as someone else) meanwhile: nothing of this batch is shown any more.
    if (!isCurrentClient(api))
        co_return;
    // What arrived in a synced folder comes down to the sync folder now, not at the next hint.
    if (arrived > 0)
        m_syncEngine->noteCloudChange(targetFolder);
    scheduleDiskInfoReload();
    co_await loadDirectory(m_currentPath);
    if (!self || !isCurrentClient(api))
        co_return;
    // A failure stays the last word (a success text would hide it); a cancel says so.
    if (batch->lastError) {
        setStatusMessage(std::nullopt);
        setErrorMessage(batch->lastError);
        co_return;
    }
    if (batch->cancelled) {
        setStatusMessage(arrived > 0 ? tr("Загрузка отменена, загружено объектов: %1").arg(arrived)
                                     : tr("Загрузка отменена"));
        co_return;
    }
    setStatusMessage(tr("Загружено объектов: %1").arg(arrived));
}

QCoro::Task<void> AppStore::uploadChosenFiles()
{
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api)
        co_return;
    QPointer<AppStore> self(this);
    // Read before the dialog is awaited, as the user may open another folder while it is up.
    const QString folder = m_currentPath;
    const QStringList chosen = co_await m_desktop->chooseFilesToUpload();
    // The folder belongs to the account it was chosen in.
    if (!self || chosen.isEmpty() || !isCurrentClient(api))
        co_return;
    co_await uploadFiles(chosen, folder);
}
