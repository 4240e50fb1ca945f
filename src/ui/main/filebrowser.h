#pragma once

#include "api/records.h"
#include "listingorder.h"

#include <QWidget>

#include <functional>

class AppStore;
class BusyIndicator;
class FileTableModel;
class FileTableView;
class QLabel;
class QMenu;
class QStackedWidget;
class QTimer;

// The body of the browser: the table of the current section's resources, or the spinner
// "Загрузка…" while a load runs with nothing to show, or the section's empty state. After a
// move to another folder the previous folder's rows are never shown under the new path: the
// spinner stands in until the new listing arrives (or its failure, shown by the status bar,
// leaves the empty area). The
// table's selection is bound two ways to the store's selection; a double click opens a
// resource; a right click opens its context menu; local files dropped anywhere on the browser
// are uploaded.
class FileBrowser : public QWidget
{
    Q_OBJECT
public:
    enum class Page { Table, Loading, Empty };

    // store is not owned and must outlive the view. onRename receives the resource whose
    // "Переименовать" entry was chosen.
    FileBrowser(AppStore *store, std::function<void(const DiskResource &)> onRename,
                QWidget *parent = nullptr);
    ~FileBrowser() override;

    Page page() const;
    FileTableView *table() const { return m_table; }
    FileTableModel *model() const { return m_model; }
    QLabel *emptyMessage() const { return m_emptyMessage; }
    // The context menu as it is shown for row (owned by the caller), or nullptr when the row
    // holds no resource. On a row of a multiple selection it acts on every selected row.
    QMenu *contextMenuForRow(int row, QWidget *parent);

    // The order chosen by a click on a header (kept in the settings).
    ListingOrder::Order order() const { return m_order; }
    void setOrder(ListingOrder::Order order);

    // The resources of the selected rows, in row order.
    QList<DiskResource> selectedResources() const;
    // Keyboard commands on the selection (see MainSplitView): to the trash (in the trash
    // nothing; among shared links, removing them), rename the current row, select every row.
    void trashSelection();
    void renameCurrent();
    void selectAll();

    // The local files among urls (file addresses only), in order.
    static QStringList localFiles(const QList<QUrl> &urls);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void reload();
    void refreshPage();
    void showPage(QWidget *page);
    void onCurrentPathChanged();
    void onItemsChanged();
    void onLoadingChanged(bool loading);
    // True while the rows are those of a folder other than the current one.
    bool listingIsStale() const;
    void refreshFavorites();
    void refreshPolicy();
    void refreshEmptyIcon();
    void writeSelection();
    void showSelection();
    void openRow(int row);
    void showContextMenu(int row, const QPoint &globalPos);
    void onSortIndicatorChanged(int section, Qt::SortOrder direction);
    void showOrder();

    AppStore *m_store;
    std::function<void(const DiskResource &)> m_onRename;
    QStackedWidget *m_stack;
    FileTableModel *m_model;
    QTimer *m_statesTimer = nullptr;
    FileTableView *m_table;
    QWidget *m_loadingPage;
    BusyIndicator *m_spinner;
    QWidget *m_emptyPage;
    QLabel *m_emptyIcon;
    QLabel *m_emptyMessage;
    QString m_emptySymbol;
    bool m_syncingSelection = false;
    // The folder whose listing the store's items hold, as far as the browser has seen.
    QString m_listedPath;
    bool m_listingFailed = false;
    ListingOrder::Order m_order;
};
