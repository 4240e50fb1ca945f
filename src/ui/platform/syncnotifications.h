#pragma once

#include <QObject>
#include <QSet>
#include <QString>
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
// - an upload or download the user started that finished while the main window is not active.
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
    void userTransfersChanged();

    AppStore *m_store;
    DesktopNotifier *m_notifier;
    ActiveCheck m_windowActive;
    std::optional<QString> m_lastError; // the error last notified; none after a successful run
    int m_heldDeletions = 0;             // the held deletions last notified; 0 once none wait
    QSet<QUuid> m_finishedTransfers;     // user transfers already seen finished
};
