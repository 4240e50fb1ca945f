#pragma once

#include <memory>
#include <optional>

#include <QStringList>

#include "launchoptions.h"

class AppDelegate;
class AppStore;
class DesktopNotifier;
class FileManagerActions;
class QApplication;
class QSettings;

class QtDesktopServices;
class SingleInstance;
class SyncNotifications;
class TokenStore;
class TrayController;

// The application: creates the Qt application, the settings, the credential store, the desktop
// services and the one AppStore shared by every window, then the delegate and the tray.
// main() only creates it and calls run().
//
// The application keeps running when its last window closes while a tray icon exists (the
// tray panel can bring the window back); without a tray, closing the last window quits.
//
// One instance per user: a second start hands its arguments to the running one, which brings
// its main window forward, and then exits (run() returns at once). A start with --background
// (the login autostart) shows no window while a tray icon exists; where no tray appears within
// a few seconds, it shows the window after all.
//
// The file manager's actions ("--share PATH", "--free-up PATH", "--keep-local PATH",
// "--open-in-app PATH", see FileManagerActions) come the same way: a first start runs the
// application and then acts, a later one hands them over (its relative path made absolute
// first). What they did is told in a desktop notification, a refusal in a message box.
//
// Development aid: when NIMBREL_TOKEN is set, the run signs in with that token and keeps its
// token in memory only (the credential store is not used), so scripts/run.sh opens the app
// signed in to the local stand-in server. NIMBREL_SETTINGS_DIR moves the settings to another folder.
class NimbrelApp
{
public:
    NimbrelApp(int &argc, char **argv);
    ~NimbrelApp();
    NimbrelApp(const NimbrelApp &) = delete;
    NimbrelApp &operator=(const NimbrelApp &) = delete;

    // Finishes launching and runs the event loop; returns the exit code.
    int run();

    AppStore *store() const { return m_store.get(); }
    AppDelegate *appDelegate() const { return m_appDelegate.get(); }

private:
    void updateQuitOnLastWindowClosed();
    void argumentsHandedOver(const QStringList &arguments);
    void reportFileAction(bool ok, const QString &text);
    void showWarning(const QString &text);

    std::unique_ptr<QApplication> m_application;
    std::unique_ptr<SingleInstance> m_instance;
    // Set when another process runs the application: run() returns this code at once.
    std::optional<int> m_handedOverExitCode;
    bool m_background = false;
    std::optional<LaunchOptions::FileCommand> m_startCommand;
    std::unique_ptr<QSettings> m_settings;
    QString m_settingsProblem;
    std::unique_ptr<TokenStore> m_tokenStore;
    std::unique_ptr<TokenStore> m_proxyPasswords; // the proxy password's credential-store item
    std::unique_ptr<QtDesktopServices> m_desktopServices;
    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<AppDelegate> m_appDelegate;
    std::unique_ptr<TrayController> m_tray;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<SyncNotifications> m_notifications;
    std::unique_ptr<FileManagerActions> m_fileActions;
};
