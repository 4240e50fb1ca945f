/*
 * Shows the store's current section as a table, a spinner or an empty page, and sends what the
 * user does back to the store. Changes of section, rows or path lead to reload(), which fills the
 * model and ends in refreshPage(), which picks the page from the row count, the loading flag and
 * the state of the listing. That state lives in m_listedPath and m_listingFailed, kept up to date
 * by the path, items and loading handlers. The selection travels both ways between table and
 * store, with m_syncingSelection stopping the echo. A header click goes through setOrder(), which
 * saves the order and reloads.
 */
#include "filebrowser.h"

#include "app/busyindicator.h"
#include "app/captionlabel.h"
#include "app/palettecolors.h"
#include "app/symbolicons.h"
#include "filetablemodel.h"
#include "filetableview.h"
#include "nameitemdelegate.h"
#include "resourcecontextmenu.h"
#include "sectiontexts.h"
#include "store/appstore.h"
#include "sync/syncengine.h"
#include "util/async.h"

#include <QCoreApplication>
#include <QBitArray>
#include <QDragEnterEvent>
#include <QSettings>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

FileBrowser::FileBrowser(AppStore *store, std::function<void(const DiskResource &)> onRename,
                         QWidget *parent)
    : QWidget(parent), m_store(store), m_onRename(std::move(onRename)),
      m_stack(new QStackedWidget(this)), m_model(new FileTableModel(this)),
      m_table(new FileTableView(m_stack))
{
    setObjectName(u"fileBrowser"_s);
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    // setModel() creates the selection model used by the connection further down, so it has to
    // come first; setting another model later would leave that connection on the old one.
    m_table->setModel(m_model);
    m_table->setItemDelegateForColumn(FileTableModel::NameColumn, new NameItemDelegate(m_table));
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionResizeMode(FileTableModel::NameColumn, QHeaderView::Stretch);
    const std::pair<int, int> fixedColumns[] = {{FileTableModel::SizeColumn, 100},
                                                {FileTableModel::ModifiedColumn, 140},
                                                {FileTableModel::SyncColumn, 170}};
    for (const auto &[column, width] : fixedColumns) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, width);
    }
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // The saved order is put on the header before its signal is connected, so that loading it is
    // not taken for a click.
    m_order = ListingOrder::load(store->settings());
    showOrder();
    connect(header, &QHeaderView::sortIndicatorChanged, this, &FileBrowser::onSortIndicatorChanged);
    m_stack->addWidget(m_table);

    m_loadingPage = new QWidget(m_stack);
    auto *loadingLayout = new QVBoxLayout(m_loadingPage);
    loadingLayout->addStretch();
    m_spinner = new BusyIndicator(28, m_loadingPage);
    loadingLayout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    loadingLayout->addSpacing(8);
    loadingLayout->addWidget(new CaptionLabel(QCoreApplication::translate("FileBrowser", "Загрузка…"), CaptionLabel::Tone::Secondary, 1.0,
                                              m_loadingPage),
                             0, Qt::AlignHCenter);
    loadingLayout->addStretch();
    m_stack->addWidget(m_loadingPage);

    m_emptyPage = new QWidget(m_stack);
    m_emptyPage->setObjectName(u"emptyState"_s);
    auto *emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->setSpacing(12);
    emptyLayout->addStretch();
    m_emptyIcon = new QLabel(m_emptyPage);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyMessage = new CaptionLabel(QString(), CaptionLabel::Tone::Secondary, 1.0, m_emptyPage);
    m_emptyMessage->setObjectName(u"emptyMessage"_s);
    m_emptyMessage->setTextFormat(Qt::PlainText);
    m_emptyMessage->setAlignment(Qt::AlignCenter);
    m_emptyMessage->setWordWrap(true);
    emptyLayout->addWidget(m_emptyIcon);
    emptyLayout->addWidget(m_emptyMessage);
    emptyLayout->addStretch();
    m_stack->addWidget(m_emptyPage);

    connect(m_table, &FileTableView::openRequested, this, &FileBrowser::openRow);
    connect(m_table, &FileTableView::contextMenuRequested, this, &FileBrowser::showContextMenu);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FileBrowser::writeSelection);
    // A reset empties the table's selection without selectionChanged, so the store still holds the
    // old one and showSelection() can put it back on the new rows.
    connect(m_model, &QAbstractItemModel::modelReset, this, &FileBrowser::showSelection);

    connect(store, &AppStore::sidebarSelectionChanged, this, &FileBrowser::reload);
    connect(store, &AppStore::filteredItemsChanged, this, &FileBrowser::reload);
    connect(store, &AppStore::trashItemsChanged, this, &FileBrowser::reload);
    connect(store, &AppStore::recentItemsChanged, this, &FileBrowser::reload);
    connect(store, &AppStore::favoriteItemsChanged, this, &FileBrowser::reload);
    connect(store, &AppStore::publicItemsChanged, this, &FileBrowser::reload);
    connect(store, &AppStore::isLoadingChanged, this, &FileBrowser::onLoadingChanged);
    connect(store, &AppStore::currentPathChanged, this, &FileBrowser::onCurrentPathChanged);
    connect(store, &AppStore::itemsChanged, this, &FileBrowser::onItemsChanged);
    connect(store, &AppStore::listingErrorChanged, this, &FileBrowser::refreshPage);
    connect(store, &AppStore::favoritePathsChanged, this, &FileBrowser::refreshFavorites);
    connect(store, &AppStore::failedPublicLinksChanged, this, &FileBrowser::reload);
    connect(store, &AppStore::selectionChanged, this, &FileBrowser::showSelection);
    connect(store->syncEngine(), &SyncEngine::policyChanged, this, &FileBrowser::refreshPolicy);
    // Where each row stands with the sync folder: asked again, for the visible rows, a moment
    // after transfers, runs, failures or the folder change (a burst of progress is one ask).
    m_model->setItemStates(store->syncEngine());
    m_statesTimer = new QTimer(this);
    m_statesTimer->setSingleShot(true);
    m_statesTimer->setInterval(150);
    connect(m_statesTimer, &QTimer::timeout, m_model, &FileTableModel::invalidateItemStates);
    // A running timer is left alone, not restarted: signals at 0, 60 and 140 ms lead to one
    // refresh at about 150 ms, and a steady stream cannot put the refresh off for ever.
    auto refreshStates = [this] {
        if (!m_statesTimer->isActive())
            m_statesTimer->start();
    };
    connect(store->syncEngine(), &SyncEngine::tasksChanged, this, refreshStates);
    connect(store->syncEngine(), &SyncEngine::runFinished, this, refreshStates);
    connect(store->syncEngine(), &SyncEngine::itemStatesChanged, this, refreshStates);
    connect(store->syncEngine(), &SyncEngine::policyChanged, this, refreshStates);
    connect(store->syncEngine(), &SyncEngine::ignoreRulesChanged, this, refreshStates);
    connect(store->syncEngine(), &SyncEngine::syncFolderPathChanged, this, refreshStates);
    // The rows the store holds at this point count as those of its current path; with m_listedPath
    // left empty the first reload() could take them for stale and show the spinner.
    m_listedPath = store->currentPath();
    refreshPolicy();
    refreshFavorites();
    reload();
}

