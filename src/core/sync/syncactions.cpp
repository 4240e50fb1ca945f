// The actions of a run, one entry at a time. Each one checks the local entry again just before
// it changes anything, and writes the journal only once the result has been checked.

#include "syncrun.h"

#include "synccloudlisting.h"
#include "syncremoval.h"

#include "api/diskapiclient.h"
#include "api/errors.h"
#include "api/systemerrors.h"
#include "api/transfercontrol.h"
#include "util/workerthread.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QUuid>

#include <QCoroTimer>

#include <chrono>

#include <unistd.h>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcSync)

namespace {

// The prefix the client's own temporary files have, so every walk passes over both kinds.
QString temporaryName()
{
    // Id128 gives 32 hex digits without braces or hyphens; the first 12 make a 30-character name
    // that is new for each download.
    return u".nimbrel-download-"_s + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// An absent or empty cloud hash equals nothing, so callers treat "unknown" as "not proven the
// same". Letter case is ignored: "AB12" equals "ab12".
bool sameHash(const QString &a, const std::optional<Md5Sum> &b)
{
    return b && !b->isEmpty() && a.compare(b->hex(), Qt::CaseInsensitive) == 0;
}

} // namespace

QCoro::Task<void> SyncRun::perform(Slot slot, SyncDecision decision, FolderWork work,
                                   std::shared_ptr<LocalFolder> local)
{
    try {
        switch (decision.action) {
        case SyncAction::nothing:
            break;
        case SyncAction::fail:
            fail(slot.key, decision.reason);
            break;
        case SyncAction::replaceInCloud:
        case SyncAction::replaceLocally:
        case SyncAction::keepBothKinds:
            co_await changeKind(slot, decision, work, local);
            break;
        case SyncAction::forget:
            if (m_journal)
                m_journal->remove(slot.key);
            break;
        case SyncAction::exclude:
            // Everything below an excluded folder goes with it.
            if (m_journal && slot.base)
                m_journal->remove(slot.key);
            break;
        case SyncAction::upload:
            co_await upload(slot, local, decision.overwrite);
            break;
        case SyncAction::download:
            co_await download(slot, local);
            break;
        case SyncAction::conflict:
            co_await conflict(slot, work, local);
            break;
        case SyncAction::conflictKeepLocal:
            co_await conflictKeepLocal(slot, work, local);
            break;
        case SyncAction::deleteLocal:
        case SyncAction::deleteCloud: {
            Deletion deletion;
            deletion.inCloud = decision.action == SyncAction::deleteCloud;
            deletion.key = slot.key;
            deletion.cloudPath = slot.cloudPath;
            deletion.folder = work.components;
            deletion.name = slot.name;
            deletion.local = slot.local;
            deletion.item = slot.item;
            m_deletions.append(std::move(deletion));
            break;
        }
        case SyncAction::removeLocalCopy:
            if (m_journal)
                m_journal->remove(slot.key);
            if (slot.local && slot.local->isDir()) {
                co_await removeLocalCopy(m_in.root, slot.cloudPath, slot.item, m_in.api, m_in.excluded);
                checkAlive();
            } else {
                co_await removeHeldFile(slot, local);
            }
            break;
        case SyncAction::enterFolder:
        case SyncAction::createLocalFolder:
        case SyncAction::createCloudFolder:
        case SyncAction::enterDeletedLocally:
        case SyncAction::enterDeletedInCloud: {
            if (!entersFolder(decision.action, slot.base, slot.key))
                break;
            FolderWork child;
            child.key = slot.key;
            child.cloudPath = slot.cloudPath;
            child.components = work.components;
            child.components << slot.name;
            child.depth = work.depth + 1;
            if (decision.action == SyncAction::createLocalFolder && !local->makeFolder(slot.name)) {
                fail(slot.key,
                    QCoreApplication::translate("SyncActions", "не удалось создать папку: %1")
                        .arg(LocalFolder::lastErrorText()));
                break;
            }
            if (decision.action == SyncAction::createCloudFolder) {
                try {
                    co_await m_in.api->createDirectory(slot.cloudPath);
                    child.cloudKnownEmpty = true;
                } catch (const DiskAPIError &e) {
                    // Made meanwhile: then it is listed like any other.
                    if (e.kind() != DiskAPIError::Kind::Conflict)
                        throw;
                }
                checkAlive();
            }
            std::shared_ptr<LocalFolder> childLocal;
            if (decision.action == SyncAction::enterDeletedLocally) {
                child.localMissing = true;
            } else {
                childLocal = std::make_shared<LocalFolder>(local->openChild(slot.name));
                if (!childLocal->isOpen()) {
                    fail(slot.key,
                        QCoreApplication::translate("SyncActions", "не удалось открыть папку: %1")
                            .arg(SystemErrors::fileReason(childLocal->openError())));
                    break;
                }
            }
            if (decision.action == SyncAction::enterDeletedInCloud) {
                child.cloudMissing = true;
                child.cloudKnownEmpty = true;
                if (work.cloudMissing)
                    child.cloudParentsMissing = work.cloudParentsMissing + QStringList{work.cloudPath};
            }
            const bool bothSides = decision.action == SyncAction::enterFolder
                || decision.action == SyncAction::createLocalFolder
                || decision.action == SyncAction::createCloudFolder;
            if (bothSides && m_journal) {
                // A folder's record keeps its inode here: what finds it again after a move.
                std::optional<LocalState> here = slot.local;
                if (!here)
                    here = local->stat(slot.name);
                const quint64 inode = here ? here->inode : 0;
                if (!slot.base || !slot.base->isDir || slot.base->localInode != inode) {
                    JournalEntry entry;
                    entry.path = slot.key;
                    entry.isDir = true;
                    entry.localInode = inode;
                    m_journal->put(entry);
                }
            }
            co_await syncFolder(child, childLocal);
            break;
        }
        }
    } catch (const Abandoned &) {
        throw;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (endsRun(failure))
            throw;
        checkAlive();
        fail(slot.key, describeError(failure));
    }
}

QCoro::Task<QString> SyncRun::hashLocalFile(std::shared_ptr<LocalFolder> folder, QString name)
{
    const int fd = folder->openForReading(name);
    if (fd < 0)
        throw FileError(QCoreApplication::translate("SyncActions", "Не удалось открыть файл «%1»: %2")
                            .arg(folder->childPath(name), LocalFolder::lastErrorText()));
    ++m_stats.filesHashed;
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    bool failed = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
        if (m_slice.elapsed() >= sliceMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            m_slice.restart();
            if (isAbandoned()) {
                ::close(fd);
                throw Abandoned{};
            }
        }
    }
    const QString text = LocalFolder::lastErrorText();
    ::close(fd);
    if (failed)
        throw FileError(QCoreApplication::translate("SyncActions", "Не удалось прочитать файл «%1»: %2")
                            .arg(folder->childPath(name), text));
    co_return QString::fromLatin1(hash.result().toHex());
}

