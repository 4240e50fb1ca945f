#pragma once

#include <QWidget>

class AppStore;
class QListView;
class QMenu;
class QModelIndex;
class QPushButton;
class QStackedLayout;
class QTimer;
class TaskItemDelegate;
class TaskListModel;

// The history of transfers (the store's ActivityHistory: sync runs and the user's uploads and
// downloads, newest first, kept across restarts), or the empty state "Нет активных задач". It
// follows the history and refreshes when a row changes. A task in flight shows its progress
// or a spinning indicator and a cancel, a finished one a green check mark (a red cross when it
// failed, with a retry where one is possible). "Очистить завершённые" above the list removes
// the finished rows.
class TasksView : public QWidget
{
    Q_OBJECT
public:
    // store is not owned and must outlive the view.
    explicit TasksView(AppStore *store, QWidget *parent = nullptr);
    ~TasksView() override;

    TaskListModel *model() const { return m_model; }
    QListView *listView() const { return m_list; }
    QPushButton *clearButton() const { return m_clear; }
    // True while the empty state is shown instead of the list.
    bool showsEmptyState() const;
    // The menu of a row (the list's context menu, also from the keyboard): "Отменить" for a
    // running user transfer, "Повторить" for a failed one that can be tried again, and
    // "Очистить завершённые". The caller owns it.
    QMenu *menuFor(const QModelIndex &index);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();

    AppStore *m_store;
    TaskListModel *m_model;
    TaskItemDelegate *m_delegate;
    QStackedLayout *m_stack;
    QWidget *m_empty;
    QWidget *m_listPage;
    QPushButton *m_clear;
    QListView *m_list;
    QTimer *m_spinner;
};
