#pragma once

#include "api/networksettings.h"

#include <QWidget>

class AppStore;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class ToneLabel;

// The "Сеть" tab of the preferences: "Прокси" (as in the system, none, or a manual HTTP or
// SOCKS5 proxy with host, port and an optional user and password), an extra file of trusted
// certificates, and "Ограничение скорости" for uploads and downloads (off by default).
//
// The fields are edited freely; "Применить" hands them to the store, which checks them, saves
// them (the password in the credential store only) and uses them for every request of its
// client, user and sync transfers alike. A refused value leaves the store as it was and shows
// the store's reason under the button. The fields follow the store's settings when they change.
class NetworkPreferencesTab : public QWidget
{
    Q_OBJECT
public:
    // store is not owned and must outlive the tab.
    explicit NetworkPreferencesTab(AppStore *store, QWidget *parent = nullptr);

    // The settings the fields describe now (what "Применить" would hand over).
    NetworkSettings editedSettings() const;

    // Rates are shown in КБ/с of 1000 bytes, as every byte count of the program.
    static constexpr qint64 RateUnit = 1000;

private:
    void showSettings(const NetworkSettings &settings);
    void updateEnabled();
    void apply();
    void chooseCaFile();

    AppStore *m_store;
    QComboBox *m_mode;
    QComboBox *m_type;
    QLineEdit *m_host;
    QSpinBox *m_port;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QLineEdit *m_caFile;
    QPushButton *m_chooseCaFile;
    QCheckBox *m_limitUpload;
    QSpinBox *m_uploadRate;
    QCheckBox *m_limitDownload;
    QSpinBox *m_downloadRate;
    QPushButton *m_apply;
    ToneLabel *m_problem;
};
