#pragma once

#include <QWidget>

class AppStore;

// The list of the sync engine's recent transfers, newest first, or an empty state. Read-only:
// it follows the engine's task list and refreshes when the list or one of its tasks changes.
class TasksView : public QWidget
{
    Q_OBJECT
public:
    // store is not owned and must outlive the view.
    explicit TasksView(AppStore *store, QWidget *parent = nullptr);
    ~TasksView() override;

private:
    AppStore *m_store;
};
