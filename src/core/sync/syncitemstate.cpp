/*
 * Works out the sync state of a cloud item and gives each state its text, symbol name and raw
 * string. itemState() tries its sources in a fixed order, and the first that applies wins: ignore
 * rules, failures, unfinished sync transfers, the policy, and last the file or folder on disk. The
 * failures come from setFailedItems(), which signals when they change so that states can be asked
 * for again.
 */
#include "syncitemstate.h"
#include "syncengine.h"

#include "api/records.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace Qt::StringLiterals;

// With no default label, a compiler can warn when a new state is missing here; the return after
// the switch answers a value outside the enum.
QString syncItemStateText(SyncItemState state)
{
    switch (state) {
    case SyncItemState::synced:
        return QCoreApplication::translate("SyncItemState", "Синхронизирован");
    case SyncItemState::waiting:
        return QCoreApplication::translate("SyncItemState", "Ожидает");
    case SyncItemState::transferring:
        return QCoreApplication::translate("SyncItemState", "Передаётся");
    case SyncItemState::error:
        return QCoreApplication::translate("SyncItemState", "Ошибка");
    case SyncItemState::cloudOnly:
        return QCoreApplication::translate("SyncItemState", "В облаке");
    case SyncItemState::excluded:
        return SyncEngine::excludedStateText();
    }
    return {};
}

QString syncItemStateSymbol(SyncItemState state)
{
    switch (state) {
    case SyncItemState::synced:
        return u"checkmark.circle.fill"_s;
    case SyncItemState::waiting:
        return u"clock"_s;
    case SyncItemState::transferring:
        return u"arrow.triangle.2.circlepath"_s;
    case SyncItemState::error:
        return u"exclamationmark.triangle.fill"_s;
    case SyncItemState::cloudOnly:
        return u"cloud"_s;
    case SyncItemState::excluded:
        return u"cloud.slash"_s;
    }
    return {};
}

// Not translated, unlike syncItemStateText(), so the string is the same in every interface
// language.
QString rawValue(SyncItemState state)
{
    switch (state) {
    case SyncItemState::synced:
        return u"synced"_s;
    case SyncItemState::waiting:
        return u"waiting"_s;
    case SyncItemState::transferring:
        return u"transferring"_s;
    case SyncItemState::error:
        return u"error"_s;
    case SyncItemState::cloudOnly:
        return u"cloudOnly"_s;
    case SyncItemState::excluded:
        return u"excluded"_s;
    }
    return {};
}

QString SyncEngine::excludedStateText()
{
    // The context is "SyncItemState" although the method belongs to SyncEngine; translations are
    // looked up under that name.
    return QCoreApplication::translate("SyncItemState", "исключён");
}

namespace {

// key lies at or below folder (both lookup keys).
bool atOrBelow(const QString &key, const QString &folder)
{
    // The root already ends in a slash, so the test below would look for a second one and miss
    // "/A".
    if (folder == u"/")
        return true;
    return key == folder || (key.startsWith(folder) && key.size() > folder.size() && key.at(folder.size()) == u'/');
}

} // namespace

// reason is written only together with the error state; otherwise the caller's string is left
// untouched.
SyncItemState SyncEngine::itemState(const DiskResource &item, QString *reason) const
{
    const QString key = SyncPolicyStore::lookupKey(item.path);
    const bool folder = item.isDir();
    // No run looks at an excluded entry, so no failure, transfer or local copy says anything.
    if (key != u"/" && !item.path.startsWith(u"trash:") && m_ignoreRules.isExcluded(item.path, folder))
        return SyncItemState::excluded;
    // Failures and transfers are few (the last run's failed items, at most maxTasks transfers).
    for (auto it = m_failedItems.cbegin(); it != m_failedItems.cend(); ++it) {
        // A folder takes on the failures below it: a failed "/A/b.txt" marks "/A" too, but not
        // "/AB". With several, the hash order decides whose reason is given.
        if (folder ? atOrBelow(it.key(), key) : it.key() == key) {
            if (reason)
                *reason = it.value();
            return SyncItemState::error;
        }
    }
    for (const TransferTask &task : m_tasks) {
        if (task.isFinished || task.origin != TransferTask::Origin::sync)
            continue;
        const QString taskKey = SyncPolicyStore::lookupKey(task.path);
        if (folder ? atOrBelow(taskKey, key) : taskKey == key)
            return SyncItemState::transferring;
    }
    // Asked after the transfers, so a cloud-only item that is being transferred shows as
    // transferring.
    if (m_policy.mode(item.path) == SyncMode::cloudOnly)
        return SyncItemState::cloudOnly;
    if (key == u"/" || item.path.startsWith(u"trash:"))
        return SyncItemState::waiting;
    // One look at the place in the sync folder (no link is followed).
    const QFileInfo local(m_syncFolder + key);
    if (local.isSymLink())
        return SyncItemState::waiting;
    // Existing locally is enough for a folder, since failures and transfers below it were answered
    // above.
    if (folder)
        return local.isDir() ? SyncItemState::synced : SyncItemState::waiting;
    if (!local.isFile())
        return SyncItemState::waiting;
    // Only sizes are compared and no content is read; an item without a known size needs just a
    // file in its place.
    return !item.size || local.size() == *item.size ? SyncItemState::synced : SyncItemState::waiting;
}

void SyncEngine::setFailedItems(QHash<QString, QString> failed)
{
    // An unchanged set sends no signal. Otherwise the new set is stored first, so slots that call
    // itemState() already see it.
    if (failed == m_failedItems)
        return;
    m_failedItems = std::move(failed);
    Q_EMIT itemStatesChanged();
}