QCoro::Task<void> SyncRun::download(Slot slot, std::shared_ptr<LocalFolder> folder)
{
    const DiskResource item = *slot.item;
    const QString temporary = temporaryName();
    const QUuid task = QUuid::createUuid();
    taskStarted(task, TransferTask::Kind::download, item.path, folder->childPath(slot.name), item.size.value_or(0));
    ++m_stats.transfers;
    std::exception_ptr failure;
    // A named function object: GCC 12 destroys a temporary one in a co_await twice.
    TransferProgress progress = taskProgress(task);
    TransferResult received;
    try {
        received = co_await m_in.api->downloadFile(item.path, folder->childPath(temporary), progress, m_cancel,
                                                   TransferDigest::md5, item.size.value_or(-1),
                                                   TransferFlush::byCaller);
    } catch (...) {
        failure = std::current_exception();
    }
    checkAlive();
    auto refuse = [&](const QString &text) {
        folder->removeFile(temporary);
        taskFinished(task, false, text);
        fail(slot.key, text);
    };
    if (failure) {
        folder->removeFile(temporary);
        taskFinished(task, false, describeError(failure));
        std::rethrow_exception(failure);
    }

    // Checked before it is placed: the size the listing gave, on the disk.
    // Checked before it is placed: the size and the md5 the listing gave, of the bytes received.
    const std::optional<LocalState> got = folder->stat(temporary);
    if (!got || !got->isFile() || (item.size && got->size != *item.size)
        || (item.md5 && !item.md5->isEmpty() && !sameHash(received.md5, item.md5))) {
        refuse(QCoreApplication::translate("SyncActions", "скачанный файл не совпадает с файлом в облаке"));
        co_return;
    }
    // Its bytes may still be only in memory: it takes its name with the other downloads of its
    // batch, once the bytes of all of them are on the disk (placeDownloads()).
    m_placing.append(Placement{task, slot, item, temporary, folder});
}

