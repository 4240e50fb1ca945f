#pragma once

#include <QPointer>
#include <QWidget>

class AppStore;
class ElidedLabel;
class QMessageBox;
class ToneLabel;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QStackedWidget;
class QTabWidget;
class QVBoxLayout;

// The content of the "Настройки" window (520 x 420) in five tabs: "Основные" (theme, the sync
// switch, the default mode, the sync folder), "Синхронизация" (the modes explained, the
// per-folder overrides sorted by path with their remove buttons, a sync button), "Аккаунт"
// (signed in or not), "Сеть" (proxy, extra certificates, rate limits: NetworkPreferencesTab) and
// "О программе".
//
// It owns only the "Appearance" setting: choosing a theme writes it at once and re-colours
// every window of the application. Everything else is read from and written to the store and
// its sync engine, and the view follows their changes.
class PreferencesView : public QWidget
{
    Q_OBJECT
public:
    // store is not owned and must outlive the view.
    explicit PreferencesView(AppStore *store, QWidget *parent = nullptr);
    ~PreferencesView() override;

    QTabWidget *tabs() const { return m_tabs; }

    // A folder picked in the folder panel: refused with its reason under the folder row (the
    // root, the home folder, a system folder…); a folder that already holds files is taken only
    // once the person confirms it (folderQuestion()); any other is taken at once.
    void takeChosenFolder(const QString &folder);
    // The open question about a folder that already holds files, or null.
    QMessageBox *folderQuestion() const;

    // The text of the button that opens the sync folder in the file manager on this platform.
    static QString revealButtonText();
    // The about tab's description of the program on this platform.
    static QString aboutText();

private:
    QWidget *buildGeneralTab();
    QWidget *buildSyncTab();
    QWidget *buildAccountTab();
    QWidget *buildAboutTab();

    void refreshAppearance();
    void refreshSyncEnabled();
    void refreshPolicy();
    void refreshFolder();
    void refreshAccount();

    void chooseAppearance(int index);
    void chooseFolder();
    void applyFolder(const QString &folder);
    void showFolderProblem(const QString &text);
    void revealFolder();
    void addAccount();

    AppStore *m_store;
    QTabWidget *m_tabs;
    QComboBox *m_themePicker = nullptr;
    QCheckBox *m_syncToggle = nullptr;
    QComboBox *m_defaultModePicker = nullptr;
    ElidedLabel *m_folderLabel = nullptr;
    ToneLabel *m_folderProblem = nullptr;
    QPointer<QMessageBox> m_folderQuestion;
    QWidget *m_overrides = nullptr;
    QVBoxLayout *m_overridesLayout = nullptr;
    QStackedWidget *m_accountPages = nullptr;
    QWidget *m_signedInPage = nullptr;
    // "Аккаунт": the account's name, its row shown only when the service gave one.
    ToneLabel *m_accountName = nullptr;
    QFormLayout *m_accountRows = nullptr;
    int m_accountNameRow = -1;
    QWidget *m_signedOutPage = nullptr;
};
