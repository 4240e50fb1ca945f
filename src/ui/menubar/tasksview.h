#pragma once

#include <QWidget>

class AppStore;
class QListView;
class QStackedLayout;
class QTimer;
class TaskItemDelegate;
class TaskListModel;

// The list of the sync engine's recent transfers, newest first, or the empty state "Нет
// активных задач". Read-only: it follows the engine's task list and refreshes when the list or
// one of its tasks changes. A task in flight shows a spinning indicator, a finished one a green
// check mark (a red cross when it failed).
class TasksView : public QWidget
{
    Q_OBJECT
public:
    // store is not owned and must outlive the view.
    explicit TasksView(AppStore *store, QWidget *parent = nullptr);
    ~TasksView() override;

    TaskListModel *model() const { return m_model; }
    QListView *listView() const { return m_list; }
    // True while the empty state is shown instead of the list.
    bool showsEmptyState() const;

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
    QListView *m_list;
    QTimer *m_spinner;
};