namespace {

// A download of a batch, as its placing on a worker thread needs it.
struct PlaceStep {
    QString temporary;
    QString name;
    std::optional<LocalState> seen; // what the decision saw at the name
};

struct PlaceOutcome {
    bool placed = false;
    QString refusal;                 // why not, when not
    std::optional<LocalState> state; // under its name, once placed
};

struct BatchOutcome {
    int flushError = 0; // the bytes could not be flushed: nothing of the batch was placed
    int namesError = 0; // the folder's names could not be flushed after the placing
    QList<PlaceOutcome> each;
};

// Placed only over what the decision saw: nothing where there was nothing, the unchanged old
// file where there was one.
PlaceOutcome placeOne(const LocalFolder &folder, const PlaceStep &step)
{
    PlaceOutcome outcome;
    if (!step.seen) {
        outcome.placed = folder.renameNoReplace(step.temporary, step.name);
        if (!outcome.placed && errno == EEXIST) {
            outcome.refusal = QCoreApplication::translate(
                "SyncActions", "на компьютере появился файл с тем же именем; он сохранён");
            return outcome;
        }
    } else {
        const std::optional<LocalState> now = folder.stat(step.name);
        if (!now || !sameLocal(*now, *step.seen)) {
            outcome.refusal = QCoreApplication::translate(
                "SyncActions", "файл на компьютере изменился во время скачивания; он сохранён");
            return outcome;
        }
        const int mode = folder.modeOf(step.name);
        if (mode >= 0)
            folder.setMode(step.temporary, unsigned(mode));
        outcome.placed = folder.renameOver(step.temporary, step.name);
    }
    if (!outcome.placed)
        outcome.refusal = QCoreApplication::translate("SyncActions", "файл не удалось сохранить: %1")
                              .arg(LocalFolder::lastErrorText());
    return outcome;
}

// The whole placing of a folder's batch, on a worker thread: the bytes of every one on the disk
// before any takes its name, so that a crash never leaves a file under its name whose contents
// were still only in memory (one flush for all); then each placed, the folder's names flushed,
// and the state of each read for its record. A refused one's temporary file is removed.
BatchOutcome placeBatch(const LocalFolder &folder, const QList<PlaceStep> &steps)
{
    BatchOutcome outcome;
    QStringList names;
    names.reserve(steps.size());
    for (const PlaceStep &step : steps)
        names << step.temporary;
    if (!folder.flushFiles(names)) {
        outcome.flushError = errno;
        for (const PlaceStep &step : steps)
            folder.removeFile(step.temporary);
        return outcome;
    }
    bool anyPlaced = false;
    outcome.each.reserve(steps.size());
    for (const PlaceStep &step : steps) {
        outcome.each << placeOne(folder, step);
        if (outcome.each.last().placed)
            anyPlaced = true;
        else
            folder.removeFile(step.temporary);
    }
    if (anyPlaced && !folder.flushEntries()) {
        outcome.namesError = errno;
        return outcome;
    }
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (outcome.each.at(i).placed)
            outcome.each[i].state = folder.stat(steps.at(i).name);
    }
    return outcome;
}

} // namespace

