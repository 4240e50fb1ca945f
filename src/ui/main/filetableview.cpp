/*
 * Sets up the look and input of the file table and turns clicks and keys into requests by row
 * number. It opens nothing and builds no menu itself: openRequested and contextMenuRequested leave
 * that to whoever is connected.
 */
#include "filetableview.h"

#include "filetablemodel.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>

using namespace Qt::StringLiterals;

FileTableView::FileTableView(QWidget *parent) : QTableView(parent)
{
    setObjectName(u"fileTable"_s);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // No click or key starts editing in a cell; a new name is typed in a separate alert.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    // Drops are handled by the browser around the table (also while it shows a placeholder).
    setAcceptDrops(false);
    // The viewport is a widget with a flag of its own. With both off, a drag over the rows passes
    // to the parent that accepts it.
    viewport()->setAcceptDrops(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);

    // Fixed row heights: no per-row measuring, so 100,000 rows cost nothing until painted.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(28);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            Q_EMIT openRequested(index.row());
    });
}

FileTableView::~FileTableView() = default;

void FileTableView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    // The base call hands the same selection model to the headers as well, so the header's own one
    // has to be set after it.
    QTableView::setSelectionModel(selectionModel);
    // A selection model belongs to one item model, so a change of model needs a new one.
    if (!m_headerSelection || m_headerSelection->model() != model()) {
        delete m_headerSelection;
        m_headerSelection = new QItemSelectionModel(model(), this);
    }
    horizontalHeader()->setSelectionModel(m_headerSelection);
}

void FileTableView::keyPressEvent(QKeyEvent *event)
{
    // The current row is opened, even when several are selected. The key is consumed here, so the
    // base class does not act on it too.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT openRequested(currentIndex().row());
        return;
    }
    QTableView::keyPressEvent(event);
}

void FileTableView::contextMenuEvent(QContextMenuEvent *event)
{
    // Delivered through the viewport: the position is in viewport coordinates.
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    Q_EMIT contextMenuRequested(index.row(), event->globalPos());
}
