// The walk of a run over the tree, one folder at a time: observe both sides and the journal,
// decide per entry, then act; and the deletions held until the whole tree was decided.

#include "syncrun.h"

#include "desktoptrash.h"
#include "synccloudlisting.h"
#include "syncremoval.h"

#include "api/diskapiclient.h"
#include "api/errors.h"
#include "api/systemerrors.h"
#include "util/workerthread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <QCoroTimer>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcSync)

namespace {

// Deletions are held back when they are more than this many and more than half of the journal.
constexpr int MassDeletionMinimum = 10;
// Entries of a local folder read on the event loop; a larger folder is read on a worker thread.
constexpr int LocalReadHere = 256;

bool needsLocalFolder(SyncAction action)
{
    switch (action) {
    case SyncAction::download:
    case SyncAction::createLocalFolder:
        return true;
    default:
        return false;
    }
}

// A decision that brings an entry back to a side it went from since the last agreement: a
// download of what is gone here, an upload of what is gone from the cloud, the folder made or
// followed again. It may have moved instead, to a place the walk has not seen yet.
bool bringsBack(bool hasBase, bool hasLocal, bool hasItem, SyncAction action)
{
    if (!hasBase)
        return false;
    switch (action) {
    case SyncAction::download:
    case SyncAction::createLocalFolder:
    case SyncAction::enterDeletedLocally:
        return !hasLocal;
    case SyncAction::upload:
    case SyncAction::createCloudFolder:
    case SyncAction::enterDeletedInCloud:
        return hasLocal && !hasItem;
    default:
        return false;
    }
}

// A sub-folder deleted in the cloud too needs nothing of its parent there: it goes with it, and
// whatever in it must stay makes the folders above it again itself.
bool needsCloudFolder(SyncAction action)
{
    return action == SyncAction::upload || action == SyncAction::createCloudFolder;
}

// The actions that go on beside the next ones in a folder: a transfer of one file, which
// touches nothing but its own name.
bool runsAlongside(SyncAction action)
{
    return action == SyncAction::upload || action == SyncAction::download;
}

// The actions after which the walk goes into a sub-folder (or removes one).
bool leadsIntoFolder(SyncAction action)
{
    switch (action) {
    case SyncAction::enterFolder:
    case SyncAction::createLocalFolder:
    case SyncAction::createCloudFolder:
    case SyncAction::enterDeletedLocally:
    case SyncAction::enterDeletedInCloud:
    case SyncAction::removeLocalCopy:
    case SyncAction::replaceInCloud: // a file and a folder: the folder is entered
    case SyncAction::replaceLocally:
    case SyncAction::keepBothKinds:
        return true;
    default:
        return false;
    }
}

QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// glibc keeps small freed blocks aside and merges all of them at the next large allocation or
// free, wherever that comes: after a folder of 50,000 entries was let go of, that is one step of
// tens of milliseconds. Merged after each slice, the cost stays in the slice (and the memory of
// the folder goes back to the system).
void mergeFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Positions by name: an open-addressed table of (hash, position) in one allocation, which a
// folder of many thousands builds and lets go of at once (a hash of strings held a copy of every
// name and took tens of milliseconds to free). The keys stay with their owner: keyAt(position)
// gives the key stored under a position.
class NameIndex
{
public:
    explicit NameIndex(qsizetype expected)
    {
        qsizetype size = 16;
        while (size < 2 * expected)
            size *= 2;
        m_cells.resize(size_t(size));
    }

    static size_t hashOf(QStringView key) { return qHash(key, QHashSeed::globalSeed()); }

    // The position stored under key, or -1.
    template<typename KeyAt>
    qsizetype find(QStringView key, size_t hash, const KeyAt &keyAt) const
    {
        const size_t mask = m_cells.size() - 1;
        for (size_t i = hash & mask; m_cells[i].position >= 0; i = (i + 1) & mask) {
            if (m_cells[i].hash == hash && keyAt(m_cells[i].position) == key)
                return m_cells[i].position;
        }
        return -1;
    }

