#include "syncnotifications.h"

#include "desktopnotifier.h"

#include "store/appstore.h"
#include "sync/syncengine.h"
#include "sync/syncpreview.h"
#include "sync/syncstate.h"
#include "sync/transfertask.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

SyncNotifications::SyncNotifications(AppStore *store, DesktopNotifier *notifier, ActiveCheck windowActive,
                                     QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_notifier(notifier)
    , m_windowActive(std::move(windowActive))
{
    SyncEngine *engine = m_store->syncEngine();
    connect(engine, &SyncEngine::stateChanged, this, &SyncNotifications::syncStateChanged);
    connect(engine, &SyncEngine::pendingDeletionsChanged, this, &SyncNotifications::pendingDeletionsChanged);
    connect(engine, &SyncEngine::conflictCopyMade, this, &SyncNotifications::conflictCopyMade);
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
        if (state.message() == m_lastError)
            return;
        m_lastError = state.message();
        // Held deletions end the run in error too; their own notification has said it.
        if (m_store->syncEngine()->pendingDeletions() > 0)
            return;
        m_notifier->notify(DesktopNotifier::Category::syncError, u"Ошибка синхронизации"_s, state.message());
        return;
    case SyncState::Kind::success:
        m_lastError.reset();
        return;
    case SyncState::Kind::idle:
    case SyncState::Kind::syncing:
    case SyncState::Kind::offline:
        return;
    }
}

void SyncNotifications::pendingDeletionsChanged(int count)
{
    if (count <= 0) {
        m_heldDeletions = 0;
        return;
    }
    if (count == m_heldDeletions)
        return;
    m_heldDeletions = count;
    m_notifier->notify(DesktopNotifier::Category::deletionsHeld, u"Удаление приостановлено"_s,
                       u"Синхронизация придержала удаление: "_s + fileCountText(count)
                           + u". Ничего не удалено, пока вы не подтвердите."_s);
}

void SyncNotifications::conflictCopyMade(const QString &cloudPath, const QString &copyName)
{
    const QString name = cloudPath.section(u'/', -1, -1, QString::SectionSkipEmpty);
    m_notifier->notify(DesktopNotifier::Category::conflict, u"Конфликт синхронизации"_s,
                       u"«"_s + name + u"» изменён и здесь, и в облаке. Ваша версия сохранена как «"_s
                           + copyName + u"»."_s);
}

void SyncNotifications::userTransfersChanged()
{
    QSet<QUuid> present;
    for (const TransferTask &task : m_store->userTransfers()) {
        present.insert(task.id);
        if (!task.isFinished || m_finishedTransfers.contains(task.id))
            continue;
        m_finishedTransfers.insert(task.id);
        if (task.isCancelled || (m_windowActive && m_windowActive()))
            continue;
        const bool download = task.kind == TransferTask::Kind::download;
        QString name = download && !task.localPath.isEmpty() ? QFileInfo(task.localPath).fileName()
                                                               : task.path.section(u'/', -1, -1, QString::SectionSkipEmpty);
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

QString SyncNotifications::doneSummary(bool download, int count)
{
    if (count == 1)
        return download ? u"Файл скачан"_s : u"Файл загружен в облако"_s;
    // "Загружен 21 файл", "Загружено 23 файла", "Загружено 25 файлов".
    const bool one = count % 10 == 1 && count % 100 != 11;
    const QString verb = download ? (one ? u"Скачан "_s : u"Скачано "_s) : (one ? u"Загружен "_s : u"Загружено "_s);
    return verb + fileCountText(count);
}

QString SyncNotifications::failedSummary(bool download, int count)
{
    if (count == 1)
        return download ? u"Не удалось скачать файл"_s : u"Не удалось загрузить файл"_s;
    return (download ? u"Не удалось скачать "_s : u"Не удалось загрузить "_s) + fileCountText(count);
}

QString SyncNotifications::listText(const QStringList &lines)
{
    constexpr int shown = 3;
    QStringList head = lines.mid(0, shown);
    QString text = head.join(u", "_s);
    if (lines.size() > shown)
        text += u" и ещё "_s + QString::number(lines.size() - shown);
    return text;
}

void SyncNotifications::batchFinished()
{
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
        group = {};
    }
}
