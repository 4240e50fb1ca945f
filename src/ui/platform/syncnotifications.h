#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

class AppStore;
class DesktopNotifier;
class SyncState;

// Decides what deserves a desktop notification and words it:
// - a sync run that ends in error, once per distinct error: the same error again on every timed
//   run stays quiet until a run succeeds or the text changes;
// - a conflict copy the engine made (both sides changed one file);
// - deletions the engine held back for confirmation (a mass deletion);
// - files deleted here that a run brought back from the cloud (deletions not carried over);
// - the uploads and downloads of one action the user started (a batch of files and folders)
//   that finished while the main window is not active: one notification for those that
//   arrived ("Загружено 23 файла", their first names) and one for those that failed, when the
//   action ends.
// The notifier's own switch (the preferences) silences all of them.
class SyncNotifications : public QObject
{
    Q_OBJECT
public:
    using ActiveCheck = std::function<bool()>;

    // store and notifier are not owned and must outlive this object. windowActive tells
    // whether the main window is the active window now.
    SyncNotifications(AppStore *store, DesktopNotifier *notifier, ActiveCheck windowActive,
                      QObject *parent = nullptr);
    ~SyncNotifications() override;

private:
    void syncStateChanged(const SyncState &state);
    void pendingDeletionsChanged(int count);
    void conflictCopyMade(const QString &cloudPath, const QString &copyName);
    void filesReturned(const QStringList &added);
    void userTransfersChanged();
    void batchFinished();

public:
    // "Файл загружен в облако" for one, else "Загружено 23 файла" ("Скачано …" for downloads).
    static QString doneSummary(bool download, int count);
    static QString failedSummary(bool download, int count);
    // The first three lines joined, then " и ещё N".
    static QString listText(const QStringList &lines);

private:
    struct Group {
        QStringList done;   // names
        QStringList failed; // "name: reason"
    };
    Group m_uploads;
    Group m_downloads;

    AppStore *m_store;
    DesktopNotifier *m_notifier;
    ActiveCheck m_windowActive;
    std::optional<QString> m_lastError; // the error last notified; none after a successful run
    int m_heldDeletions = 0;             // the held deletions last notified; 0 once none wait
    QSet<QUuid> m_finishedTransfers;     // user transfers already seen finished
};