    // Stores a position under a key that is not there yet.
    void insert(size_t hash, qsizetype position)
    {
        if (2 * (m_used + 1) > qsizetype(m_cells.size())) {
            std::vector<Cell> old(m_cells.size() * 2);
            old.swap(m_cells);
            m_used = 0;
            for (const Cell &cell : old) {
                if (cell.position >= 0)
                    insert(cell.hash, cell.position);
            }
        }
        const size_t mask = m_cells.size() - 1;
        size_t i = hash & mask;
        while (m_cells[i].position >= 0)
            i = (i + 1) & mask;
        m_cells[i] = Cell{hash, position};
        ++m_used;
    }

private:
    struct Cell {
        size_t hash = 0;
        qsizetype position = -1;
    };
    std::vector<Cell> m_cells;
    qsizetype m_used = 0;
};

} // namespace

QCoro::Task<void> SyncRun::syncFolder(FolderWork work, std::shared_ptr<LocalFolder> local)
{
    const bool isRoot = work.key == u"/";
    // A folder kept in the cloud is still walked for the overrides below it that keep
    // something here; otherwise nothing of it is walked. The whole disk's cloudOnly (the
    // root's, or the default) keeps the local copies that exist; a folder's own removes them.
    if (m_in.policy.mode(work.cloudPath) == SyncMode::cloudOnly
        && !m_in.policy.keepsSomethingBelow(work.cloudPath)) {
        if (!isRoot && !m_in.policy.followsWholeDisk(work.cloudPath)) {
            // Nothing of it is kept here any more: the journal forgets it, so that a later mode
            // change starts from what exists, never from a record of copies that are gone.
            if (m_journal)
                m_journal->remove(work.key);
            co_await removeLocalCopy(m_in.root, work.cloudPath, std::nullopt, m_in.api, m_in.excluded);
            checkAlive();
        }
        co_return;
    }

    // Observe: the cloud listing (complete or not), the local folder read once, the journal.
    CloudListing listing;
    if (work.cloudKnownEmpty) {
        listing.complete = true;
    } else if (const auto listed = m_listed.constFind(work.cloudPath); listed != m_listed.cend()) {
        listing = *listed; // listed a moment ago, when it was met as a new folder
        m_listed.erase(listed);
    } else {
        try {
            listing = co_await listCloudFolder(m_in.api, work.cloudPath);
        } catch (const Abandoned &) {
            throw;
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (endsRun(failure))
                throw;
            checkAlive();
            fail(work.key, describeError(failure));
            co_return;
        }
        checkAlive();
        m_stats.listingPages += listing.pages;
    }

    QList<std::pair<QString, LocalState>> localEntries;
    if (local && local->isOpen()) {
        // A small folder is read here; the rest of a large one on a worker thread (a stat per
        // entry adds up to far more than a slice), where this read stopped.
        auto reader = std::make_shared<LocalFolder::Reader>(*local);
        if (reader->readSome(LocalReadHere, localEntries)) {
            auto reading = onWorkerThread([reader] {
                QList<std::pair<QString, LocalState>> rest;
                while (reader->readSome(4096, rest)) {
                }
                return rest;
            });
            QList<std::pair<QString, LocalState>> rest = co_await reading;
            checkAlive();
            localEntries.append(std::move(rest));
        }
        if (reader->failed()) {
            fail(work.key,
                QCoreApplication::translate("SyncWalk", "не удалось прочитать папку на компьютере"));
            co_return;
        }
    }

    co_await breathe();
    QList<JournalEntry> baseEntries;
    if (m_journal) {
        // In slices, so that a folder of many thousands never holds the event loop.
        constexpr int Slice = 1000;
        for (;;) {
            QList<JournalEntry> slice = m_journal->childrenAfter(
                work.key, baseEntries.isEmpty() ? QString() : baseEntries.last().path, Slice);
            const bool more = slice.size() == Slice;
            baseEntries.append(std::move(slice));
            co_await breathe();
            if (!more)
                break;
        }
    }

    // What a run killed while replacing a file left here is settled first.
    if (std::any_of(listing.items.cbegin(), listing.items.cend(),
                    [](const DiskResource &item) { return isAsideName(item.displayName()); })) {
        QStringList names;
        for (const auto &entry : std::as_const(localEntries))
            names << entry.first;
        co_await settleAsides(work, &listing, names, baseEntries);
    }

    // One slot per name, matched under canonical equivalence.
    QList<Slot> slots;
    slots.reserve(std::max(listing.items.size(), localEntries.size()));
    NameIndex byName(slots.capacity());
    // A slot's key is the folder's key, "/" and the name's key.
    const QString keyStart = childKey(work.key, QString());
    const auto keyAt = [&](qsizetype position) { return QStringView(slots.at(position).key).sliced(keyStart.size()); };
    // key: the name's key (nameKey(name)).
    auto slotFor = [&](const QString &name, const QString &key) -> Slot & {
        const size_t hash = NameIndex::hashOf(key);
        const qsizetype found = byName.find(key, hash, keyAt);
        if (found >= 0)
            return slots[found];
        byName.insert(hash, slots.size());
        Slot slot;
        slot.name = name;
        slot.key = keyStart + key;
        slot.cloudPath = childPath(work.cloudPath, name);
        slots.append(std::move(slot));
        return slots.last();
    };
    // Whether an item's path names the child `name` of this folder. The folder's key is the key
    // of its cloud path, and "/" joins keys as it joins paths: a path that is this folder's path,
    // "/" and the name (with or without the disk's prefix) is that child without its key being
    // built; any other path is compared by its key.
    const QString diskPrefix = u"disk:"_s;
    const QStringView folderPath = QStringView(work.cloudPath).startsWith(diskPrefix)
        ? QStringView(work.cloudPath).sliced(diskPrefix.size())
        : QStringView(work.cloudPath);
    const auto namesChild = [&](const QString &path, const QString &name, const QString &key) {
        QStringView rest(path);
        if (rest.startsWith(diskPrefix))
            rest = rest.sliced(diskPrefix.size());
        const qsizetype folderSize = folderPath == u"/" ? 0 : folderPath.size();
        if (rest.size() == folderSize + 1 + name.size() && rest.startsWith(folderPath.first(folderSize))
            && rest.at(folderSize) == u'/' && rest.sliced(folderSize + 1) == name)
            return true;
        return SyncPolicyStore::lookupKey(path) == keyStart + key;
    };
    qsizetype seen = 0;
    for (DiskResource &item : listing.items) {
        if (++seen % 256 == 0)
            co_await breathe();
        const QString name = item.displayName();
        if (isAsideName(name))
            continue; // a copy set aside that belongs to no name known here
        if (!isStorableName(name)) {
            fail(work.key + u'/' + name.toHtmlEscaped().replace(QChar(u'\0'), u"\\0"_s),
                QCoreApplication::translate("SyncWalk", "такое имя нельзя сохранить на этом компьютере"));
            continue;
        }
        // An item must be what its folder's listing says it is: a child of that folder by the
        // name it carries. Anything else (a ".." on the way, another folder) is passed over.
        const QString key = nameKey(name);
        if (!namesChild(item.path, name, key)) {
            qCWarning(lcSync).noquote() << "passed over" << item.path << ": not a child of" << work.key;
            continue;
        }
        Slot &slot = slotFor(name, key);
        slot.cloudPath = item.path;
        slot.item = std::move(item);
    }
    listing.items.clear();
    for (auto &[name, state] : localEntries) {
        if (++seen % 256 == 0)
            co_await breathe();
        if (isAsideName(name))
            continue;
        if (DiskAPIClient::isPartialDownloadName(name)) {
            // Left by a run that was killed; this run holds the folder's lock.
            if (state.isFile())
                local->removeFile(name);
            continue;
        }
        Slot &slot = slotFor(name, nameKey(name));
        slot.name = name; // local operations use the name the file system holds
        slot.local = state;
    }
    localEntries.clear();
    for (JournalEntry &entry : baseEntries) {
        if (++seen % 256 == 0)
            co_await breathe();
        const QString name = lastComponent(entry.path);
        if (!isStorableName(name))
            continue;
        slotFor(name, nameKey(name)).base = std::move(entry);
    }
    co_await breathe();
    co_await letContentDecide(&slots, local);

    // Decide, for every slot, without touching anything.
    DecisionSettings settings;
    settings.propagateDeletes = m_in.propagateDeletes;
    settings.listingComplete = listing.complete;
    QList<SyncDecision> decisions;
    decisions.reserve(slots.size());
    bool wantLocal = false;
    bool wantCloud = false;
    for (const Slot &slot : std::as_const(slots)) {
        SyncDecision decision = decideSlot(slot, settings);
        wantLocal = wantLocal || needsLocalFolder(decision.action);
        wantCloud = wantCloud || needsCloudFolder(decision.action);
        decisions.append(std::move(decision));
        if (decisions.size() % 512 == 0)
            co_await breathe();
    }

    // A folder deleted on one side whose entries still need it there: it comes back.
    const QString folderName = work.components.isEmpty() ? QString() : work.components.last();
    bool recreatedLocally = false;
    bool recreatedInCloud = false;
    if (work.localMissing && wantLocal) {
        // Made again with every missing parent, each opened without following links.
        LocalFolder made = LocalFolder::openRoot(m_in.root);
        for (const QString &component : std::as_const(work.components)) {
            if (!made.makeFolder(component)) {
                fail(work.key,
                    QCoreApplication::translate("SyncWalk", "не удалось создать папку: %1")
                        .arg(LocalFolder::lastErrorText()));
                co_return;
            }
            made = made.openChild(component);
        }
        if (!made.isOpen()) {
            fail(work.key, QCoreApplication::translate("SyncWalk", "не удалось открыть папку"));
            co_return;
        }
        local = std::make_shared<LocalFolder>(std::move(made));
        recreatedLocally = true;
    }
    if (work.cloudMissing && wantCloud) {
        // Gone from the cloud since the base, but not everything in it goes: made again, with
        // the folders above it that went too.
        for (const QString &path : work.cloudParentsMissing + QStringList{work.cloudPath}) {
            try {
                co_await m_in.api->createDirectory(path);
            } catch (const DiskAPIError &e) {
                if (e.kind() != DiskAPIError::Kind::Conflict || endsRun(std::current_exception()))
                    throw;
            }
            checkAlive();
        }
        checkAlive();
        recreatedInCloud = true;
    }

    // The sub-folders the journal knows are entered in turn: their rows are read a few at once.
    if (m_journal) {
        QStringList entered;
        for (qsizetype i = 0; i < slots.size(); ++i) {
            if (decisions.at(i).action == SyncAction::enterFolder && slots.at(i).base && slots.at(i).base->isDir)
                entered.append(slots.at(i).key);
        }
        if (!entered.isEmpty())
            m_journal->readAhead(entered);
    }
    co_await act(slots, decisions, work, local, settings);

    if (!listing.complete)
        fail(
            work.key, QCoreApplication::translate("SyncWalk", "список папки получен из облака не полностью"));
    // A folder of many thousands is let go of in slices too.
    while (slots.size() > 4096) {
        slots.resize(slots.size() - 4096);
        mergeFreedMemory();
        co_await breathe();
    }

    // A folder deleted on one side goes on the other once its entries have gone (held back with
    // the other deletions, and only if it is empty by then).
    if ((work.localMissing && !recreatedLocally) || (work.cloudMissing && !recreatedInCloud)) {
        Deletion deletion;
        deletion.inCloud = work.localMissing;
        deletion.isDir = true;
        deletion.key = work.key;
        deletion.cloudPath = work.cloudPath;
        deletion.folder = work.components.mid(0, work.components.size() - 1);
        deletion.name = folderName;
        m_deletions.append(std::move(deletion));
    } else if ((recreatedLocally || recreatedInCloud) && m_journal) {
        JournalEntry entry;
        entry.path = work.key;
        entry.isDir = true;
        m_journal->put(entry);
    }
}

