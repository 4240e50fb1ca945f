#pragma once

#include <QMainWindow>

class AppStore;
class QAction;
class QSettings;
class RootView;

// The main window: "Nimbrel", 980 x 620, at least 900 x 560. Its content is RootView; it carries
// the main view's toolbar and the application menu ("О Nimbrel", "Настройки…", the tray panel
// where no tray exists, quit). Closing it hides it.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // store and settings are not owned and must outlive the window.
    MainWindow(AppStore *store, QSettings *settings, QWidget *parent = nullptr);
    ~MainWindow() override;

    RootView *rootView() const { return m_rootView; }
    // Shows or hides the menu entry that opens the tray panel (for desktops without a tray).
    void setPanelEntryVisible(bool visible);

Q_SIGNALS:
    void preferencesRequested();
    void panelRequested();

private:
    void buildMenu();
    void showAbout();

    RootView *m_rootView;
    QAction *m_panelAction = nullptr;
};
