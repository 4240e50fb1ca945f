#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include "store/appstatus.h"

class AppStore;
class MenuBarPanel;
class MenuBarView;
class QDBusServiceWatcher;
class QSystemTrayIcon;
class StatusNotifierItem;

// Owns the tray icon ("cloud.fill", badged by the store's status: TrayIcons) and the panel it
// opens.
//
// Where Qt finds a tray at start, the icon is a QSystemTrayIcon. Otherwise the controller waits
// for a tray host (org.kde.StatusNotifierWatcher) on the session bus and, once one appears,
// shows the icon as its own StatusNotifierItem, because Qt never re-checks for a tray after
// start. Where no tray exists at all, hasTrayIcon() is false and the application opens the
// panel itself with showPanel() (from the main window's menu).
class TrayController : public QObject
{
    Q_OBJECT
public:
    // store is not owned and must outlive the controller. The panel is created on first use.
    explicit TrayController(AppStore *store, QObject *parent = nullptr);
    ~TrayController() override;

    // True while an icon is shown in a tray.
    bool hasTrayIcon() const;
    MenuBarPanel *panel();
    MenuBarView *panelView();
    // The D-Bus item when the icon is shown that way (for tests and diagnostics).
    StatusNotifierItem *statusNotifierItem() const { return m_busItem; }
    // The status the icon shows (TrayIcons::forStatus), following the store's status.
    AppStatus::Kind iconKind() const { return m_iconKind; }

public Q_SLOTS:
    // Shows the panel next to the pointer (no icon geometry), or hides it when it is shown.
    void showPanel();
    // Shows the panel next to the icon (iconGeometry not empty) or next to pointer.
    void togglePanel(const QRect &iconGeometry, const QPoint &pointer);

Q_SIGNALS:
    void trayIconChanged(bool present);
    // The panel's "Открыть Nimbrel" and "Настройки".
    void showMainWindowRequested();
    void showPreferencesRequested();

private:
    void createQtIcon();
    void createBusItem();
    void watcherRegistered();
    void watcherUnregistered();
    void setPresent(bool present);
    void refreshIcon();

    AppStore *m_store;
    QPointer<MenuBarPanel> m_panel;
    QSystemTrayIcon *m_qtIcon = nullptr;
    StatusNotifierItem *m_busItem = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_present = false;
    AppStatus::Kind m_iconKind = AppStatus::Kind::signedOut;
};
