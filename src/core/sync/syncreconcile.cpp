// The run of SyncEngine: its frame (syncNow) and the reconciliation of the cloud tree with the
// sync folder (syncDirectory), with the two transfers it performs.

#include "syncengine.h"

#include "desktoptrash.h"
#include "syncpause.h"
#include "syncrun.h"

#include "api/diskapiclient.h"
#include "api/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <QCoroTimer>

#include <chrono>

#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcSync)

namespace {

// The state a failed run ends in: a failure to reach the service is offline, everything else
// an error with the failure's user-facing text. A transfer address that answered with a
// failure status did reach the service, so its two fixed texts are errors.
SyncState failureState(const std::exception_ptr &failure)
{
    // Matched by exact text: rewording these messages where they are produced would turn such
    // failures into offline. endsRun holds the same pair, and the two lists must stay alike.
    static const QStringList answeredTransfers{u"Ошибка скачивания"_s, u"Ошибка загрузки"_s};
    try {
        std::rethrow_exception(failure);
    } catch (const DiskAPIError &e) {
        if (e.kind() == DiskAPIError::Kind::Transport && !answeredTransfers.contains(e.message()))
            return SyncState::offline(e.errorDescription());
        return SyncState::error(e.errorDescription());
    } catch (const TransferError &e) {
        return SyncState::offline(e.errorDescription());
    } catch (...) {
        return SyncState::error(describeError(failure));
    }
}

// Local entry names of a folder, hidden ones included, symbolic links left out; an unreadable
// folder gives none.
QStringList localEntryNames(const QString &folder)
{
    // Without QDir::System, sockets, pipes and device files are left out too, so they are not
    // offered for upload.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot
                                      | QDir::NoSymLinks,
                                  QDir::Unsorted);
}

} // namespace

// One run: local folder, walk of the cloud tree, then local changes. An exception from any step
// skips the rest and becomes the final state. A failed run still sets the last sync date and emits
// runFinished.
QCoro::Task<void> SyncEngine::syncNow()
{
    if (!m_syncEnabled || !m_api || m_running || m_pause->isPaused())
        co_return;

    // The engine can be destroyed while this coroutine is suspended. The pointer then turns null,
    // and the run carries it to the steps that check it after waiting.
    QPointer<SyncEngine> self(this);
    auto run = std::make_shared<Run>();
    run->api = m_api;
    run->self = self;
    run->slice.start();
    // Set before the first suspension, so a second call made while this one waits returns at the
    // guard above.
    m_running = true;
    setState(SyncState::syncing());

    SyncState finalState = SyncState::success();
    bool engineGone = false;
    try {
        std::error_code error;
        // The error_code overload reports failure through error instead of throwing, which lets
        // the message name the folder. A folder that already exists is no error.
        std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(m_syncFolder).toStdString()), error);
        if (error)
            throw FileError(u"Не удалось создать папку «"_s + m_syncFolder + u"»: "_s
                            + QString::fromLocal8Bit(error.message()));
        // The walk comes first: its recordListing and recordCreated calls have filled the run by
        // the time uploadLocalChanges receives it.
        co_await syncDirectory(u"/"_s, run, 0);
        co_await uploadLocalChanges(u"/"_s, run);
    } catch (const EngineGone &) {
        engineGone = true;
    } catch (...) {
        finalState = failureState(std::current_exception());
    }
    // From here on members are touched, so a destroyed engine has to leave now, without state
    // change or signal.
    if (engineGone || !self)
        co_return;
    if (finalState.kind() != SyncState::Kind::success)
        qCInfo(lcSync).noquote() << "run ended:" << rawValue(finalState.kind()) << finalState.message();
    setState(finalState);
    // Cleared before runFinished, so a slot connected to it can start the next run directly.
    m_running = false;
    setLastSyncDate(QDateTime::currentDateTime());
    Q_EMIT runFinished();
}

QCoro::Task<void> SyncEngine::breathe(std::shared_ptr<Run> run)
{
    // Short stretches of work pass through without suspending; only after sliceMs does the zero
    // sleep hand control to the event loop.
    if (run->slice.elapsed() < Run::sliceMs)
        co_return;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    checkAlive(run->self);
    // Restarted after the wait, so time spent in other handlers is not charged to the next slice.
    run->slice.restart();
}

// Has two ways to fail: a folder that cannot be created throws and so ends the run, while one that
// turns out not to be a plain folder inside the sync folder returns false and is merely skipped by
// syncDirectory.
bool SyncEngine::makeLocalFolder(const QString &localDir) const
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(localDir).toStdString()), error);
    if (error)
        throw FileError(u"Не удалось создать папку «"_s + localDir + u"»: "_s
                        + QString::fromLocal8Bit(error.message()));
    // Checked again now that it exists: a link that appeared meanwhile is not entered.
    const QFileInfo info(localDir);
    if (isInsideSyncFolder(localDir) && info.isDir())
        return true;
    qCWarning(lcSync).noquote() << "not entering" << localDir << ": not a plain folder of the sync folder";
    return false;
}