SyncDecision SyncRun::decideSlot(const Slot &slot, const DecisionSettings &settings) const
{
    DecisionInput in;
    if (slot.base)
        in.base = baseState(*slot.base);
    in.local = slot.local;
    if (slot.item)
        in.cloud = cloudState(*slot.item);
    in.mode = m_in.policy.mode(slot.cloudPath);
    in.hidden = slot.name.startsWith(u'.');
    in.excluded = isExcluded(slot);
    const bool isDir = slot.item ? slot.item->isDir() : slot.local && slot.local->isDir();
    // A folder kept in the cloud on the way to an override that keeps something here is
    // made and entered as a computerOnly one (nothing of it is replaced); its own entries
    // are decided by their own modes in it.
    const bool onTheWay = in.mode == SyncMode::cloudOnly && isDir
        && m_in.policy.keepsSomethingBelow(slot.cloudPath);
    if (onTheWay)
        in.mode = SyncMode::computerOnly;
    // A deletion here that the person asked to carry over goes as with deletions on.
    DecisionSettings own = settings;
    if (slot.base && m_in.carryOver.contains(slot.key))
        own.propagateDeletes = true;
    SyncDecision decision = decide(in, own);
    if (!onTheWay && in.mode == SyncMode::cloudOnly && m_in.policy.followsWholeDisk(slot.cloudPath))
        decision = SyncDecision{}; // the whole disk's cloudOnly removes nothing here
    return decision;
}

