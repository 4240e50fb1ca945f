#pragma once

#include <QObject>
#include <QPointer>

class AppStore;
class MenuBarView;
class QSystemTrayIcon;
class QWidget;

// Owns the tray icon and the panel it opens. The icon is created as soon as a tray exists; on a
// desktop whose tray host starts later it waits for the tray host on the session bus. Where no
// tray exists, the application opens the panel itself with showPanel() (e.g. from a menu).
class TrayController : public QObject
{
    Q_OBJECT
public:
    // store is not owned and must outlive the controller.
    explicit TrayController(AppStore *store, QObject *parent = nullptr);
    ~TrayController() override;

    // True while the tray icon exists and is shown.
    bool hasTrayIcon() const;
    // The panel (created on first use); a frameless popup window.
    MenuBarView *panel();

public Q_SLOTS:
    // Shows the panel next to the tray icon, or next to the pointer where the icon has no
    // geometry (or there is no icon).
    void showPanel();

Q_SIGNALS:
    void trayIconChanged(bool present);
    void showMainWindowRequested();
    void showPreferencesRequested();

private:
    AppStore *m_store;
    QPointer<MenuBarView> m_panel;
    QSystemTrayIcon *m_trayIcon = nullptr;
};