FileBrowser::~FileBrowser() = default;

FileBrowser::Page FileBrowser::page() const
{
    if (m_stack->currentWidget() == m_loadingPage)
        return Page::Loading;
    if (m_stack->currentWidget() == m_emptyPage)
        return Page::Empty;
    return Page::Table;
}

// Marks, the hidden column and failures are set before the rows, so a reset finds them ready;
// refreshPage() comes last because it goes by the new row count.
void FileBrowser::reload()
{
    const SidebarItem section = m_store->sidebarSelection();
    m_model->setFavoriteMarksShown(section != SidebarItem::files);
    // A sync mode means nothing for the trash and for other users' links.
    m_table->setColumnHidden(FileTableModel::SyncColumn,
                             section == SidebarItem::trash || section == SidebarItem::files);
    QHash<QString, QString> failed;
    if (section == SidebarItem::files) {
        for (const DiskResource &item : m_store->publicItems()) {
            if (const std::optional<QString> error = m_store->publicLinkError(item.path))
                failed.insert(item.path, *error);
        }
    }
    m_model->setFailedRows(std::move(failed));
    const bool folderListing = section == SidebarItem::disk || section == SidebarItem::screenshots
        || section == SidebarItem::tasks; // the sections that show filteredItems
    if (listingIsStale()) {
        m_model->setItems({});
    } else if (folderListing && (!m_store->searchText().isEmpty() || m_order.key != ListingOrder::Key::none)) {
        // A search or a chosen order shows the folder's rows by position: nothing is copied,
        // and the order was made with the listing.
        m_model->setRows(m_store->items(), m_store->filteredIndices(m_order));
    } else {
        m_model->setItems(ListingOrder::sorted(SectionTexts::visibleItems(m_store), m_order));
    }
    refreshPage();
}

