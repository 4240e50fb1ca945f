// A file on one side where the other holds a folder of the same name. A kind changed on one side
// since the last agreement is carried over: the other side's item goes (to the cloud trash or
// the desktop trash) only while it is unchanged since the journal, and the new item takes its
// place. Anything else keeps both: one of them takes a copy's name, and each goes over.

#include "syncrun.h"

#include "desktoptrash.h"

#include "api/diskapiclient.h"
#include "api/errors.h"

#include <QCoreApplication>
#include <QHash>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcSync)

bool localTreeUnchanged(const LocalFolder &folder, const QString &key, const SyncJournal &journal, int &budget)
{
    LocalFolder::Reader reader(folder);
    QList<std::pair<QString, LocalState>> entries;
    while (reader.readSome(256, entries)) {
    }
    if (reader.failed())
        return false;
    for (const auto &[name, state] : std::as_const(entries)) {
        if (--budget < 0)
            return false; // too large to look at here
        const QString childKey = SyncRun::childKey(key, name);
        const std::optional<JournalEntry> base = journal.entry(childKey);
        if (!base)
            return false;
        if (state.isDir()) {
            if (!base->isDir)
                return false;
            const LocalFolder child = folder.openChild(name);
            if (!child.isOpen() || !localTreeUnchanged(child, childKey, journal, budget))
                return false;
        } else if (!state.isFile() || base->isDir || localChanged(state, baseState(*base))) {
            return false;
        }
    }
    return true;
}

QCoro::Task<bool> SyncRun::cloudTreeUnchanged(QString cloudPath, QString key, int *budget)
{
    if (!m_journal)
        co_return false;
    const CloudListing listing = co_await listCloudFolder(m_in.api, cloudPath);
    checkAlive();
    m_stats.listingPages += listing.pages;
    if (!listing.complete)
        co_return false;
    QHash<QString, JournalEntry> bases;
    for (JournalEntry &entry : m_journal->children(key)) {
        const QString name = entry.path.mid(entry.path.lastIndexOf(u'/') + 1);
        bases.insert(name, std::move(entry));
    }
    for (const DiskResource &item : listing.items) {
        if (--*budget < 0)
            co_return false;
        const auto base = bases.constFind(nameKey(item.displayName()));
        if (base == bases.cend() || base->isDir != item.isDir() || isAsideName(item.displayName()))
            co_return false; // new since the journal, of another kind, or being replaced
        if (item.isDir() ? !co_await cloudTreeUnchanged(item.path, base->path, budget)
                         : cloudChanged(cloudState(item), baseState(*base)))
            co_return false;
    }
    co_return true;
}

QCoro::Task<void> SyncRun::takeAsNew(Slot slot, FolderWork work, std::shared_ptr<LocalFolder> folder)
{
    // One side only, as if met for the first time: it goes over to the other side.
    slot.base.reset();
    SyncDecision decision;
    if (slot.local)
        decision.action = slot.local->isDir() ? SyncAction::createCloudFolder : SyncAction::upload;
    else if (slot.item)
        decision.action = slot.item->isDir() ? SyncAction::createLocalFolder : SyncAction::download;
    co_await perform(slot, decision, work, folder);
}

