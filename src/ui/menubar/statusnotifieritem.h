#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>

class QDBusServiceWatcher;
class StatusNotifierItemAdaptor;

// A tray item spoken over D-Bus (org.kde.StatusNotifierItem), registered with the desktop's
// org.kde.StatusNotifierWatcher.
//
// Qt decides once, when the application starts, whether its own tray icon can use D-Bus; a tray
// host that starts later is never seen by QSystemTrayIcon. This item fills that gap: it is
// created once the watcher is on the bus and registers itself again whenever the watcher is
// replaced. It has no D-Bus menu: both a click and a context click are reported as activated().
class StatusNotifierItem : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *watcherService = "org.kde.StatusNotifierWatcher";

    StatusNotifierItem(QString id, QString title, QIcon icon, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // Registers the item on the session bus and with the watcher. False when there is no
    // session bus or the name cannot be taken.
    bool registerItem();
    bool isRegistered() const { return m_registered; }
    // The bus name the item is registered under ("org.kde.StatusNotifierItem-<pid>-<n>").
    QString serviceName() const { return m_serviceName; }

    QString id() const { return m_id; }
    QString title() const { return m_title; }
    QIcon icon() const { return m_icon; }
    // Replaces the icon (the host is told with NewIcon).
    void setIcon(QIcon icon);
    // The tool tip's text under the title (NewToolTip).
    QString toolTip() const { return m_toolTip; }
    void setToolTip(QString text);

Q_SIGNALS:
    // The host asked for the item's window (a click or a context click) at a screen position;
    // a null point when the host gave none.
    void activated(const QPoint &screenPos);

private:
    friend class StatusNotifierItemAdaptor;
    void registerWithWatcher();

    QString m_id;
    QString m_title;
    QIcon m_icon;
    QString m_toolTip;
    QString m_serviceName;
    bool m_registered = false;
    StatusNotifierItemAdaptor *m_adaptor = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
};