QCoro::Task<void> SyncRun::applyRestores()
{
    m_restoring = true;
    const QList<Restore> restores = std::exchange(m_restores, {});
    for (const Restore &restore : restores) {
        co_await breathe();
        if (isHeld(restore.slot.key))
            continue; // it moved: followed there
        std::shared_ptr<LocalFolder> local;
        if (!restore.work.localMissing) {
            local = std::make_shared<LocalFolder>(LocalFolder::openPath(m_in.root, restore.work.components));
            if (!local->isOpen()) {
                fail(restore.work.key, QCoreApplication::translate("SyncActions", "не удалось открыть папку: %1")
                                           .arg(SystemErrors::fileReason(local->openError())));
                continue;
            }
        }
        if (m_in.beforeAction) {
            SyncRunStep step;
            step.action = restore.decision.action;
            step.key = restore.slot.key;
            step.cloudPath = restore.slot.cloudPath;
            step.localPath = local ? local->childPath(restore.slot.name) : QString();
            co_await m_in.beforeAction(step);
            checkAlive();
        }
        co_await perform(restore.slot, restore.decision, restore.work, local);
    }
    co_await placeDownloads();
    co_await checkUploads(QString(), 0);
}

QCoro::Task<void> SyncRun::act(QList<Slot> slots, QList<SyncDecision> decisions, FolderWork work,
                               std::shared_ptr<LocalFolder> local, DecisionSettings settings)
{
    // Every decision in order. An upload or a download starts once the pool has room and goes
    // on beside the next ones; any other action is carried out in turn, and one that enters a
    // sub-folder waits until this folder's transfers have ended, its downloads are placed and
    // its uploads checked.
    // Nothing is left going when this returns or throws.
    std::exception_ptr stopped;
    try {
        for (qsizetype i = 0; i < slots.size(); ++i) {
            co_await breathe();
            const SyncAction action = decisions.at(i).action;
            if (action == SyncAction::nothing || isHeld(slots.at(i).key))
                continue;
            const Slot &slot = slots.at(i);
            if (!m_restoring && bringsBack(slot.base.has_value(), slot.local.has_value(), slot.item.has_value(), action)) {
                m_restores.append(Restore{slot, decisions.at(i), work});
                continue;
            }
            const bool alongside = runsAlongside(action);
            if (alongside) {
                // A full batch of downloads is placed beside the next transfers, taking none of
                // their places; while one is being placed, the next batch grows. A full batch of
                // uploads is checked in a place of the pool.
                if (m_placing.size() >= PlaceBatch && m_placingNow == 0)
                    m_pool.startBeside(placeDownloads());
                co_await m_pool.room();
                if (m_checking.size() >= checkBatch(slots.size())) {
                    m_pool.start(checkUploads(work.cloudPath, slots.size()));
                    co_await m_pool.room();
                }
            } else if (leadsIntoFolder(action)) {
                co_await m_pool.idle();
                co_await placeDownloads();
                co_await checkUploads(work.cloudPath, slots.size());
            }
            checkAlive();
            if (const std::exception_ptr failure = m_pool.takeFailure())
                std::rethrow_exception(failure);
            if (m_in.beforeAction) {
                SyncRunStep step;
                step.action = action;
                step.key = slots.at(i).key;
                step.cloudPath = slots.at(i).cloudPath;
                step.localPath = local ? local->childPath(slots.at(i).name) : QString();
                co_await m_in.beforeAction(step);
                checkAlive();
            }
            // An entry new at its name that moved here from elsewhere: moved on the other side
            // too, then decided again as it stands.
            if (std::optional<Slot> moved = co_await followMove(slots.at(i), decisions.at(i), local)) {
                const SyncDecision again = decideSlot(*moved, settings);
                if (again.action != SyncAction::nothing)
                    co_await perform(*moved, again, work, local);
            } else if (alongside) {
                m_pool.start(perform(slots.at(i), decisions.at(i), work, local));
            } else {
                co_await perform(slots.at(i), decisions.at(i), work, local);
            }
            m_listed.remove(slots.at(i).cloudPath);
        }
    } catch (...) {
        stopped = std::current_exception();
    }
    co_await m_pool.idle();
    // What came down whole is placed even when the run stops here, unless it was abandoned.
    if (!m_abandoned) {
        try {
            co_await placeDownloads();
            co_await checkUploads(work.cloudPath, slots.size());
        } catch (...) {
            if (!stopped)
                stopped = std::current_exception();
        }
    }
    if (stopped)
        std::rethrow_exception(stopped);
    if (const std::exception_ptr failure = m_pool.takeFailure())
        std::rethrow_exception(failure);
    checkAlive();
}

