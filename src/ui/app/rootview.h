#pragma once

#include <QWidget>

class AppStore;
class MainSplitView;
class QSettings;

// The content of the main window: the main split view, with the "Appearance" scheme applied.
// Each time it is shown it applies the stored scheme and queues the store's bootstrap() (only
// the first call does any work). After the first sign-in on this computer it offers the sync
// set-up step (SyncSetupDialog).
class RootView : public QWidget
{
    Q_OBJECT
public:
    // store and settings are not owned and must outlive the view.
    RootView(AppStore *store, QSettings *settings, QWidget *parent = nullptr);
    ~RootView() override;

    MainSplitView *splitView() const { return m_splitView; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    AppStore *m_store;
    QSettings *m_settings;
    MainSplitView *m_splitView = nullptr;
};
