#include "tasksview.h"

#include "symbolview.h"
#include "taskitemdelegate.h"
#include "tasklistmodel.h"
#include "tonelabel.h"

#include "store/appstore.h"
#include "sync/syncengine.h"

#include <QCoreApplication>
#include <QListView>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using PanelStyle::TextStyle;
using PanelStyle::Tone;

TasksView::TasksView(AppStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_model(new TaskListModel(store, this))
    , m_delegate(new TaskItemDelegate(this))
    , m_stack(new QStackedLayout(this))
    , m_empty(new QWidget(this))
    , m_list(new QListView(this))
    , m_spinner(new QTimer(this))
{
    setObjectName(u"tasksView"_s);

    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(10);
    emptyColumn->addStretch(1);
    auto *symbol = new SymbolView(u"arrow.triangle.2.circlepath"_s, Tone::Tertiary, 36, m_empty);
    emptyColumn->addWidget(symbol, 0, Qt::AlignHCenter);
    auto *emptyText = new ToneLabel(QCoreApplication::translate("TasksView", "Нет активных задач"), Tone::Secondary, TextStyle::Body, m_empty);
    emptyText->setObjectName(u"emptyStateLabel"_s);
    emptyColumn->addWidget(emptyText, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);

    m_list->setObjectName(u"tasksList"_s);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);

    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_list);

    m_spinner->setInterval(80);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        m_delegate->advanceSpinner();
        m_list->viewport()->update();
    });
    connect(m_delegate, &TaskItemDelegate::cancelRequested, store, &AppStore::cancelTransfer);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TasksView::refresh);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &TasksView::refresh);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TasksView::refresh);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TasksView::refresh);
    refresh();
}

TasksView::~TasksView() = default;

bool TasksView::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

void TasksView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void TasksView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_spinner->stop();
}

void TasksView::refresh()
{
    m_stack->setCurrentWidget(m_model->rowCount() == 0 ? m_empty : static_cast<QWidget *>(m_list));
    // The indicator turns only while something is in flight and someone can see it.
    if (m_model->hasRunningTask() && isVisible())
        m_spinner->start();
    else
        m_spinner->stop();
}
