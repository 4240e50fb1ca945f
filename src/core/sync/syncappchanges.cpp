// SyncEngine: what the app's own window changes in the cloud (a rename, a deletion, an upload)
// reaches the sync folder at once, as the same change, instead of being left for a walk to find
// (which would take a rename for a deletion and a new file, and bring the old name back).

#include "syncengine.h"

#include "desktoptrash.h"
#include "syncfolderlock.h"
#include "syncjournal.h"
#include "synclocalfolder.h"
#include "syncmoves.h"
#include "syncpaths.h"
#include "syncrun.h"

#include <QLoggingCategory>

#include <QCoroSignal>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcSync)

namespace {

QStringList componentsOf(const QString &key)
{
    return key.split(u'/', Qt::SkipEmptyParts);
}

} // namespace

QCoro::Task<bool> SyncEngine::waitForRunsToHold(QStringList keys)
{
    QPointer<SyncEngine> self(this);
    // A run going on leaves these entries alone from now on; the change is applied once it has
    // ended (and before the next one starts its walk: nothing is suspended in between).
    while (m_run) {
        for (const QString &key : std::as_const(keys))
            m_run->holdBack(key);
        co_await qCoro(this, &SyncEngine::runFinished);
        if (!self)
            co_return false;
    }
    co_return true;
}

QCoro::Task<void> SyncEngine::followCloudMove(QString from, QString to)
{
    const QString fromKey = SyncPolicyStore::lookupKey(from);
    const QString toKey = SyncPolicyStore::lookupKey(to);
    if (m_folderProblem || fromKey == toKey || fromKey == u"/" || toKey == u"/"
        || toKey.startsWith(fromKey + u'/') || from.startsWith(u"trash:") || to.startsWith(u"trash:"))
        co_return;
    QStringList held;
    held << fromKey << toKey;
    if (!co_await waitForRunsToHold(held))
        co_return;
    // From here on nothing is suspended: no run can start in between.
    SyncFolderLock lock(m_journalFolder, m_syncFolder);
    if (!lock.tryLock() && lock.isHeldElsewhere())
        co_return; // another process syncs this folder now: its walk decides
    std::unique_ptr<SyncJournal> journal
        = m_accountKey.isEmpty() ? nullptr : SyncJournal::open(m_journalFolder, m_accountKey, m_syncFolder);
    const QStringList fromParts = componentsOf(fromKey);
    const QStringList toParts = componentsOf(toKey);
    const LocalFolder fromParent = LocalFolder::openPath(m_syncFolder, fromParts.mid(0, fromParts.size() - 1));
    const std::optional<QString> name = fromParent.isOpen() ? presentName(fromParent, fromParts.last()) : std::nullopt;
    if (!name) {
        // Nothing of it here: only its record follows it.
        if (journal)
            journal->move(fromKey, toKey);
        co_return;
    }
    const LocalFolder toParent = LocalFolder::openPath(m_syncFolder, toParts.mid(0, toParts.size() - 1));
    const QString toName = toParts.last();
    if (!toParent.isOpen() || presentName(toParent, toName)) {
        qCInfo(lcSync) << "the local copy stays where it is: its new place is taken or missing";
        co_return;
    }
    if (!LocalFolder::moveNoReplace(fromParent, *name, toParent, toName)) {
        qCInfo(lcSync).noquote() << "the local copy could not follow the rename:" << LocalFolder::lastErrorText();
        co_return;
    }
    if (journal)
        journal->move(fromKey, toKey);
    m_schedule.addFolder(fromParts.mid(0, fromParts.size() - 1));
    m_schedule.addFolder(toParts.mid(0, toParts.size() - 1));
}

QCoro::Task<void> SyncEngine::followCloudDeletion(QString path)
{
    const QString key = SyncPolicyStore::lookupKey(path);
    if (m_folderProblem || key == u"/" || path.startsWith(u"trash:"))
        co_return;
    QStringList held;
    held << key;
    if (!co_await waitForRunsToHold(held))
        co_return;
    SyncFolderLock lock(m_journalFolder, m_syncFolder);
    if (!lock.tryLock() && lock.isHeldElsewhere())
        co_return;
    std::unique_ptr<SyncJournal> journal
        = m_accountKey.isEmpty() ? nullptr : SyncJournal::open(m_journalFolder, m_accountKey, m_syncFolder);
    if (!journal)
        co_return; // without a record nothing here is known to be the cloud's
    const QStringList parts = componentsOf(key);
    const LocalFolder parent = LocalFolder::openPath(m_syncFolder, parts.mid(0, parts.size() - 1));
    const std::optional<QString> name = parent.isOpen() ? presentName(parent, parts.last()) : std::nullopt;
    const std::optional<JournalEntry> base = journal->entry(key);
    if (!name) {
        journal->remove(key);
        co_return;
    }
    const std::optional<LocalState> now = parent.stat(*name);
    if (!base || !now)
        co_return;
    // Only what the cloud held goes: a file (or any file of a folder) changed since the last
    // agreement stays, and the walk sends it up again.
    bool unchanged = false;
    if (now->isFile() && !base->isDir) {
        unchanged = !localChanged(*now, baseState(*base));
    } else if (now->isDir() && base->isDir) {
        int budget = 10'000;
        const LocalFolder folder = parent.openChild(*name);
        unchanged = folder.isOpen() && localTreeUnchanged(folder, key, *journal, budget);
    }
    if (!unchanged) {
        qCInfo(lcSync) << "the local copy stays: it changed since it was synced";
        co_return;
    }
    if (!moveToDesktopTrash(parent.childPath(*name))) {
        qCInfo(lcSync) << "the local copy stays: it could not be moved to the trash";
        co_return;
    }
    journal->remove(key);
    m_schedule.addFolder(parts.mid(0, parts.size() - 1));
}

void SyncEngine::noteCloudChange(QString folder)
{
    if (m_folderProblem || (!folder.startsWith(u"disk:") && !folder.startsWith(u'/')))
        return;
    const QString key = SyncPolicyStore::lookupKey(folder);
    if (!m_schedule.addFolder(componentsOf(key)))
        m_schedule.requireFullWalk();
    startPartRunDetached("a change made in the app");
}
