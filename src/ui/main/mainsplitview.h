#pragma once

#include "api/records.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AppStore;
class FileBrowser;
class LoginView;
class MainToolbar;
class PathBar;
class QDialog;
class QLabel;
class QMessageBox;
class QProgressBar;
class QToolButton;
class QSplitter;
class QStackedWidget;
class ShareSheetView;
class SidebarView;
class TasksView;
class TextAlert;

// The whole content of the main window: the sidebar of sections with the disk usage, and the
// detail area (path bar and file browser, or the task list in the tasks section) with the
// status bar underneath while the store has a status or an error message: the latest of the two,
// an error in the error style (a failed action leaves its text on screen until the next report);
// while an upload or download the user started runs, that transfer with its progress. It also owns the toolbar (the
// window adds it), the three text alerts ("Новая папка", "Публичная ссылка", "Переименовать")
// and presents the share and sign-in sheets while the store's flags ask for them.
//
// The alerts keep their texts here between showings; everything else lives in the store.
class MainSplitView : public QWidget
{
    Q_OBJECT
public:
    // store is not owned and must outlive the view.
    explicit MainSplitView(AppStore *store, QWidget *parent = nullptr);
    ~MainSplitView() override;

    MainToolbar *toolBar() const { return m_toolbar; }
    SidebarView *sidebar() const { return m_sidebar; }
    PathBar *pathBar() const { return m_pathBar; }
    FileBrowser *browser() const { return m_browser; }
    TasksView *tasksView() const { return m_tasksView; }
    QWidget *statusBar() const { return m_statusBar; }
    QLabel *statusText() const { return m_statusText; }
    // True while the status bar shows the store's error message (in the error style) rather
    // than its status message.
    bool statusShowsError() const { return m_statusShowsError; }
    // While a transfer the user started runs, the status bar shows it (before any error or
    // status), with its progress and a cancel button.
    bool statusShowsTransfer() const { return m_statusShowsTransfer; }
    // While the service cannot be reached (and no transfer runs), the status bar says so:
    // offlineText() of the network's reason, over any older status or error.
    bool statusShowsOffline() const { return m_statusShowsOffline; }
    bool statusShowsSync() const { return m_statusShowsSync; }
    static QString offlineText(const QString &reason);
    QProgressBar *statusProgress() const { return m_statusProgress; }
    QToolButton *statusCancel() const { return m_statusCancel; }
    // The question "Очистить Корзину?" while it is open.
    QMessageBox *emptyTrashQuestion() const;
    // The alert or sheet currently open, if any.
    TextAlert *openAlert() const;
    // The sign-in sheet and the screen in it.
    QDialog *loginSheet() const;
    LoginView *loginView() const;
    ShareSheetView *shareSheet() const;

    // Dialog state (read by tests and by the alerts).
    bool showNewFolderAlert() const { return m_showNewFolderAlert; }
    QString newFolderName() const { return m_newFolderName; }
    bool showAddLinkAlert() const { return m_showAddLinkAlert; }
    QString newLinkText() const { return m_newLinkText; }
    const std::optional<DiskResource> &renameItem() const { return m_renameItem; }
    QString renameText() const { return m_renameText; }

public Q_SLOTS:
    void setShowNewFolderAlert(bool show);
    void setShowAddLinkAlert(bool show);
    // Opens the rename alert for item, pre-filled with its displayed name.
    void beginRename(const DiskResource &item);
    // Closing the rename alert clears the item; asking to show it without an item is ignored.
    void setShowRenameAlert(bool show);
    // Asks whether to delete the trash's contents for good, naming their count; "Очистить"
    // empties it, "Отмена" (Escape) does nothing.
    void askToEmptyTrash();

Q_SIGNALS:
    // "Настройки" in the toolbar: the application should show its preferences window.
    void preferencesRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Delete (to the trash), F2 (rename), Backspace and Alt+Left (back), Ctrl+F (search), F5
    // (refresh), Ctrl+A (select every row); Return opens (the table's own).
    void installShortcuts();
    bool browserShown() const;
    void refreshDetail();
    void refreshStatus();
    void refreshLoginSheet();
    void refreshShareSheet();
    void refreshStatusIcon();
    void onErrorMessageChanged(const std::optional<QString> &message);
    void onStatusMessageChanged(const std::optional<QString> &message);
    void onSyncStatusChanged();
    TextAlert *presentAlert(TextAlert *alert);

    AppStore *m_store;
    MainToolbar *m_toolbar;
    QSplitter *m_splitter;
    SidebarView *m_sidebar;
    QStackedWidget *m_detailStack;
    QWidget *m_browserPage;
    PathBar *m_pathBar;
    FileBrowser *m_browser;
    TasksView *m_tasksView;
    QWidget *m_statusDivider;
    QWidget *m_statusBar;
    QLabel *m_statusIcon;
    QLabel *m_statusText;
    // The latest report was an error (shown until a status or the error's clearing follows).
    bool m_statusShowsError = false;
    bool m_statusShowsTransfer = false;
    bool m_statusShowsOffline = false;
    // The sync asks for attention (a failed run, files that came back) and nothing newer was said.
    bool m_statusShowsSync = false;
    QString m_syncNotice; // the sync text last put in the status bar
    QProgressBar *m_statusProgress;
    QToolButton *m_statusCancel;

    bool m_showNewFolderAlert = false;
    QString m_newFolderName;
    bool m_showAddLinkAlert = false;
    QString m_newLinkText;
    std::optional<DiskResource> m_renameItem;
    QString m_renameText;

    QPointer<TextAlert> m_alert;
    QPointer<QDialog> m_loginSheet;
    QPointer<ShareSheetView> m_shareSheet;
    QPointer<QMessageBox> m_emptyTrashQuestion;
};