// Handles one folder in two passes: cloud items are removed, entered or downloaded locally, then,
// in everywhere mode only, local names the cloud lacks are sent up. Parameters are taken by value
// because the coroutine outlives the caller's temporaries while suspended.
QCoro::Task<void> SyncEngine::syncDirectory(QString cloudPath, std::shared_ptr<Run> run, int depth)
{
    if (depth > maxDepth)
        co_return;
    const SyncMode folderMode = m_policy.mode(cloudPath);
    if (folderMode == SyncMode::cloudOnly) {
        // The root is exempt: the sync folder itself stays. No cloud item is at hand here, hence
        // nullopt; removeLocalCopy fetches it when it meets a plain file.
        if (cloudPath != u"/")
            co_await removeLocalCopy(cloudPath, std::nullopt, run->api, run->self);
        co_return;
    }
    const QString localDir = localURL(cloudPath);
    if (localDir.isEmpty())
        co_return;

    // Listed before the local folder is made, so a failed listing ends the run without leaving a
    // new empty folder behind.
    const QList<DiskResource> items = co_await run->api->listDirectory(cloudPath);
    checkAlive(run->self);
    run->recordListing(cloudPath, items);

    if (!makeLocalFolder(localDir))
        co_return;
    // A snapshot from before the downloads; the upload pass below works from these names.
    const QStringList localNames = localEntryNames(localDir);

    for (const DiskResource &item : items) {
        co_await breathe(run);
        const SyncMode itemMode = m_policy.mode(item.path);
        const QString local = localURL(item.path);
        if (local.isEmpty())
            continue; // no local counterpart: ".." or a link on the way
        // Comes before the folder test, so a cloudOnly folder goes to removal as a whole and is
        // not walked.
        if (itemMode == SyncMode::cloudOnly) {
            co_await removeLocalCopy(item.path, item, run->api, run->self);
            checkAlive(run->self);
            continue;
        }
        if (item.isDir()) {
            co_await syncDirectory(item.path, run, depth + 1);
            checkAlive(run->self);
            continue;
        }
        const QFileInfo info(local);
        // A missing file is fetched in both remaining modes; they differ only in how an existing
        // one is treated.
        if (!info.exists()) {
            co_await download(item, local, run);
            continue;
        }
        if (itemMode == SyncMode::computerOnly)
            continue;
        // everywhere: a smaller local copy of a plain file is replaced, the old one going to the
        // trash first; folders and anything else in the way are kept.
        if (!info.isFile() || !item.size || *item.size < 0)
            continue;
        // With a cloud size of 1000, a local file of 400 bytes is replaced, while one of 1000 or
        // 1200 stays.
        if (info.size() >= *item.size)
            continue;
        // Must succeed before the download, which writes to the same path; if the old copy cannot
        // be put aside, it is kept and the item skipped.
        if (!moveToDesktopTrash(local)) {
            qCWarning(lcSync).noquote() << "kept" << local << ": it cannot be moved to the trash";
            continue;
        }
        co_await download(item, local, run);
    }

    if (folderMode != SyncMode::everywhere)
        co_return;

    QSet<QString> cloudNames;
    // Names the cloud already has were dealt with in the loop above. They are compared by
    // normalized key, or a differently composed local name would be uploaded as a duplicate.
    for (const DiskResource &item : items)
        cloudNames.insert(Run::nameKey(item.displayName()));
    for (const QString &name : localNames) {
        co_await breathe(run);
        // Hidden entries are not sent up from here, though a cloud item with such a name is still
        // downloaded above.
        if (name.startsWith(u'.'))
            continue;
        if (cloudNames.contains(Run::nameKey(name)))
            continue;
        const QString childCloud = Run::childPath(cloudPath, name);
        const QString childLocal = localDir + u'/' + name;
        // Looked at afresh, because the transfers and waits since the snapshot gave time for the
        // entry to vanish or become a link.
        const QFileInfo info(childLocal);
        if (info.isSymLink() || !info.exists())
            continue;
        if (info.isDir()) {
            // The cloud folder has to exist before its contents can be uploaded into it, and it is
            // recorded first so that uploadLocalChanges finds it in the run.
            co_await run->api->createDirectory(childCloud);
            checkAlive(run->self);
            run->recordCreated(childCloud, true);
            co_await uploadLocalChanges(childCloud, run);
            checkAlive(run->self);
        } else if (info.isFile()) {
            co_await upload(childLocal, childCloud, run);
        }
    }
}

QCoro::Task<void> SyncEngine::download(DiskResource item, QString localPath, std::shared_ptr<Run> run)
{
    appendTask(TransferTask::Kind::download, item.path);
    std::exception_ptr failure;
    try {
        co_await run->api->downloadFile(item.path, localPath);
    } catch (...) {
        // The failure is held back so that the engine is checked and the task closed on both
        // outcomes. It is rethrown afterwards, so one failed download ends the walk.
        failure = std::current_exception();
    }
    checkAlive(run->self);
    // Takes no task identifier, so transfers must not overlap: another appendTask before this call
    // would make it close the wrong one.
    finishLastTask(!failure);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> SyncEngine::upload(QString localPath, QString cloudPath, std::shared_ptr<Run> run)
{
    appendTask(TransferTask::Kind::upload, cloudPath);
    std::exception_ptr failure;
    try {
        co_await run->api->uploadFile(localPath, cloudPath, true);
    } catch (...) {
        failure = std::current_exception();
    }
    checkAlive(run->self);
    finishLastTask(!failure);
    if (failure)
        std::rethrow_exception(failure);
    // Reached only after a successful upload, so a failed one is not recorded as present in the
    // cloud.
    run->recordCreated(cloudPath, false);
}
