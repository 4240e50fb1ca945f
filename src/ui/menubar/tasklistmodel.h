#pragma once

#include "sync/transfertask.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

class AppStore;
class SyncEngine;

// The transfers people see in "Задачи": first the uploads and downloads the user started (the
// store's userTransfers()), then the sync engine's, each newest first. Follows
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
        ProgressRole,    // double 0..1; -1 while the size is not known
        DetailTextRole,  // "Загрузка · 45 % · 12,5 МБ из 2 ГБ · 3,2 МБ/с", "Скачивание · отменено"
        CancellableRole, // bool: a cancel is offered (running user transfers)
        IsUserRole,      // bool: started by the user
    };
    enum class Status { running, succeeded, failed };
    Q_ENUM(Status)

    // store is not owned and must outlive the model.
    explicit TaskListModel(AppStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const TransferTask &task(int row) const { return m_tasks.at(row); }
    bool hasRunningTask() const;

    // The last component of a path, a trailing slash ignored ("disk:/Photos/" gives "Photos").
    static QString fileName(const QString &path);
    // The caption under a task's name: its kind, then while running the percent, the bytes and
    // the speed as far as they are known; a finished failure says why ("отменено" when the
    // user cancelled).
    static QString detailText(const TransferTask &task);

    // Brings the rows to next in place (see above).
    void apply(const QList<TransferTask> &next);

private:
    void refresh();

    QPointer<AppStore> m_store;
    QPointer<SyncEngine> m_engine;
    QList<TransferTask> m_tasks;
};
