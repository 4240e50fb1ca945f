#pragma once

#include <memory>

class AppDelegate;
class AppStore;
class QApplication;
class QSettings;
class QtDesktopServices;
class TokenStore;
class TrayController;

// The application: creates the Qt application, the settings, the credential store, the desktop
// services and the one AppStore shared by every window, then the delegate and the tray.
// main() only creates it and calls run().
//
// The application keeps running when its last window closes while a tray icon exists (the
// tray panel can bring the window back); without a tray, closing the last window quits.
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

    std::unique_ptr<QApplication> m_application;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<TokenStore> m_tokenStore;
    std::unique_ptr<QtDesktopServices> m_desktopServices;
    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<AppDelegate> m_appDelegate;
    std::unique_ptr<TrayController> m_tray;
};
