#pragma once

#include <QToolBar>

class AppStore;
class QAction;
class QMenu;
class QToolButton;

// The main window's toolbar, in order: "Добавить публичную ссылку" (only in the shared-links
// section), "Новая папка", "Загрузить", "Очистить Корзину" (only in the trash), the "Режим"
// picker of the global sync mode, and "Настройки". Section-bound items are hidden, not disabled.
// "Очистить Корзину" only asks for the question; the window asks it and empties the trash.
class MainToolbar : public QToolBar
{
    Q_OBJECT
public:
    // store is not owned and must outlive the toolbar.
    explicit MainToolbar(AppStore *store, QWidget *parent = nullptr);
    ~MainToolbar() override;

    QAction *addLinkAction() const { return m_addLink; }
    QAction *newFolderAction() const { return m_newFolder; }
    QAction *uploadAction() const { return m_upload; }
    QAction *emptyTrashAction() const { return m_emptyTrash; }
    QAction *modeAction() const { return m_modeAction; }
    QToolButton *modePicker() const { return m_modePicker; }
    QMenu *modeMenu() const { return m_modeMenu; }
    QAction *preferencesAction() const { return m_preferences; }

Q_SIGNALS:
    void addLinkRequested();
    void newFolderRequested();
    // "Очистить Корзину": the window asks before anything is deleted.
    void emptyTrashRequested();
    void preferencesRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshSection();
    void refreshMode();
    void refreshIcons();

    AppStore *m_store;
    QAction *m_addLink;
    QAction *m_newFolder;
    QAction *m_upload;
    QAction *m_emptyTrash;
    QToolButton *m_modePicker;
    QMenu *m_modeMenu;
    QAction *m_modeAction;
    QAction *m_preferences;
};
