#pragma once

#include <QWidget>

class AppStore;

// The content of the tray panel: account, sync state, disk usage, quick actions, the sync
// switch, the whole-disk mode and a footer. Fixed 320 wide. It reads the store and its engine;
// its only own state is whether the sign-in sheet is shown.
class MenuBarView : public QWidget
{
    Q_OBJECT
public:
    // store is not owned and must outlive the view.
    explicit MenuBarView(AppStore *store, QWidget *parent = nullptr);
    ~MenuBarView() override;

Q_SIGNALS:
    // "Открыть Nimbrel": the application should bring its main window to the front.
    void showMainWindowRequested();
    // "Настройки": the application should show its preferences window.
    void showPreferencesRequested();

private:
    AppStore *m_store;
};
