#include "tasksview.h"

TasksView::TasksView(AppStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
}

TasksView::~TasksView() = default;
