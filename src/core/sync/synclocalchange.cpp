// What counts as a local change of a synced file: where its size, modification time, inode or
// change time moved since the last agreement, the content decides (the md5 of its bytes against
// the base's), before anything of the folder is decided.

#include "syncrun.h"

#include "api/errors.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcSync)

QCoro::Task<void> SyncRun::letContentDecide(QList<Slot> *slots, std::shared_ptr<LocalFolder> folder)
{
    // Rows whose local state is recorded anew: the change time of a row from before it was kept
    // (taken as it is, never hashed: that would read every file at once), and a file whose
    // metadata alone moved (a touch, a chmod, a copy back in place) with the base's bytes.
    QList<JournalEntry> recorded;
    qsizetype seen = 0;
    for (Slot &slot : *slots) {
        if (++seen % 256 == 0)
            co_await breathe();
        if (!slot.base || slot.base->isDir || !slot.local || !slot.local->isFile() || !folder
            || isHeld(slot.key))
            continue;
        const BaseState base = baseState(*slot.base);
        if (!localChanged(*slot.local, base)) {
            if (base.localCtimeNs == 0 && base.localSize >= 0) {
                slot.base->localCtimeNs = slot.local->ctimeNs;
                recorded.append(*slot.base);
            }
            continue;
        }
        // Another size is another content; without the base's md5 nothing can be compared.
        if (slot.local->size != base.localSize || base.md5.isEmpty() || isExcluded(slot)
            || m_in.policy.mode(slot.cloudPath) == SyncMode::cloudOnly)
            continue;
        QString md5;
        try {
            md5 = co_await hashLocalFile(folder, slot.name);
        } catch (const FileError &) {
            continue; // unreadable now: decided as changed, and the action says why
        }
        checkAlive();
        const std::optional<LocalState> now = folder->stat(slot.name);
        if (md5.compare(base.md5, Qt::CaseInsensitive) != 0 || !now || !sameLocal(*now, *slot.local))
            continue; // other bytes (or changed again meanwhile): an edit
        qCDebug(lcSync).noquote() << "only the metadata of" << slot.key << "moved: the same bytes";
        slot.base->localSize = now->size;
        slot.base->localMtimeNs = now->mtimeNs;
        slot.base->localInode = now->inode;
        slot.base->localCtimeNs = now->ctimeNs;
        recorded.append(*slot.base);
    }
    if (m_journal && !recorded.isEmpty())
        m_journal->putMany(recorded);
}
