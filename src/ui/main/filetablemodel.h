#pragma once

#include "api/records.h"
#include "sync/syncitemstate.h"
#include "sync/syncpolicystore.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QSet>

// The rows of the file table: one resource per row, in the order given (never sorted here).
// Texts and icons are computed per requested cell, so only visible rows cost anything; a new
// listing is one model reset, a change of favourites or of the sync policy one dataChanged of
// its column.
class SyncEngine;

class FileTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, ModifiedColumn, SyncColumn, ColumnCount };
    enum Role {
        PathRole = Qt::UserRole + 1, // QString: the resource's path (its identity)
        SymbolRole,                  // QString: icon(for:) of the resource
        IsFolderRole,                // bool
        FavoriteMarkRole,            // bool: show the star
        LinkMarkRole,                // bool: show the public-link mark
        FailedRole,                  // bool: a row that could not be loaded (see setFailedRows)
        SyncStateRole,               // QString: rawValue of the row's SyncItemState (with an engine)
    };

    explicit FileTableModel(QObject *parent = nullptr);
    ~FileTableModel() override;

    // Replaces the rows (one reset; nothing when the list is unchanged).
    void setItems(QList<DiskResource> items);
    // Rows drawn from items by position: row i shows items[rows[i]]. A narrowed or reordered
    // view of a big listing without copying its records (one reset; nothing when unchanged).
    void setRows(QList<DiskResource> items, QList<qsizetype> rows);
    void setFavoritePaths(QSet<QString> paths);
    // False in the section of links shared by others: the star never appears there.
    void setFavoriteMarksShown(bool shown);
    void setPolicy(SyncPolicyStore policy);
    // The engine that says where each row stands with the sync folder (SyncEngine::itemState):
    // the sync column then shows that state, with the mode where it differs from the folder's.
    // Not owned; null: the column shows the mode only. Asked per visible row, kept until
    // invalidateItemStates().
    void setItemStates(const SyncEngine *engine);
    void invalidateItemStates();
    // Rows that stand for something that could not be loaded (a shared link whose resource did
    // not load), by path, with the failure's text: a red warning symbol, the text in the date
    // column and as the tooltip.
    void setFailedRows(QHash<QString, QString> failed);

    // The resource of a row, or nullptr.
    const DiskResource *resourceAt(int row) const;
    // The list the rows are drawn from (see setRows), and the position in it of a valid row.
    const QList<DiskResource> &items() const { return m_items; }
    qsizetype positionAt(int row) const { return m_byPosition ? m_rows.at(row) : row; }
    // The first row whose path is path, or -1.
    int rowOf(const QString &path) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override;

    // Forgets cached icons (after a palette change).
    void clearIconCache();

private:
    QIcon iconFor(const QString &symbol, bool folder) const;
    void emitColumnChanged(int column);
    // What a failed row shows instead (an invalid value: the ordinary cell).
    QVariant failedData(int column, int role, const QString &error) const;

    QList<DiskResource> m_items;
    QList<qsizetype> m_rows; // positions in m_items while m_byPosition
    bool m_byPosition = false;
    QSet<QString> m_favoritePaths;
    bool m_favoriteMarksShown = true;
    SyncPolicyStore m_policy;
    QHash<QString, QString> m_failed;
    mutable QHash<QString, QIcon> m_iconCache;
    struct ItemState {
        SyncItemState state;
        QString reason;
    };
    const ItemState &itemState(const DiskResource &item) const;
    QVariant syncData(const DiskResource &item, int role) const;
    QPointer<const SyncEngine> m_engine;
    mutable QHash<QString, ItemState> m_states;
};