QCoro::Task<void> SyncRun::placeDownloads()
{
    const QList<Placement> batch = std::exchange(m_placing, {});
    ++m_placingNow;
    const auto done = qScopeGuard([this] { --m_placingNow; });
    QList<std::shared_ptr<LocalFolder>> folders;
    for (const Placement &placement : batch) {
        if (!folders.contains(placement.folder))
            folders << placement.folder;
    }
    for (const std::shared_ptr<LocalFolder> &folder : std::as_const(folders)) {
        QList<Placement> mine;
        QList<PlaceStep> steps;
        for (const Placement &placement : batch) {
            if (placement.folder == folder) {
                mine << placement;
                steps << PlaceStep{placement.temporary, placement.slot.name, placement.slot.local};
            }
        }
        const auto writeFailure = [](int error) {
            return QCoreApplication::translate("SyncActions", "файл не удалось записать на диск: %1")
                .arg(SystemErrors::fileReason(error));
        };
        const auto failAll = [this](const QList<Placement> &placements, const QString &text) {
            for (const Placement &placement : placements) {
                taskFinished(placement.task, false, text);
                fail(placement.slot.key, text);
            }
        };
        // Off the run's thread: the flush waits for the disk, and the renames and reads of a
        // whole batch are work the transfers need not wait for.
        auto placing = onWorkerThread([folder, steps] { return placeBatch(*folder, steps); });
        const BatchOutcome outcome = co_await placing;
        checkAlive();
        if (outcome.flushError != 0) {
            failAll(mine, writeFailure(outcome.flushError));
            continue;
        }
        QList<Placement> placed;
        QList<std::optional<LocalState>> states;
        for (qsizetype i = 0; i < mine.size(); ++i) {
            const PlaceOutcome &one = outcome.each.at(i);
            if (!one.placed) {
                taskFinished(mine.at(i).task, false, one.refusal);
                fail(mine.at(i).slot.key, one.refusal);
                continue;
            }
            placed << mine.at(i);
            states << one.state;
        }
        if (placed.isEmpty())
            continue;
        // In the journal only once the new names are on the disk too: a crash must never leave
        // a record of a file that the folder lost.
        if (outcome.namesError != 0) {
            failAll(placed, writeFailure(outcome.namesError));
            continue;
        }
        QList<JournalEntry> entries;
        for (qsizetype i = 0; i < placed.size(); ++i) {
            if (states.at(i))
                entries << journalEntry(placed.at(i).slot.key, placed.at(i).item, *states.at(i));
        }
        if (m_journal && !entries.isEmpty() && !m_journal->putMany(entries))
            qCWarning(lcSync) << "the journal did not take" << entries.size() << "downloaded files";
        for (const Placement &placement : std::as_const(placed)) {
            taskFinished(placement.task, true);
            // Deleted here since the last agreement and the same in the cloud: it came back
            // only because deletions are not carried over, which the person is told.
            const Slot &slot = placement.slot;
            if (!slot.local && slot.base && !slot.base->isDir && !m_in.propagateDeletes
                && !cloudChanged(cloudState(placement.item), baseState(*slot.base)))
                m_returned.append(slot.key);
        }
    }
}

