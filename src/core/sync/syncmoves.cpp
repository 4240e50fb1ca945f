// Renames and moves: an entry new at its name on one side that the journal recorded at another
// place, which is gone from there on that side, is moved the same way on the other side (one
// cloud move, or one local rename), and its records move with it. No bytes go again, and the
// old name does not come back. Anything less than clear evidence leaves the entry to the walk
// as a new one.

#include "syncmoves.h"

#include "synccloudlisting.h"
#include "syncrun.h"

#include "api/diskapiclient.h"
#include "api/errors.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#include <cerrno>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcSync)

namespace {

// Records that share one cloud content beyond this many cannot tell which one moved.
constexpr int MaxCandidates = 3;
// Entries of a moved folder read for the evidence; the first one of them usually settles it.
constexpr int FolderEntriesLooked = 16;
// Files of a new cloud folder whose content is looked up for the folder it came from.
constexpr int FolderFilesLooked = 4;

QStringList componentsOf(const QString &key)
{
    return key.split(u'/', Qt::SkipEmptyParts);
}

QString parentKey(const QString &key)
{
    const qsizetype slash = key.lastIndexOf(u'/');
    return slash <= 0 ? u"/"_s : key.left(slash);
}

QString lastComponent(const QString &key)
{
    return key.mid(key.lastIndexOf(u'/') + 1);
}

// The folder holding a journal path here, opened without following links.
LocalFolder parentFolder(const QString &root, const QString &key)
{
    const QStringList parts = componentsOf(key);
    return LocalFolder::openPath(root, parts.mid(0, parts.size() - 1));
}

bool unchangedFile(const LocalState &now, const JournalEntry &record)
{
    return now.isFile() && !record.isDir && now.size == record.localSize && now.mtimeNs == record.localMtimeNs
        && (record.localInode == 0 || now.inode == record.localInode);
}

} // namespace

bool isMovePair(const QString &fromKey, const QString &toKey)
{
    return fromKey.startsWith(u'/') && toKey.startsWith(u'/') && fromKey != u"/" && toKey != u"/"
        && fromKey != toKey && !toKey.startsWith(fromKey + u'/') && !fromKey.startsWith(toKey + u'/');
}

