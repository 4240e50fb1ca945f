#pragma once

#include "sync/transfertask.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

class SyncEngine;

// The sync engine's transfer tasks as a list, in the engine's order (newest first). Follows
// every change of the engine's list in place: rows whose task left the list are removed, new
// tasks inserted where they appear, changed fields update their row; the list is reset only
// when tasks that stay swap their order. A view over it never goes blank while it changes.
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

    // Brings the rows to next in place (see above).
    void apply(const QList<TransferTask> &next);

private:
    void refresh();

    QPointer<SyncEngine> m_engine;
    QList<TransferTask> m_tasks;
};