// Compares the path the rows were listed for with the store's current one. Only the disk and
// screenshots sections can be stale; signed out, the answer is false whatever the paths, so
// refreshPage() does not wait for a listing.
bool FileBrowser::listingIsStale() const
{
    const SidebarItem section = m_store->sidebarSelection();
    if (section != SidebarItem::disk && section != SidebarItem::screenshots)
        return false;
    return m_store->isSignedIn() && m_listedPath != m_store->currentPath();
}

// m_listedPath keeps the old folder here, and that difference marks the rows as stale: after a
// move from "/a" to "/b" it stays "/a" until onItemsChanged() or a load that ends without an
// error. An earlier failure is forgotten, so the new folder gets its spinner.
void FileBrowser::onCurrentPathChanged()
{
    m_listingFailed = false;
    reload();
}

void FileBrowser::onItemsChanged()
{
    m_listedPath = m_store->currentPath();
    m_listingFailed = false;
    // filteredItemsChanged follows and reloads.
}

void FileBrowser::onLoadingChanged(bool loading)
{
    if (!loading && listingIsStale()) {
        // The load ended without new rows: an unchanged listing (the store then has no error)
        // or a failure, reported in the status bar.
        if (m_store->errorMessage())
            m_listingFailed = true;
        else
            m_listedPath = m_store->currentPath();
        // The rows were emptied while the listing was stale. Without an error the path now matches
        // and the store's rows come back; after a failure it still differs, so they stay away and
        // m_listingFailed ends the spinner.
        reload();
        return;
    }
    refreshPage();
}

// Rows come before everything else, so loading a listed folder again does not put the spinner over
// them. Without rows, a running load or a stale listing that has not failed gives the spinner, and
// the rest gives the empty page.
void FileBrowser::refreshPage()
{
    if (m_model->rowCount() > 0) {
        showPage(m_table);
        return;
    }
    if (m_store->isLoading() || (listingIsStale() && !m_listingFailed)) {
        showPage(m_loadingPage);
        return;
    }
    const SidebarItem section = m_store->sidebarSelection();
    SectionTexts::Label empty = SectionTexts::emptyState(section);
    const bool folderListing = section == SidebarItem::disk || section == SidebarItem::screenshots;
    if (folderListing && m_store->listingError()) {
        // The folder could not be listed (or is gone): that, not "empty".
        empty = {*m_store->listingError(), u"exclamationmark.triangle.fill"_s};
    } else if (m_listingFailed) {
        empty.text = m_store->errorMessage().value_or(empty.text);
    } else if (folderListing && !m_store->searchText().isEmpty() && !m_store->items().isEmpty()) {
        // Said only when the folder has items that the search left out; a folder with no items
        // keeps its usual empty text.
        empty = SectionTexts::noMatches(m_store->searchText());
    }
    m_emptyMessage->setText(empty.text);
    m_emptySymbol = empty.symbol;
    refreshEmptyIcon();
    showPage(m_emptyPage);
}

// The order around the switch matters: the focus is read first, the browser takes it while the
// table is still on show, and the table gets it back only once it is the current page.
void FileBrowser::showPage(QWidget *page)
{
    if (m_stack->currentWidget() == page)
        return;
    // Keyboard work goes on across a folder change: while the table is away the browser holds
    // the focus, and the table takes it back with the new rows.
    const bool hadFocus = m_stack->currentWidget() == m_table ? m_table->hasFocus() : hasFocus();
    if (hadFocus && page != m_table)
        setFocus(Qt::OtherFocusReason);
    m_stack->setCurrentWidget(page);
    if (hadFocus && page == m_table)
        m_table->setFocus(Qt::OtherFocusReason);
}

void FileBrowser::refreshEmptyIcon()
{
    // The symbol is empty until refreshPage() first needs the empty page, and a palette change can
    // come before that.
    if (m_emptySymbol.isEmpty())
        return;
    const QIcon icon = SymbolIcons::tinted(m_emptySymbol, PaletteColors::tertiary(palette()));
    m_emptyIcon->setPixmap(icon.pixmap(QSize(44, 44), devicePixelRatioF()));
}

void FileBrowser::refreshFavorites()
{
    m_model->setFavoritePaths(m_store->favoritePaths());
}

void FileBrowser::refreshPolicy()
{
    m_model->setPolicy(m_store->syncEngine()->policy());
}