QCoro::Task<void> SyncRun::applyDeletions()
{
    const int files = fileDeletions();
    if (files > MassDeletionMinimum && files * 2 > m_journalFiles && !m_in.deletionsConfirmed) {
        qCWarning(lcSync) << "held back" << files << "deletions of" << m_journalFiles << "synced files";
        setPendingDeletions(files);
        co_return;
    }
    setPendingDeletions(0);
    for (const Deletion &deletion : std::as_const(m_deletions)) {
        if (isHeld(deletion.key))
            continue;
        co_await breathe();
        try {
            const LocalFolder folder = LocalFolder::openPath(m_in.root, deletion.folder);
            // A cloud deletion follows one here: a folder gone on the way means the entry is
            // gone too. Any other failure to look leaves it for the next run.
            const bool placeGone = !folder.isOpen() && folder.openError() == ENOENT && deletion.inCloud;
            if (!folder.isOpen() && !placeGone)
                continue;
            const std::optional<LocalState> now = placeGone ? std::nullopt : folder.stat(deletion.name);
            if (deletion.inCloud) {
                if (now)
                    continue; // it is back here: not a deletion any more
                std::optional<DiskResource> seen = deletion.item;
                if (deletion.isDir) {
                    // Only an emptied folder goes: whatever is still in it stays.
                    seen = DiskResource();
                    seen->path = deletion.cloudPath;
                    seen->type = ResourceType::Dir;
                }
                if (!seen || !co_await removeSeen(*seen))
                    continue; // another version is there now: the next run decides again
            } else if (deletion.isDir) {
                if (now && (!now->isDir() || !folder.removeEmptyFolder(deletion.name)))
                    continue; // not empty: what is in it stays
            } else {
                if (!now || !deletion.local || !sameLocal(*now, *deletion.local))
                    continue; // changed since the decision: the next run decides again
                if (!moveToDesktopTrash(folder.childPath(deletion.name))) {
                    fail(deletion.key,
                        QCoreApplication::translate("SyncWalk", "файл не удалось переместить в корзину"));
                    continue;
                }
            }
            if (m_journal)
                m_journal->remove(deletion.key);
            ++m_stats.deletions;
        } catch (const Abandoned &) {
            throw;
        } catch (const DiskAPIError &e) {
            if (e.kind() == DiskAPIError::Kind::NotFound) {
                // Already gone from the cloud: that is what was wanted.
                if (m_journal)
                    m_journal->remove(deletion.key);
                continue;
            }
            if (endsRun(std::current_exception()))
                throw;
            fail(deletion.key, e.errorDescription());
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (endsRun(failure))
                throw;
            fail(deletion.key, describeError(failure));
        }
    }
}
