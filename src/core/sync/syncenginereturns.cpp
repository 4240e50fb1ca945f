// SyncEngine: files that came back from the cloud because their deletion here is not carried
// over, and carrying those deletions over when the person asks for it.

#include "syncengine.h"

#include "desktoptrash.h"
#include "syncfolderlock.h"
#include "syncjournal.h"
#include "synclocalfolder.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcSync)

namespace {

// The name an entry has here: the key's, or the same name in the other normal form.
std::optional<QString> presentName(const LocalFolder &folder, const QString &name)
{
    for (const QString &candidate : {name, name.normalized(QString::NormalizationForm_D)}) {
        if (folder.stat(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

void SyncEngine::takeReturnedFiles(const SyncRun &run)
{
    if (!m_carryOver.isEmpty()) {
        // Done once the journal has let go of it; undone when the person put the file back.
        std::unique_ptr<SyncJournal> journal
            = m_accountKey.isEmpty() ? nullptr : SyncJournal::open(m_journalFolder, m_accountKey, m_syncFolder);
        for (auto it = m_carryOver.begin(); it != m_carryOver.end();) {
            const QStringList parts = it->split(u'/', Qt::SkipEmptyParts);
            const LocalFolder parent = LocalFolder::openPath(m_syncFolder, parts.mid(0, parts.size() - 1));
            const bool back = parent.isOpen() && !parts.isEmpty() && presentName(parent, parts.last());
            if (!journal || !journal->entry(*it) || back)
                it = m_carryOver.erase(it);
            else
                ++it;
        }
    }
    QStringList added;
    for (const QString &key : run.returnedFiles()) {
        if (!m_returnedFiles.contains(key) && !added.contains(key))
            added.append(key);
    }
    if (added.isEmpty())
        return;
    m_returnedFiles += added;
    Q_EMIT returnedFilesChanged(added);
}

void SyncEngine::keepReturnedFiles()
{
    if (m_returnedFiles.isEmpty())
        return;
    m_returnedFiles.clear();
    Q_EMIT returnedFilesChanged({});
}

QCoro::Task<void> SyncEngine::carryOverReturnedFiles()
{
    if (m_returnedFiles.isEmpty() || m_folderProblem || m_accountKey.isEmpty())
        co_return;
    const QStringList keys = m_returnedFiles;
    if (!co_await waitForRunsToHold(keys))
        co_return;
    {
        // From here on nothing is suspended: no run starts in between.
        SyncFolderLock lock(m_journalFolder, m_syncFolder);
        if (!lock.tryLock() && lock.isHeldElsewhere())
            co_return; // another process syncs this folder now: the list stays for another try
        std::unique_ptr<SyncJournal> journal = SyncJournal::open(m_journalFolder, m_accountKey, m_syncFolder);
        if (!journal)
            co_return;
        for (const QString &key : keys) {
            const QStringList parts = key.split(u'/', Qt::SkipEmptyParts);
            const std::optional<JournalEntry> base = journal->entry(key);
            if (parts.isEmpty() || !base || base->isDir)
                continue;
            const LocalFolder parent = LocalFolder::openPath(m_syncFolder, parts.mid(0, parts.size() - 1));
            const std::optional<QString> name = parent.isOpen() ? presentName(parent, parts.last()) : std::nullopt;
            if (name) {
                // Only the copy that came back goes; one edited since then stays on both sides.
                const std::optional<LocalState> now = parent.stat(*name);
                if (!now || !now->isFile() || base->localSize != now->size || base->localMtimeNs != now->mtimeNs
                    || base->localInode != now->inode) {
                    qCInfo(lcSync) << "a file that came back was edited since: it stays";
                    continue;
                }
                if (!moveToDesktopTrash(parent.childPath(*name))) {
                    qCInfo(lcSync) << "a file that came back could not be moved to the trash: it stays";
                    continue;
                }
            }
            m_carryOver.insert(key);
        }
    }
    m_returnedFiles.clear();
    Q_EMIT returnedFilesChanged({});
    // The deletions now go as any deletion here would, through the same guards.
    startRunDetached("deletions carried over");
}
