#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AppStore;
class MainWindow;
class QSettings;
class QWidget;
class SystemAppearance;

// The application delegate: finishes launching, builds and re-shows the main window, builds the
// preferences window on request and keeps the application icon in step with the desktop's
// light or dark mode. Everything runs on the UI thread.
//
// Windows it builds are owned by the delegate and deleted with it; closing them only hides them,
// and a later show brings back the same window with its state.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    using StoreFactory = std::function<AppStore *()>;

    // settings (not owned) holds the "Appearance" value the windows apply.
    explicit AppDelegate(QSettings *settings, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The one store of the application (not owned); hand it in before any window is built.
    void setStore(AppStore *store);
    AppStore *store() const { return m_store; }
    // Used only when a window is needed while no store was handed in; the factory keeps
    // ownership of what it creates (it must outlive the delegate's windows).
    void setStoreFactory(StoreFactory factory);

    // Whether a tray icon exists; without one the main window's menu offers the tray panel.
    void setTrayAvailable(bool available);

    // The main window once it has been built.
    MainWindow *mainWindow() const;
    // The name of the application icon last chosen: "AppIcon" or "AppIconDark".
    QString appIconName() const { return m_appIconName; }
    // The desktop-appearance observer (created at launch).
    SystemAppearance *appearanceObserver() const { return m_appearanceObserver; }

public Q_SLOTS:
    // The launch sequence: log, choose the icon, observe the desktop appearance, then (queued)
    // show the main window unless showWindow is false (a start in the background).
    void applicationDidFinishLaunching(bool showWindow = true);
    // Brings the main window to the front: the one already built, else an existing window that
    // can be a main window and whose title contains "Nimbrel" or is empty, else a new one.
    void showMainWindow();
    // Brings the window titled "Настройки" to the front, building it the first time. The sender
    // is ignored.
    void showPreferencesWindow(QObject *sender = nullptr);

Q_SIGNALS:
    // The main window's application menu asked for the tray panel (used where no tray exists).
    void panelRequested();
    void appIconChanged(const QString &name);

private:
    void updateAppIcon();
    AppStore *ensureStore();
    static void bringToFront(QWidget *window);
    static void centreOnScreen(QWidget *window);

    QSettings *m_settings;
    QPointer<MainWindow> m_mainWindowController;
    AppStore *m_store = nullptr;
    SystemAppearance *m_appearanceObserver = nullptr;
    StoreFactory m_storeFactory;
    QList<QPointer<QWidget>> m_ownedWindows;
    QString m_appIconName;
    bool m_trayAvailable = false;
};
