#pragma once

#include "sync/transfertask.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

// The transfers people see in "Задачи", kept across restarts: every transfer of a sync run and
// every upload or download the user started, newest first, with when it started and ended,
// what happened and why a failure failed.
//
// The history follows the live lists it is shown (the engine's tasks, the store's user
// transfers): a task it has not seen yet becomes a new row at the top, a task it knows
// updates its row. A file of a folder upload (a task with a parentId) makes no row of its own:
// its folder's task does. Rows that were removed (clearFinished(), forget()) never come back
// from the live lists.
//
// At most maxEntries rows; when a new one comes in, the oldest finished rows leave first (a
// running row never does). Kept as a small JSON file (one per account, in the application's
// data folder), written whole and atomically (QSaveFile) shortly after a row is added, ends or
// is removed; progress alone is not written. Reading is strict: a row with a missing or
// malformed field is skipped, a file larger than maxFileBytes is not read. A row that was still
// running when the file was written (the application quit during the transfer) comes back
// ended, failed, with the reason "Прервано: Nimbrel был закрыт".
//
// Names in the rows come from the cloud and the local disk and are kept as they are; showing
// them safely is the view's concern.
class ActivityHistory : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxEntries = 500;
    static constexpr qint64 maxFileBytes = 8 * 1024 * 1024;
    // How long after a change the file is written (changes meanwhile are written together).
    static constexpr int saveDelayMs = 300;

    explicit ActivityHistory(QObject *parent = nullptr);
    // Writes what is not written yet.
    ~ActivityHistory() override;

    // Reads the history of filePath (a missing or unreadable file gives an empty history) and
    // keeps it there from now on. An empty path: no history (nothing is read or written). An
    // earlier file is written first. alreadyLive: tasks the live lists hold now that belong to
    // no history of this file (another account's, before a sign-in); they never make rows.
    void open(QString filePath, const QSet<QUuid> &alreadyLive = {});
    // Writes what is pending, then shows no history until the next open(). With a reason, rows
    // still running are written as ended, failed, for that reason (their transfers are being
    // stopped and end after the history has closed).
    void close(const QString &runningReason = {});
    QString filePath() const { return m_filePath; }
    bool isOpen() const { return !m_filePath.isEmpty(); }

    // Newest first.
    const QList<TransferTask> &entries() const { return m_entries; }
    // The row of id; nullptr when there is none.
    const TransferTask *entry(const QUuid &id) const;

    // Follows one live list (the engine's tasks or the store's user transfers, told by
    // origin), see above. Nothing while closed.
    void follow(TransferTask::Origin origin, const QList<TransferTask> &live);
    // Removes every finished row (running ones stay). Returns how many went.
    int clearFinished();
    // Removes the row of id if it has finished (a retried failure makes room for the new try).
    void forget(const QUuid &id);

    // Writes the file now if anything is pending; false when writing failed.
    bool saveNow();

    // The rows a file holds, as read at start (exposed for tests).
    static QList<TransferTask> read(const QString &filePath);
    // The reason given to a row that was running when the application ended.
    static QString interruptedText();

Q_SIGNALS:
    // Every change of the rows, progress included.
    void entriesChanged();

private:
    void trim();
    void scheduleSave();

    QString m_filePath;
    QList<TransferTask> m_entries;
    // The live tasks seen so far that are still live, per origin (their rows may have been
    // removed since); a task that left its live list never comes back to it.
    QSet<QUuid> m_seenSync;
    QSet<QUuid> m_seenUser;
    QTimer m_saveTimer;
    bool m_dirty = false;
};
