/*
 * Builds the page of transfer tasks, a stack of an empty notice and a list with a button that
 * clears finished entries. Requests go from the delegate's signals, the button and the context
 * menu to the store; this view changes no rows itself. Results come back through the model, whose
 * signals all lead to refresh(), which picks the page, enables the button and runs or stops the
 * spinner's timer. Showing and hiding the widget control that timer too.
 */
#include "tasksview.h"

#include "symbolview.h"
#include "taskitemdelegate.h"
#include "tasklistmodel.h"
#include "tonelabel.h"

#include "store/appstore.h"
#include "util/async.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using PanelStyle::TextStyle;
using PanelStyle::Tone;

// Members are initialised in the order the class declares them, so m_listPage has to be declared
// before m_clear and m_list, which take it as their parent.
TasksView::TasksView(AppStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_model(new TaskListModel(store, this))
    , m_delegate(new TaskItemDelegate(this))
    , m_stack(new QStackedLayout(this))
    , m_empty(new QWidget(this))
    , m_listPage(new QWidget(this))
    , m_clear(new QPushButton(tr("Очистить завершённые"), m_listPage))
    , m_list(new QListView(m_listPage))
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
    // Lets the view use one size for all rows; this holds because the delegate's size hint does
    // not depend on the index.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // A menu asked for away from any row falls back to the current one. If there is none, the
        // index stays invalid and menuFor() offers only the clearing.
        QModelIndex index = m_list->indexAt(pos);
        if (!index.isValid())
            index = m_list->currentIndex();
        QMenu *menu = menuFor(index);
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(pos));
    });

    m_clear->setObjectName(u"clearFinishedButton"_s);
    m_clear->setToolTip(tr("Убрать из истории завершённые передачи; идущие останутся"));
    connect(m_clear, &QPushButton::clicked, store, [store] { store->clearFinishedActivity(); });
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(10, 6, 10, 2);
    bar->addStretch(1);
    bar->addWidget(m_clear);
    auto *page = new QVBoxLayout(m_listPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addLayout(bar);
    page->addWidget(m_list, 1);

    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_listPage);

    m_spinner->setInterval(80);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        // The delegate cannot repaint, so the viewport is updated here. Twelve steps of 80 ms make
        // one turn in about a second.
        m_delegate->advanceSpinner();
        m_list->viewport()->update();
    });
    connect(m_delegate, &TaskItemDelegate::cancelRequested, store, &AppStore::cancelTransfer);
    connect(m_delegate, &TaskItemDelegate::retryRequested, store,
            [store](const QUuid &id) { launchDetached(store->retryTransfer(id), u"retry a transfer"_s); });
    connect(m_model, &QAbstractItemModel::modelReset, this, &TasksView::refresh);
    // Needed besides the row signals: a task that finishes keeps its row, but changes what can be
    // cleared and whether the spinner runs.
    connect(m_model, &QAbstractItemModel::dataChanged, this, &TasksView::refresh);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TasksView::refresh);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TasksView::refresh);
    // The model filled itself in its constructor, before these connections existed, so the first
    // state is read by hand.
    refresh();
}

TasksView::~TasksView() = default;

QMenu *TasksView::menuFor(const QModelIndex &index)
{
    auto *menu = new QMenu(this);
    // The actions keep the task's id and not the index, because rows can move or vanish while the
    // menu is open.
    const QUuid id = index.data(TaskListModel::IdRole).toUuid();
    AppStore *store = m_store;
    if (index.data(TaskListModel::CancellableRole).toBool())
        menu->addAction(tr("Отменить"), store, [store, id] { store->cancelTransfer(id); });
    if (index.data(TaskListModel::RetryableRole).toBool())
        menu->addAction(tr("Повторить"), store,
                        [store, id] { launchDetached(store->retryTransfer(id), u"retry a transfer"_s); });
    // The separator is added only below a task action, so the menu does not start with one.
    if (!menu->isEmpty())
        menu->addSeparator();
    QAction *clear = menu->addAction(m_clear->text(), store, [store] { store->clearFinishedActivity(); });
    clear->setEnabled(m_model->hasFinishedTask());
    return menu;
}

bool TasksView::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

void TasksView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Changes that came while the widget was hidden left the timer stopped, so a task still
    // running needs it started now.
    refresh();
}

void TasksView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_spinner->stop();
}

void TasksView::refresh()
{
    // An empty list shows the notice, and the clear button goes out of sight with the list page.
    m_stack->setCurrentWidget(m_model->rowCount() == 0 ? m_empty : m_listPage);
    m_clear->setEnabled(m_model->hasFinishedTask());
    // The indicator turns only while something is in flight and someone can see it.
    if (m_model->hasRunningTask() && isVisible())
        m_spinner->start();
    else
        m_spinner->stop();
}
