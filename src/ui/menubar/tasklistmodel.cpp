#include "tasklistmodel.h"

#include "store/appstore.h"
#include "sync/syncengine.h"
#include "util/bytecountformatter.h"

#include <QCoreApplication>
#include <QSet>

using namespace Qt::StringLiterals;

TaskListModel::TaskListModel(AppStore *store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
    , m_engine(store->syncEngine())
{
    connect(m_engine, &SyncEngine::tasksChanged, this, &TaskListModel::refresh);
    connect(store, &AppStore::userTransfersChanged, this, &TaskListModel::refresh);
    refresh();
}

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tasks.size());
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TransferTask &t = m_tasks.at(index.row());
    const bool upload = t.kind == TransferTask::Kind::upload;
    switch (role) {
    case Qt::DisplayRole:
        return fileName(t.path);
    case Qt::ToolTipRole:
        return t.path;
    case KindTextRole:
        return upload ? QCoreApplication::translate("TaskListModel", "Загрузка") : QCoreApplication::translate("TaskListModel", "Скачивание");
    case DirectionSymbolRole:
        return upload ? u"arrow.up.circle"_s : u"arrow.down.circle"_s;
    case StatusRole:
        return QVariant::fromValue(!t.isFinished ? Status::running : t.isError ? Status::failed : Status::succeeded);
    case IsErrorRole:
        return t.isError;
    case IdRole:
        return t.id;
    case ProgressRole:
        if (t.isFinished)
            return t.isError ? -1.0 : 1.0;
        return t.bytesTotal > 0 || t.progress > 0.0 ? t.progress : -1.0;
    case DetailTextRole:
        return detailText(t);
    case CancellableRole:
        return t.cancellable && !t.isFinished;
    case IsUserRole:
        return t.origin == TransferTask::Origin::user;
    default:
        return {};
    }
}

QHash<int, QByteArray> TaskListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KindTextRole, "kindText");
    names.insert(DirectionSymbolRole, "directionSymbol");
    names.insert(StatusRole, "status");
    names.insert(IsErrorRole, "isError");
    names.insert(IdRole, "taskId");
    return names;
}

bool TaskListModel::hasRunningTask() const
{
    return std::any_of(m_tasks.cbegin(), m_tasks.cend(), [](const TransferTask &t) { return !t.isFinished; });
}

QString TaskListModel::fileName(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == u'/')
        --end;
    const QString trimmed = path.left(end);
    if (trimmed == u"/"_s)
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

void TaskListModel::refresh()
{
    QList<TransferTask> all;
    if (m_store)
        all = m_store->userTransfers();
    if (m_engine)
        all.append(m_engine->tasks());
    apply(all);
}

QString TaskListModel::detailText(const TransferTask &t)
{
    QStringList parts{t.kind == TransferTask::Kind::upload ? QCoreApplication::translate("TaskListModel", "Загрузка") : QCoreApplication::translate("TaskListModel", "Скачивание")};
    if (t.isFinished) {
        if (t.isCancelled)
            parts.append(QCoreApplication::translate("TaskListModel", "отменено"));
        else if (t.isError && !t.errorMessage.isEmpty())
            parts.append(t.errorMessage);
        else if (!t.isError && t.bytesTotal > 0)
            parts.append(ByteCountFormatter::format(t.bytesTotal));
        return parts.join(u" · "_s);
    }
    if (t.bytesTotal > 0) {
        parts.append(QString::number(t.percent()) + u" %"_s);
        parts.append(QCoreApplication::translate("TaskListModel", "%1 из %2")
                         .arg(ByteCountFormatter::format(t.bytesDone), ByteCountFormatter::format(t.bytesTotal)));
    } else if (t.bytesDone > 0) {
        parts.append(ByteCountFormatter::format(t.bytesDone));
    }
    if (t.bytesPerSecond > 0.0)
        parts.append(QCoreApplication::translate("TaskListModel", "%1/с").arg(ByteCountFormatter::format(qint64(t.bytesPerSecond))));
    return parts.join(u" · "_s);
}

void TaskListModel::apply(const QList<TransferTask> &next)
{
    QSet<QUuid> nextIds;
    nextIds.reserve(next.size());
    for (const TransferTask &t : next)
        nextIds.insert(t.id);

    // Rows whose task is gone, bottom up, one removal per run of neighbours.
    for (qsizetype row = m_tasks.size() - 1; row >= 0; --row) {
        if (nextIds.contains(m_tasks.at(row).id))
            continue;
        const qsizetype last = row;
        while (row > 0 && !nextIds.contains(m_tasks.at(row - 1).id))
            --row;
        beginRemoveRows({}, int(row), int(last));
        m_tasks.remove(row, last - row + 1);
        endRemoveRows();
    }

    QSet<QUuid> kept;
    kept.reserve(m_tasks.size());
    for (const TransferTask &t : std::as_const(m_tasks))
        kept.insert(t.id);

    // The remaining rows are a subsequence of next unless tasks swapped places.
    qsizetype row = 0;
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (row < m_tasks.size() && m_tasks.at(row).id == next.at(i).id) {
            if (!(m_tasks.at(row) == next.at(i))) {
                m_tasks[row] = next.at(i);
                const QModelIndex changed = index(int(row));
                Q_EMIT dataChanged(changed, changed);
            }
            ++row;
            continue;
        }
        if (kept.contains(next.at(i).id)) {
            beginResetModel();
            m_tasks = next;
            endResetModel();
            return;
        }
        const qsizetype first = i;
        while (i + 1 < next.size() && !kept.contains(next.at(i + 1).id))
            ++i;
        const qsizetype count = i - first + 1;
        beginInsertRows({}, int(row), int(row + count - 1));
        m_tasks.insert(row, count, TransferTask{});
        for (qsizetype k = 0; k < count; ++k)
            m_tasks[row + k] = next.at(first + k);
        endInsertRows();
        row += count;
    }
}