QCoro::Task<void> SyncRun::changeKind(Slot slot, SyncDecision decision, FolderWork work,
                                      std::shared_ptr<LocalFolder> folder)
{
    int budget = 10'000;
    if (decision.action == SyncAction::replaceInCloud) {
        // The cloud's item is the base's: a file as decided, a folder whose entries all are.
        const bool unchanged = !slot.item->isDir() || co_await cloudTreeUnchanged(slot.item->path, slot.key, &budget);
        checkAlive();
        if (unchanged && !slot.item->isDir()) {
            // Only the version decided on goes (syncreplace.cpp); another one that arrived
            // since the listing stays, and the next run keeps both.
            if (!co_await removeSeen(*slot.item)) {
                checkAlive();
                fail(slot.key, QCoreApplication::translate(
                                   "SyncActions", "в облаке появилась другая версия файла; обе версии будут сохранены"));
                co_return;
            }
        } else if (unchanged) {
            try {
                co_await m_in.api->remove(slot.item->path, false);
            } catch (const DiskAPIError &e) {
                if (e.kind() != DiskAPIError::Kind::NotFound)
                    throw;
            }
        }
        checkAlive();
        if (unchanged) {
            qCInfo(lcSync).noquote() << "kind changed here:" << slot.key << "replaced in the cloud";
            if (m_journal)
                m_journal->remove(slot.key);
            Slot local = slot;
            local.item.reset();
            co_await takeAsNew(local, work, folder);
            co_return;
        }
    } else if (decision.action == SyncAction::replaceLocally) {
        const std::optional<LocalState> now = folder->stat(slot.name);
        bool unchanged = false;
        if (now && now->isFile())
            unchanged = sameLocal(*now, *slot.local); // decided unchanged since the base
        else if (now && now->isDir() && m_journal)
            unchanged = localTreeUnchanged(folder->openChild(slot.name), slot.key, *m_journal, budget);
        if (unchanged) {
            if (!moveToDesktopTrash(folder->childPath(slot.name))) {
                fail(slot.key, QCoreApplication::translate("SyncWalk", "файл не удалось переместить в корзину"));
                co_return;
            }
            qCInfo(lcSync).noquote() << "kind changed in the cloud:" << slot.key << "replaced here";
            if (m_journal)
                m_journal->remove(slot.key);
            Slot cloud = slot;
            cloud.local.reset();
            co_await takeAsNew(cloud, work, folder);
            co_return;
        }
    }
    co_await keepBothKinds(slot, work, folder);
}

QCoro::Task<void> SyncRun::keepBothKinds(Slot slot, FolderWork work, std::shared_ptr<LocalFolder> folder)
{
    const QString copyName = conflictName(slot.name, QDateTime::currentDateTime());
    if (!isStorableName(copyName)) {
        fail(slot.key, QCoreApplication::translate(
                           "SyncActions", "изменён и здесь, и в облаке; имя для копии слишком длинное"));
        co_return;
    }
    const std::optional<LocalState> now = folder->stat(slot.name);
    if (!now || now->kind != slot.local->kind || (now->isFile() && !sameLocal(*now, *slot.local)))
        co_return; // changed again: the next run decides
    Slot copy;
    copy.name = copyName;
    copy.key = childKey(work.key, copyName);
    copy.cloudPath = childPath(work.cloudPath, copyName);
    Slot original = slot;
    if (m_in.policy.mode(slot.cloudPath) == SyncMode::computerOnly) {
        // The local item keeps its name; the cloud's moves aside under the copy's (never over
        // anything) and comes down as such.
        co_await m_in.api->move(slot.item->path, copy.cloudPath, false);
        checkAlive();
        copy.item = co_await m_in.api->resource(copy.cloudPath, 1, 0);
        checkAlive();
        original.item.reset();
    } else {
        // The local item takes the copy's name and goes up as such; the cloud's comes down.
        if (!folder->renameNoReplace(slot.name, copyName)) {
            fail(slot.key, QCoreApplication::translate("SyncActions", "копию не удалось сохранить: %1")
                               .arg(LocalFolder::lastErrorText()));
            co_return;
        }
        copy.local = folder->stat(copyName);
        original.local.reset();
    }
    qCInfo(lcSync).noquote() << "a file and a folder named" << slot.key << ": both kept, one as" << copyName;
    if (SyncRunObserver *o = observer())
        o->conflictCopyKept(slot.cloudPath, copyName);
    if (m_journal)
        m_journal->remove(slot.key);
    co_await takeAsNew(copy, work, folder);
    checkAlive();
    co_await takeAsNew(original, work, folder);
}