// Carries the table's selection to the store in one of two forms: positions in the listing when
// the model shares the store's list, else a set of paths. The flag is up while showSelection()
// itself changes the table, and nothing is written back then.
void FileBrowser::writeSelection()
{
    if (m_syncingSelection)
        return;
    // Read from the selection's row ranges: one range for a whole table selected at once,
    // where asking for the selected rows would build an index per row first.
    const QItemSelection ranges = m_table->selectionModel()->selection();
    ResourceSelection selection;
    if (m_model->items().isSharedWith(m_store->items())) {
        // The rows of the folder's listing: kept as positions in it, a bit per row.
        QBitArray positions(m_model->items().size());
        for (const QItemSelectionRange &range : ranges) {
            for (int row = range.top(); row <= range.bottom(); ++row)
                positions.setBit(m_model->positionAt(row));
        }
        selection = ResourceSelection(m_model->items(), std::move(positions));
    } else {
        qsizetype count = 0;
        for (const QItemSelectionRange &range : ranges)
            count += range.height();
        QSet<QString> paths;
        paths.reserve(count);
        for (const QItemSelectionRange &range : ranges) {
            for (int row = range.top(); row <= range.bottom(); ++row) {
                if (const DiskResource *resource = m_model->resourceAt(row))
                    paths.insert(resource->path);
            }
        }
        selection = ResourceSelection(std::move(paths));
    }
    // The store may announce the change while the call runs, which would bring showSelection() in
    // to rebuild the selection the user is making.
    m_syncingSelection = true;
    m_store->setResourceSelection(std::move(selection));
    m_syncingSelection = false;
}

void FileBrowser::showSelection()
{
    if (m_syncingSelection)
        return;
    const ResourceSelection &wanted = m_store->resourceSelection();
    QItemSelection selection;
    if (!wanted.isEmpty()) {
        // By position where the selection was made on these very rows' listing (no path is
        // looked up), else by path.
        const QBitArray *positions = wanted.positionsIn(m_model->items());
        const QSet<QString> *paths = positions ? nullptr : &wanted.paths();
        const auto selected = [&](int row) {
            return positions ? positions->testBit(m_model->positionAt(row))
                             : paths->contains(m_model->resourceAt(row)->path);
        };
        const int rows = m_model->rowCount();
        const int lastColumn = FileTableModel::ColumnCount - 1;
        // Neighbouring selected rows are joined into one range, which keeps the selection small:
        // rows 1, 2, 3 and 6 give the ranges 1 to 3 and 6 to 6. Setting row to end lets the loop
        // go on behind the range.
        for (int row = 0; row < rows; ++row) {
            if (!selected(row))
                continue;
            int end = row;
            while (end + 1 < rows && selected(end + 1))
                ++end;
            // The range runs over all columns, hidden ones too, because selectedRows() and
            // isRowSelected() count a row only when every column of it is selected.
            selection.select(m_model->index(int(row), 0), m_model->index(int(end), lastColumn));
            row = end;
        }
    }
    // Without the flag this would run writeSelection(), which would cut the store's selection down
    // to the rows on show.
    m_syncingSelection = true;
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncingSelection = false;
    // Rows that disappeared with a new listing leave the store's selection as it is: the store
    // decides when to clear it.
}

void FileBrowser::openRow(int row)
{
    if (const DiskResource *resource = m_model->resourceAt(row))
        m_store->open(*resource);
}

// A click outside a multiple selection is for the clicked row alone: with rows 2 and 3 selected,
// row 5 gets a menu for itself, row 3 one for both.
QMenu *FileBrowser::contextMenuForRow(int row, QWidget *parent)
{
    const DiskResource *resource = m_model->resourceAt(row);
    if (!resource)
        return nullptr;
    const QList<DiskResource> selected = selectedResources();
    const bool onSelection = m_table->selectionModel()->isRowSelected(row, {});
    if (onSelection && selected.size() > 1)
        return ResourceContextMenu::buildForMany(m_store, selected, parent);
    return ResourceContextMenu::build(m_store, *resource, m_onRename, parent);
}

// selectedRows() promises no row order, hence the sort. The result holds copies, so it stays
// usable when an action on it makes the store replace the listing.
QList<DiskResource> FileBrowser::selectedResources() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QList<DiskResource> out;
    out.reserve(rows.size());
    for (int row : std::as_const(rows)) {
        if (const DiskResource *resource = m_model->resourceAt(row))
            out.append(*resource);
    }
    return out;
}

