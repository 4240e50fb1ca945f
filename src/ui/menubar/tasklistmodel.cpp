#include "tasklistmodel.h"

#include "sync/syncengine.h"

#include <QSet>

using namespace Qt::StringLiterals;

TaskListModel::TaskListModel(SyncEngine *engine, QObject *parent)
    : QAbstractListModel(parent)
    , m_engine(engine)
    , m_tasks(engine->tasks())
{
    connect(engine, &SyncEngine::tasksChanged, this, &TaskListModel::refresh);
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
        return upload ? u"Загрузка"_s : u"Скачивание"_s;
    case DirectionSymbolRole:
        return upload ? u"arrow.up.circle"_s : u"arrow.down.circle"_s;
    case StatusRole:
        return QVariant::fromValue(!t.isFinished ? Status::running : t.isError ? Status::failed : Status::succeeded);
    case IsErrorRole:
        return t.isError;
    case IdRole:
        return t.id;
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
    if (m_engine)
        apply(m_engine->tasks());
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
