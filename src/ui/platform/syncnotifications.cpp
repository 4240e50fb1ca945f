/*
 * Turns signals of the sync engine and the store into desktop notifications, remembering what was
 * already told so that repeats stay quiet. Engine events are worded and sent at once. User
 * transfers take two steps: userTransfersChanged() sorts newly finished ones into m_uploads and
 * m_downloads, and batchFinished() reports both groups and empties them. The static text helpers
 * supply the titles and shortened name lists.
 */
#include "syncnotifications.h"

#include "desktopnotifier.h"

#include "store/appstore.h"
#include "sync/syncengine.h"
#include "sync/syncpreview.h"
#include "sync/syncstate.h"
#include "sync/transfertask.h"
#include "util/interfacelanguage.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

SyncNotifications::SyncNotifications(AppStore *store, DesktopNotifier *notifier, ActiveCheck windowActive,
                                     QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_notifier(notifier)
    , m_windowActive(std::move(windowActive))
{
    // The engine is fetched once, so the store must already have it, and the connections stay with
    // this one.
    SyncEngine *engine = m_store->syncEngine();
    connect(engine, &SyncEngine::stateChanged, this, &SyncNotifications::syncStateChanged);
    connect(engine, &SyncEngine::pendingDeletionsChanged, this, &SyncNotifications::pendingDeletionsChanged);
    connect(engine, &SyncEngine::conflictCopyMade, this, &SyncNotifications::conflictCopyMade);
    connect(engine, &SyncEngine::returnedFilesChanged, this, &SyncNotifications::filesReturned);
    connect(m_store, &AppStore::userTransfersChanged, this, &SyncNotifications::userTransfersChanged);
    connect(m_store, &AppStore::userBatchFinished, this, &SyncNotifications::batchFinished);
    // Transfers that ended before this object existed are old news.
    for (const TransferTask &task : m_store->userTransfers()) {
        if (task.isFinished)
            m_finishedTransfers.insert(task.id);
    }
}

SyncNotifications::~SyncNotifications() = default;

void SyncNotifications::syncStateChanged(const SyncState &state)
{
    switch (state.kind()) {
    case SyncState::Kind::error:
        // With nothing remembered the optional is unequal to every string, so the first error
        // after a success is told even if its text is empty.
        if (state.message() == m_lastError)
            return;
        // Recorded before the check below, so a text that arrived together with held deletions
        // counts as told and stays quiet if it comes again.
        m_lastError = state.message();
        // Held deletions end the run in error too; their own notification has said it.
        if (m_store->syncEngine()->pendingDeletions() > 0)
            return;
        m_notifier->notify(DesktopNotifier::Category::syncError, tr("Ошибка синхронизации"), state.message());
        return;
    case SyncState::Kind::success:
        m_lastError.reset();
        return;
    // These states leave the remembered error alone. The sequence error "X", syncing, error "X"
    // therefore notifies once; only a success in between makes it notify twice.
    case SyncState::Kind::idle:
    case SyncState::Kind::syncing:
    case SyncState::Kind::offline:
        return;
    }
}

void SyncNotifications::pendingDeletionsChanged(int count)
{
    if (count <= 0) {
        // Forgetting the count lets a later hold of the same size be told again.
        m_heldDeletions = 0;
        return;
    }
    // Counts of 12, 12, 15 give two notifications, and so do 12, 0, 12.
    if (count == m_heldDeletions)
        return;
    m_heldDeletions = count;
    m_notifier->notify(DesktopNotifier::Category::deletionsHeld, tr("Удаление приостановлено"),
                       tr("Синхронизация придержала удаление: %1. Ничего не удалено, пока вы не подтвердите.")
                           .arg(fileCountText(count)));
}

void SyncNotifications::conflictCopyMade(const QString &cloudPath, const QString &copyName)
{
    // The last non-empty part of the path: "/Docs/a.txt" gives "a.txt", and a trailing slash does
    // not yield an empty name.
    const QString name = cloudPath.section(u'/', -1, -1, QString::SectionSkipEmpty);
    // Passing both names to one arg() call fills them in a single pass, so a "%2" inside a file
    // name is not taken for a placeholder.
    m_notifier->notify(DesktopNotifier::Category::conflict, tr("Конфликт синхронизации"),
                       tr("«%1» изменён и здесь, и в облаке. Ваша версия сохранена как «%2».").arg(name, copyName));
}

void SyncNotifications::filesReturned(const QStringList &added)
{
    if (added.isEmpty())
        return;
    // The keys are paths; only their last parts are shown, and listText() shortens a long list.
    QStringList names;
    for (const QString &key : added)
        names << key.section(u'/', -1, -1, QString::SectionSkipEmpty);
    m_notifier->notify(DesktopNotifier::Category::filesReturned, tr("Удалённые файлы вернулись из облака"),
                       tr("%1: удалены здесь, но удаления не переносятся в облако, поэтому скачаны снова. "
                          "Удалить их и в облаке можно в панели Nimbrel.")
                           .arg(listText(names)));
}

// Runs on each change of the transfer list, so it must pick out what has finished since the last
// call. It only collects; nothing is shown until batchFinished().
void SyncNotifications::userTransfersChanged()
{
    QSet<QUuid> present;
    for (const TransferTask &task : m_store->userTransfers()) {
        present.insert(task.id);
        // A folder's files are told one by one; its own row adds nothing.
        if (task.isFolder || !task.isFinished || m_finishedTransfers.contains(task.id))
            continue;
        // Marked before the next check, so a transfer that was cancelled or ended while the window
        // was active is not announced later, once the window loses focus.
        m_finishedTransfers.insert(task.id);
        // Without a window check the window counts as inactive, and the transfer is collected.
        if (task.isCancelled || (m_windowActive && m_windowActive()))
            continue;
        const bool download = task.kind == TransferTask::Kind::download;
        // A download is named after the file on disk when its path is known, anything else after
        // the last part of its cloud path.
        QString name = download && !task.localPath.isEmpty() ? QFileInfo(task.localPath).fileName()
                                                               : task.path.section(u'/', -1, -1, QString::SectionSkipEmpty);
        // A path without any named part, such as "/", is shown whole.
        if (name.isEmpty())
            name = task.path;
        Group &group = download ? m_downloads : m_uploads;
        if (task.isError)
            group.failed.append(task.errorMessage.isEmpty() ? name : name + u": "_s + task.errorMessage);
        else
            group.done.append(name);
    }
    // Only what the list still holds needs remembering.
    m_finishedTransfers.intersect(present);
}

// The count must be at least 1, as batchFinished() ensures by skipping empty groups.
QString SyncNotifications::doneSummary(bool download, int count)
{
    if (count == 1)
        return download ? tr("Файл скачан") : tr("Файл загружен в облако");
    // With %n the loaded translation picks the plural form from count. Russian is built by hand
    // below because the verb has to agree with the number as well.
    if (InterfaceLanguage::current() != InterfaceLanguage::Language::russian)
        return download ? tr("Скачано %n файл(ов)", nullptr, count) : tr("Загружено %n файл(ов)", nullptr, count);
    // "Загружен 21 файл", "Загружено 23 файла", "Загружено 25 файлов".
    const QString verb = download ? InterfaceLanguage::russianPlural(count, u"Скачан"_s, u"Скачано"_s, u"Скачано"_s)
                                  : InterfaceLanguage::russianPlural(count, u"Загружен"_s, u"Загружено"_s, u"Загружено"_s);
    return verb + u' ' + fileCountText(count);
}

QString SyncNotifications::failedSummary(bool download, int count)
{
    if (count == 1)
        return download ? tr("Не удалось скачать файл") : tr("Не удалось загрузить файл");
    return (download ? tr("Не удалось скачать %1") : tr("Не удалось загрузить %1")).arg(fileCountText(count));
}

// Five names a, b, c, d, e give "a, b, c" and a remainder of 2. With three or fewer, mid() returns
// them all and no remainder is added.
QString SyncNotifications::listText(const QStringList &lines)
{
    constexpr int shown = 3;
    QStringList head = lines.mid(0, shown);
    QString text = head.join(u", "_s);
    if (lines.size() > shown)
        text = tr("%1 и ещё %2").arg(text, QString::number(lines.size() - shown));
    return text;
}

// Can send up to four notifications: done and failed uploads, then done and failed downloads. It
// sends none if both groups are empty, for example when the window was active throughout.
void SyncNotifications::batchFinished()
{
    // Collects transfers whose end has not been seen yet; otherwise they would be reported with
    // the next batch.
    userTransfersChanged();
    for (const bool download : {false, true}) {
        Group &group = download ? m_downloads : m_uploads;
        if (!group.done.isEmpty())
            m_notifier->notify(DesktopNotifier::Category::transferDone, doneSummary(download, int(group.done.size())),
                               listText(group.done));
        if (!group.failed.isEmpty()) {
            const QString body = group.failed.size() == 1 ? group.failed.constFirst() : listText(group.failed);
            m_notifier->notify(DesktopNotifier::Category::transferFailed,
                               failedSummary(download, int(group.failed.size())), body);
        }
        // Emptied even if the notifier is switched off, so names never carry over into the next
        // batch.
        group = {};
    }
}
