/*
 * Keeps the books of a sync run and turns cloud, local and journal records into the plain states
 * that can be compared with each other. The Run methods count failures, build paths and keys, and
 * decide which folders are walked; endsRun judges whether a failure stops the whole run or just
 * one item.
 */
#include "syncrun.h"

#include "api/errors.h"

using namespace Qt::StringLiterals;

void SyncEngine::Run::fail(const QString &what, const QString &text)
{
    // Each failure is counted but only the first three texts are kept: five failures give a count
    // of 5 and three texts.
    ++failureCount;
    if (failureTexts.size() < 3)
        failureTexts << (what.isEmpty() ? text : u"«"_s + what + u"»: "_s + text);
}

int SyncEngine::Run::fileDeletions() const
{
    return int(std::count_if(deletions.cbegin(), deletions.cend(), [](const Deletion &d) { return !d.isDir; }));
}

// Without a scope each folder is entered and nothing is remembered. With one, a key is entered at
// most once, and a folder known from the journal only if the scope names it. A refusal is not
// remembered, so a later call with another action can still enter.
bool SyncEngine::Run::entersFolder(SyncAction action, const std::optional<JournalEntry> &base, const QString &key)
{
    if (!scope)
        return true;
    if (walked.contains(key))
        return false;
    if (action == SyncAction::enterFolder && base && base->isDir && !scope->contains(key))
        return false; // agreed at the last walk and not named since
    walked.insert(key);
    return true;
}

QString SyncEngine::Run::nameKey(const QString &name)
{
    return name.normalized(QString::NormalizationForm_C);
}

QString SyncEngine::Run::childPath(const QString &folder, const QString &name)
{
    // Both spellings of the root already end in a slash: "/" and "a" give "/a", not "//a", while
    // "/docs" gives "/docs/a".
    if (folder == u"/" || folder == u"disk:/")
        return u'/' + name;
    return folder + u'/' + name;
}

QString SyncEngine::Run::childKey(const QString &folderKey, const QString &name)
{
    // Only the name is normalized here, so folderKey must itself be a key built this way.
    return (folderKey == u"/" ? QString() : folderKey) + u'/' + nameKey(name);
}

bool endsRun(const std::exception_ptr &failure)
{
    static const QStringList answeredTransfers{u"Ошибка скачивания"_s, u"Ошибка загрузки"_s};
    try {
        std::rethrow_exception(failure);
    } catch (const DiskAPIError &e) {
        // These kinds would meet the following items as well, so going on is pointless; other
        // kinds concern a single item.
        switch (e.kind()) {
        case DiskAPIError::Kind::Unauthorized:
        case DiskAPIError::Kind::InsufficientSpace:
        case DiskAPIError::Kind::TooManyRequests:
            return true;
        case DiskAPIError::Kind::Transport:
            return !answeredTransfers.contains(e.message());
        default:
            return false;
        }
    } catch (const TransferError &) {
        return true;
    } catch (...) {
        return false;
    }
}

BaseState baseState(const JournalEntry &entry)
{
    BaseState base;
    base.isDir = entry.isDir;
    base.cloudSize = entry.cloudSize;
    base.md5 = entry.md5;
    base.sha256 = entry.sha256;
    base.cloudModified = entry.cloudModified;
    base.localSize = entry.localSize;
    base.localMtimeNs = entry.localMtimeNs;
    base.localInode = entry.localInode;
    return base;
}

CloudState cloudState(const DiskResource &item)
{
    CloudState cloud;
    cloud.isDir = item.isDir();
    cloud.size = item.size;
    cloud.md5 = md5Text(item.md5);
    cloud.modified = dateText(item.modified);
    return cloud;
}

JournalEntry journalEntry(const QString &key, const DiskResource &item, const LocalState &local)
{
    JournalEntry entry;
    entry.path = key;
    entry.isDir = item.isDir();
    // An unknown size is stored as -1, which keeps it apart from a real empty file of 0 bytes.
    entry.cloudSize = item.size.value_or(-1);
    entry.md5 = md5Text(item.md5);
    entry.cloudModified = dateText(item.modified);
    entry.localSize = local.size;
    entry.localMtimeNs = local.mtimeNs;
    entry.localInode = local.inode;
    return entry;
}

bool sameLocal(const LocalState &a, const LocalState &b)
{
    // Compares metadata without reading contents. The inode catches a file replaced by another of
    // equal size and time.
    return a.kind == b.kind && a.size == b.size && a.mtimeNs == b.mtimeNs && a.inode == b.inode;
}