QCoro::Task<void> SyncRun::upload(Slot slot, std::shared_ptr<LocalFolder> folder, bool overwrite)
{
    const std::optional<LocalState> before = folder->stat(slot.name);
    if (!before || !before->isFile() || (slot.local && !sameLocal(*before, *slot.local)))
        co_return; // changed since the decision: the next run decides again

    // A cloud file is replaced only while it is the version the decision saw: set aside
    // (checked), then the place is filled by an upload that never overwrites (syncreplace.cpp).
    std::optional<DiskResource> aside;
    if (overwrite && slot.item) {
        aside = co_await setAside(parentPath(slot.item->path), slot.name, *slot.item);
        if (!aside) {
            fail(slot.key,
                QCoreApplication::translate(
                    "SyncActions", "в облаке появилась другая версия файла; обе версии будут сохранены"));
            co_return;
        }
    }

    const QUuid task = QUuid::createUuid();
    taskStarted(task, TransferTask::Kind::upload, slot.cloudPath, folder->childPath(slot.name), before->size);
    ++m_stats.transfers;
    TransferProgress progress = taskProgress(task);
    std::exception_ptr failure;
    TransferResult sent;
    try {
        // The md5 of the file's bytes as far as they were sent, computed while they were sent.
        sent = co_await m_in.api->uploadFile(folder->childPath(slot.name), slot.cloudPath, false, progress,
                                             m_cancel, TransferDigest::md5);
    } catch (...) {
        failure = std::current_exception();
    }
    checkAlive();
    if (failure) {
        taskFinished(task, false, describeError(failure));
        if (aside) {
            bool taken = false;
            try {
                std::rethrow_exception(failure);
            } catch (const DiskAPIError &e) {
                taken = e.kind() == DiskAPIError::Kind::Conflict;
            } catch (...) {
            }
            if (taken) {
                // Another version took the place meanwhile: it stays, the local edit stays
                // here, and the next run keeps both. The copy set aside is the base both had.
                co_await dropAside(*aside);
                fail(slot.key,
                    QCoreApplication::translate(
                        "SyncActions", "в облаке появилась другая версия файла; обе версии будут сохранены"));
                co_return;
            }
            try {
                co_await putBack(*aside, slot.item->path, slot.name);
            } catch (...) {
                // Settled by the next run.
            }
            checkAlive();
        }
        std::rethrow_exception(failure);
    }

    // Checked: the local file did not change while it was read, and the cloud holds its bytes.
    const std::optional<LocalState> after = folder->stat(slot.name);
    if (!aside) {
        // A new name: checked with the other uploads of its folder (checkUploads()).
        m_checking.append(UploadCheck{task, slot, *before, after, sent});
        co_return;
    }
    DiskResource uploaded;
    try {
        uploaded = co_await m_in.api->resource(slot.cloudPath, 1, 0);
    } catch (...) {
        failure = std::current_exception();
    }
    checkAlive();
    if (failure) {
        taskFinished(task, false, describeError(failure));
        std::rethrow_exception(failure);
    }
    if (aside)
        co_await dropAside(*aside); // the version replaced
    QList<JournalEntry> row;
    const std::optional<QString> problem = recordUpload(UploadCheck{task, slot, *before, after, sent}, uploaded, &row);
    if (m_journal)
        m_journal->put(row.first());
    taskFinished(task, !problem, problem.value_or(QString()));
    if (problem)
        fail(slot.key, *problem);
}

std::optional<QString> SyncRun::recordUpload(const UploadCheck &check, const DiskResource &uploaded,
                                             QList<JournalEntry> *rows)
{
    const LocalState &before = check.before;
    const bool unchanged = check.after && sameLocal(*check.after, before);
    const bool held = uploaded.size == before.size && check.sent.bytes == before.size
        && (!uploaded.md5 || uploaded.md5->isEmpty() || sameHash(check.sent.md5, uploaded.md5));
    JournalEntry entry = journalEntry(check.slot.key, uploaded, before);
    if (unchanged && held) {
        rows->append(entry);
        return std::nullopt;
    }
    // What the cloud holds now is known, the local side is not: the next run uploads again.
    entry.localSize = -1;
    entry.localMtimeNs = -1;
    entry.localInode = 0;
    entry.localCtimeNs = 0;
    rows->append(entry);
    return QCoreApplication::translate("SyncActions", "файл изменился во время загрузки; он будет загружен снова");
}

