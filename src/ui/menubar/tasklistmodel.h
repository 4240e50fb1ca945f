#pragma once

#include "sync/transfertask.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

class AppStore;

// The transfers people see in "Задачи": the store's activity history (sync transfers and the
// user's uploads and downloads, newest first, kept across restarts). Follows every change of
// it in place: rows whose task left the list are removed, new tasks inserted where they
// appear, changed fields update their row; the list is reset only when tasks that stay swap
// their order. A view over it never goes blank while it changes.
//
// Names come from the cloud and the local disk: every text a role gives shows control and
// direction characters escaped (see shownText()), never interpreted.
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
        OriginTextRole,  // "Синхронизация" or "Вручную", then " · " and the folder (folderText())
        TimeTextRole,    // when it ended (started, while running): "14:05", "вчера 14:05", "02.01.2027 14:05"
        RetryableRole,   // bool: a retry is offered (AppStore::canRetry())
        IsFolderRole,    // bool: a folder upload (one row for all its files)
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
    bool hasFinishedTask() const;

    // The last component of a path, a trailing slash ignored ("disk:/Photos/" gives "Photos").
    static QString fileName(const QString &path);
    // The caption under a task's name: its kind, then while running the percent, the bytes and
    // the speed as far as they are known; a finished failure says why ("отменено" when the
    // user cancelled).
    static QString detailText(const TransferTask &task);

    // The cloud folder of a row's path as "Диск/Фото/2024" ("Диск" for the root).
    static QString folderText(const QString &path);
    // "осталось 45 с", "осталось 3 мин", "осталось 1 ч 20 мин" for a running transfer whose
    // size and speed are known; empty otherwise.
    static QString remainingText(const TransferTask &task);
    // The time of a row against now (local time).
    static QString timeText(const QDateTime &when, const QDateTime &now = QDateTime::currentDateTime());
    // text with control characters (C0, DEL, C1), line and paragraph separators and the
    // direction marks and overrides written as visible escapes ("\x1B", "\u202E").
    static QString shownText(const QString &text);

    // Brings the rows to next in place (see above).
    void apply(const QList<TransferTask> &next);

private:
    void refresh();

    QPointer<AppStore> m_store;
    QList<TransferTask> m_tasks;
};
