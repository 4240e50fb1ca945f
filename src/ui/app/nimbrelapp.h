#pragma once

#include <memory>

class AppDelegate;
class AppStore;
class DesktopServices;
class QApplication;
class QSettings;
class TokenStore;
class TrayController;

// The application: creates the Qt application, the settings, the credential store, the desktop
// services and the one AppStore shared by every window, then the delegate and the tray.
// main() only creates it and calls run().
//
// The application keeps running when its last window closes while a tray icon exists (the
// tray panel can bring the window back); without a tray, closing the last window quits.
//
// Development aid: when NIMBREL_TOKEN is set and no token is stored, the application signs in
// with it through the store, so scripts/run.sh opens it signed in to the local stand-in server.
class NimbrelApp
{
public:
    NimbrelApp(int &argc, char **argv);
    ~NimbrelApp();
    NimbrelApp(const NimbrelApp &) = delete;
    NimbrelApp &operator=(const NimbrelApp &) = delete;

    // Finishes launching and runs the event loop; returns the exit code.
    int run();

    AppStore *store() const { return m_store; }
    AppDelegate *appDelegate() const { return m_appDelegate.get(); }

private:
    void updateQuitOnLastWindowClosed();

    std::unique_ptr<QApplication> m_application;
    std::unique_ptr<QSettings> m_settings;
    AppStore *m_store = nullptr;
    std::unique_ptr<AppDelegate> m_appDelegate;
    std::unique_ptr<TrayController> m_tray;
};
