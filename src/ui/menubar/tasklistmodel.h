#pragma once

#include "sync/transfertask.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

class SyncEngine;

// The sync engine's transfer tasks as a list, in the engine's order (newest first). Follows
// every change of the engine's list: a change of fields only updates the rows it touched, any
// other change resets the list (it holds at most 30 tasks).
class TaskListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        KindTextRole = Qt::UserRole + 1, // "Загрузка" or "Скачивание"
        DirectionSymbolRole,            // "arrow.up.circle" or "arrow.down.circle"
        StatusRole,                     // a Status value
        IsErrorRole,
        IdRole,
    };
    enum class Status { running, succeeded, failed };
    Q_ENUM(Status)

    // engine is not owned and must outlive the model.
    explicit TaskListModel(SyncEngine *engine, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const TransferTask &task(int row) const { return m_tasks.at(row); }
    bool hasRunningTask() const;

    // The last component of a path, a trailing slash ignored ("disk:/Photos/" gives "Photos").
    static QString fileName(const QString &path);

private:
    void refresh();

    QPointer<SyncEngine> m_engine;
    QList<TransferTask> m_tasks;
};