QCoro::Task<void> SyncRun::checkUploads(QString folderCloudPath, qsizetype folderEntries)
{
    const QList<UploadCheck> batch = std::exchange(m_checking, {});
    if (batch.isEmpty())
        co_return;
    // Recorded together, in one transaction, then told.
    QList<JournalEntry> rows;
    QList<std::pair<const UploadCheck *, std::optional<QString>>> outcomes;
    const auto record = [&] {
        if (m_journal && !rows.isEmpty() && !m_journal->putMany(rows))
            qCWarning(lcSync) << "the journal did not take" << rows.size() << "uploaded files";
        for (const auto &[check, problem] : std::as_const(outcomes)) {
            taskFinished(check->task, !problem, problem.value_or(QString()));
            if (problem)
                fail(check->slot.key, *problem);
        }
    };
    // What the cloud holds of each: one listing of the folder when there are many and that
    // takes fewer requests than asking for every file (a page carries the whole folder's
    // entries, so for a few files their own replies are less to move), else (or for a file the
    // listing lacks) the file itself. The folder may still be growing with this folder's other
    // uploads: its pages are asked for side by side, and an entry a page shows is what the
    // cloud held after the upload whatever the total did meanwhile (one that moved past a
    // page's edge is asked for by itself).
    constexpr qsizetype ListedFrom = 16;
    QHash<QString, DiskResource> listed;
    if (!folderCloudPath.isEmpty() && batch.size() >= ListedFrom
        && batch.size() > folderEntries / CloudListingPage + 1) {
        std::exception_ptr failure;
        try {
            DiskAPIClient::Listing listing = co_await m_in.api->listing(folderCloudPath);
            m_stats.listingPages += int(std::max<qsizetype>(1, (listing.items.size() + CloudListingPage - 1) / CloudListingPage));
            for (DiskResource &item : listing.items)
                listed.insert(nameKey(item.displayName()), std::move(item));
        } catch (...) {
            failure = std::current_exception();
        }
        checkAlive();
        if (failure && endsRun(failure)) {
            for (const UploadCheck &check : batch)
                taskFinished(check.task, false, describeError(failure));
            std::rethrow_exception(failure);
        }
    }
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const UploadCheck &check = batch.at(i);
        co_await breathe();
        const auto found = listed.constFind(nameKey(check.slot.name));
        if (found != listed.cend() && SyncPolicyStore::lookupKey(found->path) == check.slot.key) {
            outcomes.append({&check, recordUpload(check, *found, &rows)});
            continue;
        }
        std::exception_ptr failure;
        DiskResource uploaded;
        try {
            uploaded = co_await m_in.api->resource(check.slot.cloudPath, 1, 0);
        } catch (...) {
            failure = std::current_exception();
        }
        checkAlive();
        if (!failure) {
            outcomes.append({&check, recordUpload(check, uploaded, &rows)});
            continue;
        }
        if (endsRun(failure)) {
            record();
            for (qsizetype j = i; j < batch.size(); ++j)
                taskFinished(batch.at(j).task, false, describeError(failure));
            std::rethrow_exception(failure);
        }
        taskFinished(check.task, false, describeError(failure));
        fail(check.slot.key, describeError(failure));
    }
    record();
}

QCoro::Task<bool> SyncRun::recordSameContent(Slot slot, std::shared_ptr<LocalFolder> folder)
{
    const DiskResource item = *slot.item;
    if (item.size != slot.local->size || !item.md5 || item.md5->isEmpty())
        co_return false;
    const QString md5 = co_await hashLocalFile(folder, slot.name);
    checkAlive();
    if (!sameHash(md5, item.md5))
        co_return false;
    // The same bytes on both sides: agreed.
    const std::optional<LocalState> now = folder->stat(slot.name);
    if (now && sameLocal(*now, *slot.local) && m_journal)
        m_journal->put(journalEntry(slot.key, item, *now));
    co_return true;
}