std::optional<QString> presentName(const LocalFolder &folder, const QString &name)
{
    for (const QString &candidate : {name, name.normalized(QString::NormalizationForm_C),
                                     name.normalized(QString::NormalizationForm_D)}) {
        if (folder.stat(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<JournalEntry> localMoveSource(const QString &key, const LocalMoveEvidence &e)
{
    if (e.sameInode.size() != 1 || !e.recordedPlaceEmpty || e.entry.inode == 0)
        return std::nullopt;
    const JournalEntry &record = e.sameInode.first();
    if (!isMovePair(record.path, key) || record.localInode != e.entry.inode)
        return std::nullopt;
    if (e.entry.isFile()) {
        if (record.isDir || record.localSize != e.entry.size || record.localMtimeNs != e.entry.mtimeNs)
            return std::nullopt;
        return record;
    }
    if (!e.entry.isDir() || !record.isDir)
        return std::nullopt;
    if (e.entries.isEmpty())
        return e.recordedEmpty ? std::optional(record) : std::nullopt;
    // A folder made afresh may get an inode used before; its entries would not have theirs.
    for (const auto &[state, recorded] : e.entries) {
        if (recorded && recorded->localInode != 0 && recorded->localInode == state.inode
            && recorded->isDir == state.isDir())
            return record;
    }
    return std::nullopt;
}

bool isCloudMove(const QString &key, const DiskResource &item, const QList<DiskResource> &items,
                 const CloudMoveCandidate &c)
{
    if (!c.goneFromCloud || !c.here || !isMovePair(c.record.path, key))
        return false;
    if (!item.isDir()) {
        const QString md5 = md5Text(item.md5);
        return item.size && *item.size > 0 && *item.size == c.record.cloudSize && !md5.isEmpty()
            && md5.compare(c.record.md5, Qt::CaseInsensitive) == 0 && unchangedFile(*c.here, c.record);
    }
    if (!c.record.isDir || !c.here->isDir() || (c.record.localInode != 0 && c.here->inode != c.record.localInode)
        || c.recordedChildren.isEmpty())
        return false;
    QHash<QString, bool> kinds;
    for (const DiskResource &child : items)
        kinds.insert(SyncRun::nameKey(child.displayName()), child.isDir());
    for (const JournalEntry &child : c.recordedChildren) {
        const auto found = kinds.constFind(lastComponent(child.path));
        if (found == kinds.cend() || *found != child.isDir)
            return false;
    }
    return true;
}

std::optional<CloudMoveCandidate> cloudMoveSource(const QString &key, const DiskResource &item,
                                                  const QList<DiskResource> &items,
                                                  const QList<CloudMoveCandidate> &candidates)
{
    std::optional<CloudMoveCandidate> found;
    for (const CloudMoveCandidate &candidate : candidates) {
        if (!isCloudMove(key, item, items, candidate))
            continue;
        if (found)
            return std::nullopt; // two of them: no telling which one moved
        found = candidate;
    }
    return found;
}

bool SyncRun::mayMove(const JournalEntry &record) const
{
    if (isHeld(record.path) || m_in.policy.mode(record.path) == SyncMode::cloudOnly)
        return false;
    return !m_in.excluded || !m_in.excluded(record.path.mid(1), record.isDir);
}

QCoro::Task<std::optional<SyncRun::Slot>> SyncRun::followMove(Slot slot, SyncDecision decision,
                                                              std::shared_ptr<LocalFolder> folder)
{
    if (!m_journal || slot.base || !folder || !folder->isOpen())
        co_return std::nullopt;
    const bool newHere = (decision.action == SyncAction::upload || decision.action == SyncAction::createCloudFolder)
        && slot.local && !slot.item;
    const bool newInCloud = (decision.action == SyncAction::download || decision.action == SyncAction::createLocalFolder)
        && slot.item && !slot.local;
    if (!newHere && !newInCloud)
        co_return std::nullopt;
    std::exception_ptr failure;
    try {
        std::optional<Slot> moved;
        if (newHere)
            moved = co_await followLocalMove(slot, folder);
        else
            moved = co_await followCloudMove(slot, folder);
        if (moved && moved->local && moved->local->isFile()) {
            // A rename moves the file's change time: its bytes decide, as for any file whose
            // metadata alone moved.
            QList<Slot> one{*moved};
            co_await letContentDecide(&one, folder);
            moved = one.first();
        }
        co_return moved;
    } catch (const Abandoned &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (endsRun(failure))
        std::rethrow_exception(failure);
    checkAlive();
    // Whatever got in the way, the entry is decided as a new one, which is safe.
    qCInfo(lcSync).noquote() << "not followed as a move:" << slot.key << describeError(failure);
    co_return std::nullopt;
}

QCoro::Task<std::optional<SyncRun::Slot>> SyncRun::followLocalMove(Slot slot, std::shared_ptr<LocalFolder> folder)
{
    LocalMoveEvidence evidence;
    evidence.entry = *slot.local;
    evidence.sameInode = m_journal->withInode(slot.local->inode, 2);
    if (evidence.sameInode.size() != 1 || !mayMove(evidence.sameInode.first()))
        co_return std::nullopt;
    const QString from = evidence.sameInode.first().path;
    const LocalFolder oldParent = parentFolder(m_in.root, from);
    evidence.recordedPlaceEmpty = oldParent.isOpen()
        ? !presentName(oldParent, lastComponent(from))
        : oldParent.openError() == ENOENT || oldParent.openError() == ENOTDIR;
    if (slot.local->isDir()) {
        evidence.recordedEmpty = m_journal->childrenAfter(from, QString(), 1).isEmpty();
        const LocalFolder moved = folder->openChild(slot.name);
        if (!moved.isOpen())
            co_return std::nullopt;
        LocalFolder::Reader reader(moved);
        QList<std::pair<QString, LocalState>> entries;
        reader.readSome(FolderEntriesLooked, entries);
        for (const auto &[name, state] : std::as_const(entries))
            evidence.entries.append({state, m_journal->entry(childKey(from, name))});
    }
    const std::optional<JournalEntry> source = localMoveSource(slot.key, evidence);
    if (!source)
        co_return std::nullopt;

    // One move in the cloud, never over anything: gone there, or its new place taken, and the
    // entry is decided as a new one.
    co_await m_in.api->move(from, slot.cloudPath, false);
    checkAlive();
    qCInfo(lcSync).noquote() << "moved in the cloud as here:" << from << "->" << slot.key;
    ++m_stats.moves;
    m_journal->move(from, slot.key);
    holdBack(from); // what the walk decided, or decides later, at the old place is void
    slot.base = m_journal->entry(slot.key);
    slot.item = co_await m_in.api->resource(slot.cloudPath, 1, 0);
    checkAlive();
    co_return slot;
}

QCoro::Task<std::optional<SyncRun::Slot>> SyncRun::followCloudMove(Slot slot, std::shared_ptr<LocalFolder> folder)
{
    const DiskResource item = *slot.item;
    QList<DiskResource> items;
    QList<JournalEntry> records;
    if (item.isDir()) {
        // A folder is known by its files: the folders that held files with their contents.
        CloudListing listing = co_await listCloudFolder(m_in.api, slot.cloudPath);
        checkAlive();
        m_stats.listingPages += listing.pages;
        if (!listing.complete)
            co_return std::nullopt;
        items = listing.items;
        m_listed.insert(slot.cloudPath, std::move(listing));
        QSet<QString> parents;
        int looked = 0;
        for (const DiskResource &child : std::as_const(items)) {
            const QString md5 = md5Text(child.md5);
            if (child.isDir() || !child.size || *child.size <= 0 || md5.isEmpty())
                continue;
            for (const JournalEntry &record : m_journal->withContent(*child.size, md5, MaxCandidates + 1))
                parents.insert(parentKey(record.path));
            if (++looked == FolderFilesLooked)
                break;
        }
        for (const QString &parent : std::as_const(parents)) {
            const std::optional<JournalEntry> record = m_journal->entry(parent);
            if (record && record->isDir)
                records.append(*record);
        }
    } else {
        const QString md5 = md5Text(item.md5);
        if (!item.size || *item.size <= 0 || md5.isEmpty())
            co_return std::nullopt;
        records = m_journal->withContent(*item.size, md5, MaxCandidates + 1);
    }
    if (records.isEmpty() || records.size() > MaxCandidates)
        co_return std::nullopt;

    QList<CloudMoveCandidate> candidates;
    for (const JournalEntry &record : std::as_const(records)) {
        if (!isMovePair(record.path, slot.key) || !mayMove(record))
            continue;
        CloudMoveCandidate candidate;
        candidate.record = record;
        const LocalFolder parent = parentFolder(m_in.root, record.path);
        const std::optional<QString> name = parent.isOpen() ? presentName(parent, lastComponent(record.path))
                                                            : std::nullopt;
        if (!name)
            continue;
        candidate.here = parent.stat(*name);
        if (record.isDir)
            candidate.recordedChildren = m_journal->children(record.path);
        // Asked of the cloud only when everything else holds.
        candidate.goneFromCloud = true;
        if (!isCloudMove(slot.key, item, items, candidate))
            continue;
        candidate.goneFromCloud = co_await goneFromCloud(record.path);
        checkAlive();
        candidates.append(std::move(candidate));
    }
    const std::optional<CloudMoveCandidate> source = cloudMoveSource(slot.key, item, items, candidates);
    if (!source)
        co_return std::nullopt;

    // One rename here, never over anything.
    const QString from = source->record.path;
    const LocalFolder oldParent = parentFolder(m_in.root, from);
    const std::optional<QString> oldName = oldParent.isOpen() ? presentName(oldParent, lastComponent(from))
                                                              : std::nullopt;
    if (!oldName || !LocalFolder::moveNoReplace(oldParent, *oldName, *folder, slot.name))
        co_return std::nullopt;
    oldParent.flushEntries();
    folder->flushEntries();
    qCInfo(lcSync).noquote() << "renamed here as in the cloud:" << from << "->" << slot.key;
    ++m_stats.moves;
    m_journal->move(from, slot.key);
    holdBack(from);
    // The record moved as it was: an edit made here meanwhile still reads as one.
    slot.base = m_journal->entry(slot.key);
    slot.local = folder->stat(slot.name);
    co_return slot;
}

QCoro::Task<bool> SyncRun::goneFromCloud(QString key)
{
    // The cloud may hold the name in another normal form than the journal's.
    QStringList forms{key};
    const QString decomposed = key.normalized(QString::NormalizationForm_D);
    if (decomposed != key)
        forms << decomposed;
    for (const QString &form : std::as_const(forms)) {
        try {
            co_await m_in.api->resource(form, 1, 0);
            co_return false;
        } catch (const DiskAPIError &e) {
            if (e.kind() != DiskAPIError::Kind::NotFound)
                throw;
        }
        checkAlive();
    }
    co_return true;
}