void FileBrowser::trashSelection()
{
    const QList<DiskResource> selected = selectedResources();
    if (selected.isEmpty() || m_stack->currentWidget() != m_table)
        return;
    switch (m_store->sidebarSelection()) {
    case SidebarItem::trash:
        // Deleting for good is only done by emptying the trash, after a question.
        return;
    case SidebarItem::files:
        for (const DiskResource &item : selected)
            m_store->removePublicLink(item);
        return;
    default:
        ResourceContextMenu::moveToTrash(m_store, selected);
        return;
    }
}

void FileBrowser::renameCurrent()
{
    const SidebarItem section = m_store->sidebarSelection();
    if (section == SidebarItem::trash || section == SidebarItem::files || !m_onRename
        || m_stack->currentWidget() != m_table)
        return;
    // A model reset drops the current index, and showSelection() restores only the selection. A
    // single selected row therefore stands in when the current index is invalid or outside the
    // selection; with several rows selected there is no such substitute.
    QModelIndex current = m_table->currentIndex();
    const QList<DiskResource> selected = selectedResources();
    if ((!current.isValid() || !m_table->selectionModel()->isRowSelected(current.row(), {}))
        && selected.size() == 1)
        current = m_model->index(m_model->rowOf(selected.constFirst().path), 0);
    if (const DiskResource *resource = current.isValid() ? m_model->resourceAt(current.row()) : nullptr)
        m_onRename(*resource);
}

void FileBrowser::selectAll()
{
    if (m_stack->currentWidget() != m_table)
        return;
    m_table->setFocus(Qt::ShortcutFocusReason);
    m_table->selectAll();
}

// The saved, shown and applied order change together here. An equal order ends at once, so nothing
// is saved or reloaded for it.
void FileBrowser::setOrder(ListingOrder::Order order)
{
    if (order == m_order)
        return;
    m_order = order;
    ListingOrder::save(m_store->settings(), order);
    showOrder();
    reload();
}

void FileBrowser::showOrder()
{
    QHeaderView *header = m_table->horizontalHeader();
    // Setting the indicator makes the header emit sortIndicatorChanged, which would come back
    // through onSortIndicatorChanged() as if the user had clicked.
    const QSignalBlocker blocker(header);
    // Qt takes -1 as no sorted section, so the key none shows no indicator.
    int section = -1;
    switch (m_order.key) {
    case ListingOrder::Key::name:
        section = FileTableModel::NameColumn;
        break;
    case ListingOrder::Key::size:
        section = FileTableModel::SizeColumn;
        break;
    case ListingOrder::Key::modified:
        section = FileTableModel::ModifiedColumn;
        break;
    case ListingOrder::Key::none:
        break;
    }
    header->setSortIndicator(section, m_order.direction);
}

void FileBrowser::onSortIndicatorChanged(int section, Qt::SortOrder direction)
{
    ListingOrder::Order order{ListingOrder::Key::none, direction};
    switch (section) {
    case FileTableModel::NameColumn:
        order.key = ListingOrder::Key::name;
        break;
    case FileTableModel::SizeColumn:
        order.key = ListingOrder::Key::size;
        break;
    case FileTableModel::ModifiedColumn:
        order.key = ListingOrder::Key::modified;
        break;
    default:
        // The sync column has no order of its own: the indicator goes back.
        showOrder();
        return;
    }
    setOrder(order);
}

void FileBrowser::showContextMenu(int row, const QPoint &globalPos)
{
    QMenu *menu = contextMenuForRow(row, this);
    if (!menu)
        return;
    // popup() returns while the menu is still open, so it cannot be deleted here; it frees itself
    // on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

QStringList FileBrowser::localFiles(const QList<QUrl> &urls)
{
    QStringList files;
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url.toLocalFile());
    }
    return files;
}

void FileBrowser::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls() && !localFiles(event->mimeData()->urls()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileBrowser::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls() && !localFiles(event->mimeData()->urls()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileBrowser::dropEvent(QDropEvent *event)
{
    const QStringList files = event->mimeData()->hasUrls() ? localFiles(event->mimeData()->urls())
                                                          : QStringList{};
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    // Reported as a copy whatever the source proposed: a source told of a move might delete its
    // originals.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    launchDetached(m_store->uploadFiles(files), u"upload dropped files"_s);
}

void FileBrowser::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        // Cached icons carry the tint of the old palette. Clearing them makes the model announce
        // the name column as changed, so its icons are asked for anew; the empty page's pixmap has
        // to be redrawn by hand.
        m_model->clearIconCache();
        refreshEmptyIcon();
    }
    QWidget::changeEvent(event);
}
