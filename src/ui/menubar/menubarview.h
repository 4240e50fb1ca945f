#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppStore;
class MenuBarButton;
class QCheckBox;
class QComboBox;
class QMenu;
class QProgressBar;
class QPushButton;
class StatusDot;
class ToneLabel;

// The content of the tray panel, one column 320 wide: header (account), status (sync state,
// the store's error message while there is one, disk usage, the global mode), five action rows, the sync section (whole-disk mode and the
// switch) and a footer (account button, quit). It reads the store and its engine and refreshes
// when they change; its only own state is showLogin, which presents the sign-in sheet over the
// panel's window while the panel is shown.
class MenuBarView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int panelWidth = 320;

    // store is not owned and must outlive the view.
    explicit MenuBarView(AppStore *store, QWidget *parent = nullptr);
    ~MenuBarView() override;

    bool showLogin() const { return m_showLogin; }
    // The sign-in sheet while it is presented.
    QDialog *loginSheet() const { return m_loginSheet; }

    // The used share of the disk for the usage bar: 0 when the total is absent or below 1, an
    // absent used space counting as 0.
    static double usedFraction(std::optional<qint64> used, std::optional<qint64> total);
    // Which files came back: "a.txt, b.txt, c.txt и ещё 2. Удаления отсюда не переносятся…".
    static QString returnedFilesText(const QStringList &names);

Q_SIGNALS:
    // "Открыть Nimbrel": the application should bring its main window to the front.
    void showMainWindowRequested();
    // "Настройки": the application should show its preferences window.
    void showPreferencesRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildStatus();
    QWidget *buildActions();
    QWidget *buildSync();
    QWidget *buildFooter();

    void refreshAccount();
    void refreshState();
    void refreshUsage();
    void refreshError();
    void refreshPolicy();
    void refreshSyncEnabled();
    void refreshReturned();

    void setShowLogin(bool show);
    void updateLoginSheet();

    void openMainWindow();
    void syncNow();
    void uploadFiles();
    void showSyncFolder();
    void openPreferences();
    void accountAction();

    AppStore *m_store;
    bool m_showLogin = false;
    // "Добавить аккаунт" opened the browser: the sheet shows the address too.
    bool m_offerAddress = false;
    QPointer<QDialog> m_loginSheet;

    ToneLabel *m_accountLabel = nullptr;
    StatusDot *m_statusDot = nullptr;
    ToneLabel *m_statusLabel = nullptr;
    ToneLabel *m_errorLabel = nullptr;
    ToneLabel *m_usageLabel = nullptr;
    // Files deleted here that came back from the cloud, and the two answers to them.
    ToneLabel *m_returnedLabel = nullptr;
    MenuBarButton *m_carryOverButton = nullptr;
    MenuBarButton *m_keepReturnedButton = nullptr;
    QProgressBar *m_usageBar = nullptr;
    QComboBox *m_modeCombo = nullptr;
    QComboBox *m_rootModeCombo = nullptr;
    QCheckBox *m_syncToggle = nullptr;
    QPushButton *m_accountButton = nullptr;
    QPushButton *m_quitButton = nullptr;
    // "Приостановить синхронизацию" (with its menu of lengths) or, while paused, "Возобновить".
    MenuBarButton *m_pauseButton = nullptr;
    MenuBarButton *m_resumeButton = nullptr;
    QMenu *m_pauseMenu = nullptr;
};
