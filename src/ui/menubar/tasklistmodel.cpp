#include "tasklistmodel.h"

#include "sync/syncengine.h"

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
    if (!m_engine)
        return;
    const QList<TransferTask> &next = m_engine->tasks();
    const bool sameRows = next.size() == m_tasks.size()
                          && std::equal(next.cbegin(), next.cend(), m_tasks.cbegin(),
                                        [](const TransferTask &a, const TransferTask &b) { return a.id == b.id; });
    if (!sameRows) {
        beginResetModel();
        m_tasks = next;
        endResetModel();
        return;
    }
    for (int row = 0; row < m_tasks.size(); ++row) {
        if (m_tasks.at(row) == next.at(row))
            continue;
        m_tasks[row] = next.at(row);
        const QModelIndex changed = index(row);
        Q_EMIT dataChanged(changed, changed);
    }
}
