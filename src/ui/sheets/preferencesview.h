#pragma once

#include <QWidget>

class AppStore;

// The content of the "Настройки" window (520 x 420): general settings, sync modes with the
// per-folder overrides, the account and the about tab. It owns only the "Appearance" setting;
// everything else is read from and written to the store and its sync engine.
class PreferencesView : public QWidget
{
    Q_OBJECT
public:
    // store is not owned and must outlive the view.
    explicit PreferencesView(AppStore *store, QWidget *parent = nullptr);
    ~PreferencesView() override;

private:
    AppStore *m_store;
};