QCoro::Task<void> SyncRun::conflict(Slot slot, FolderWork work, std::shared_ptr<LocalFolder> folder)
{
    if (co_await recordSameContent(slot, folder))
        co_return;
    // Both are kept: the local edit under a new name (uploaded as such), the cloud's under the
    // old one.
    const QString copyName = conflictName(slot.name, QDateTime::currentDateTime());
    if (!isStorableName(copyName)) {
        fail(slot.key,
            QCoreApplication::translate(
                "SyncActions", "изменён и здесь, и в облаке; имя для копии слишком длинное"));
        co_return;
    }
    const std::optional<LocalState> now = folder->stat(slot.name);
    if (!now || !sameLocal(*now, *slot.local))
        co_return; // changed again: the next run decides
    if (!folder->renameNoReplace(slot.name, copyName)) {
        fail(slot.key,
            QCoreApplication::translate("SyncActions", "копию не удалось сохранить: %1")
                .arg(LocalFolder::lastErrorText()));
        co_return;
    }
    qCInfo(lcSync).noquote() << "conflict:" << slot.key << "kept here as" << copyName;
    if (SyncRunObserver *o = observer())
        o->conflictCopyKept(slot.cloudPath, copyName);
    Slot copy;
    copy.name = copyName;
    copy.key = childKey(work.key, copyName);
    copy.cloudPath = childPath(work.cloudPath, copyName);
    copy.local = folder->stat(copyName);
    co_await upload(copy, folder, false);
    checkAlive();
    Slot original = slot;
    original.local.reset();
    co_await download(original, folder);
}

QCoro::Task<void> SyncRun::conflictKeepLocal(Slot slot, FolderWork work, std::shared_ptr<LocalFolder> folder)
{
    if (co_await recordSameContent(slot, folder))
        co_return;
    // Both are kept: the cloud's version moves aside in the cloud under a copy's name (never
    // over anything), the local file goes up under its own name, and the copy comes down.
    const QString copyName = conflictName(slot.name, QDateTime::currentDateTime());
    const std::optional<LocalState> now = folder->stat(slot.name);
    if (!now || !sameLocal(*now, *slot.local))
        co_return; // changed again: the next run decides
    const QString copyPath = childPath(work.cloudPath, copyName);
    co_await m_in.api->move(slot.item->path, copyPath, false);
    checkAlive();
    qCInfo(lcSync).noquote() << "conflict:" << slot.key << "the cloud's version kept as" << copyName;
    if (SyncRunObserver *o = observer())
        o->conflictCopyKept(slot.cloudPath, copyName);
    Slot original = slot;
    original.item.reset();
    co_await upload(original, folder, false);
    checkAlive();
    Slot copy;
    copy.name = copyName;
    copy.key = childKey(work.key, copyName);
    copy.cloudPath = copyPath;
    copy.item = co_await m_in.api->resource(copyPath, 1, 0);
    checkAlive();
    co_await download(copy, folder);
}

QCoro::Task<void> SyncRun::removeHeldFile(Slot slot, std::shared_ptr<LocalFolder> folder)
{
    const DiskResource item = *slot.item;
    // Removed only when the cloud holds the same bytes: same size and same hash. Without a hash
    // the copy stays.
    if (!item.size || *item.size != slot.local->size || !item.md5 || item.md5->isEmpty()) {
        qCInfo(lcSync).noquote() << "kept" << folder->childPath(slot.name) << ": the cloud's copy cannot be checked";
        co_return;
    }
    const QString md5 = co_await hashLocalFile(folder, slot.name);
    checkAlive();
    const std::optional<LocalState> now = folder->stat(slot.name);
    if (!sameHash(md5, item.md5) || !now || !sameLocal(*now, *slot.local)) {
        qCInfo(lcSync).noquote() << "kept" << folder->childPath(slot.name) << ": the cloud does not hold this content";
        co_return;
    }
    if (!folder->removeFile(slot.name))
        qCInfo(lcSync).noquote() << "could not remove" << folder->childPath(slot.name);
}
