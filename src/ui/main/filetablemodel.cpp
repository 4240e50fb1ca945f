/*
 * Feeds the table from a list of resources, either whole (row n is item n) or through a list of
 * positions that filters or orders it without copying. The view pulls each cell through data(),
 * where a failed row's own values come before the usual ones. A new list resets the model, while
 * the other setters announce just the cells they touch, and do nothing when the value is the same.
 * Sync states and icons are looked up when first asked for and then kept: states until a new list
 * or invalidateItemStates(), icons until clearIconCache().
 */
#include "filetablemodel.h"

#include "app/palettecolors.h"
#include "app/symbolicons.h"
#include "browsertexts.h"
#include "store/listingprep.h"
#include "sync/syncengine.h"
#include "sync/syncmode.h"

#include <QCoreApplication>
#include <QApplication>
#include <QFont>

#include <utility>

using namespace Qt::StringLiterals;

FileTableModel::FileTableModel(QObject *parent) : QAbstractTableModel(parent) {}

FileTableModel::~FileTableModel() = default;

void FileTableModel::setItems(QList<DiskResource> items)
{
    // The sharing test answers at once for an untouched list; only otherwise are the items
    // compared. Returning here spares the view a reset, which would lose its selection and current
    // row.
    if (!m_byPosition && (m_items.isSharedWith(items) || m_items == items))
        return;
    beginResetModel();
    ListingPrep::release(std::exchange(m_items, std::move(items)));
    m_rows.clear();
    m_byPosition = false;
    // The states are kept by path, and a new item under an old path may stand differently with the
    // sync folder.
    m_states.clear();
    endResetModel();
}

// Each entry of rows is a position in items and must lie inside it, since resourceAt() checks only
// the row. With items A, B, C, D and rows {3, 1}, row 0 is D and row 1 is B.
void FileTableModel::setRows(QList<DiskResource> items, QList<qsizetype> rows)
{
    if (m_byPosition && rows == m_rows && (m_items.isSharedWith(items) || m_items == items))
        return;
    beginResetModel();
    ListingPrep::release(std::exchange(m_items, std::move(items)));
    m_rows = std::move(rows);
    m_byPosition = true;
    m_states.clear();
    endResetModel();
}

void FileTableModel::setFavoritePaths(QSet<QString> paths)
{
    if (paths == m_favoritePaths)
        return;
    m_favoritePaths = std::move(paths);
    emitColumnChanged(NameColumn);
}

void FileTableModel::setFavoriteMarksShown(bool shown)
{
    if (shown == m_favoriteMarksShown)
        return;
    m_favoriteMarksShown = shown;
    emitColumnChanged(NameColumn);
}

// Only the mode is read from the policy, so the kept states stay; the browser has them asked again
// shortly after.
void FileTableModel::setPolicy(SyncPolicyStore policy)
{
    if (policy == m_policy)
        return;
    m_policy = std::move(policy);
    emitColumnChanged(SyncColumn);
}

void FileTableModel::setItemStates(const SyncEngine *engine)
{
    if (engine == m_engine)
        return;
    m_engine = engine;
    invalidateItemStates();
}

// Asks the engine nothing itself: the view requests the visible cells again, and itemState() looks
// up just those.
void FileTableModel::invalidateItemStates()
{
    m_states.clear();
    emitColumnChanged(SyncColumn);
}

// Needs an engine, which syncData() checks first. The reference points into the hash, so it holds
// only until the next insertion or clearing.
const FileTableModel::ItemState &FileTableModel::itemState(const DiskResource &item) const
{
    auto it = m_states.find(item.path);
    if (it == m_states.end()) {
        ItemState state;
        state.state = m_engine->itemState(item, &state.reason);
        it = m_states.insert(item.path, std::move(state));
    }
    return *it;
}

QVariant FileTableModel::syncData(const DiskResource &item, int role) const
{
    const SyncMode mode = m_policy.mode(item.path);
    if (!m_engine) {
        if (role == Qt::DisplayRole)
            return shortLabel(mode);
        return {};
    }
    const ItemState &state = itemState(item);
    // The mode is named where it is not the folder's own.
    const QString parent = SyncPolicyStore::parentKey(SyncPolicyStore::lookupKey(item.path));
    // In the cloudOnly or excluded state a differing mode is not named: the cell shows the state
    // alone.
    const bool ownMode = m_policy.mode(parent) != mode && state.state != SyncItemState::cloudOnly
                         && state.state != SyncItemState::excluded;
    switch (role) {
    case SyncStateRole:
        return rawValue(state.state);
    case Qt::DisplayRole:
        return ownMode ? QString(syncItemStateText(state.state) + u" · "_s + shortLabel(mode))
                       : syncItemStateText(state.state);
    case Qt::DecorationRole: {
        const QPalette palette = QApplication::palette();
        QColor color = PaletteColors::secondary(palette);
        if (state.state == SyncItemState::synced)
            color = PaletteColors::green(palette);
        else if (state.state == SyncItemState::error)
            color = PaletteColors::red(palette);
        else if (state.state == SyncItemState::transferring)
            color = palette.color(QPalette::Highlight);
        const QString symbol = syncItemStateSymbol(state.state);
        // The colour is part of the key, as one symbol may be drawn in different colours; the
        // prefix keeps these icons apart from those iconFor() stores under the bare symbol.
        const QString cacheKey = u"sync:"_s + symbol + color.name();
        auto cached = m_iconCache.constFind(cacheKey);
        if (cached == m_iconCache.cend())
            cached = m_iconCache.insert(cacheKey, SymbolIcons::tinted(symbol, color));
        return *cached;
    }
    case Qt::ToolTipRole: {
        QString text = syncItemStateText(state.state);
        if (!state.reason.isEmpty())
            text += u": "_s + state.reason;
        // arg() works on the translated line alone, so a "%1" inside the reason stays as it is.
        return QString(text + u'\n'
                       + (ownMode ? QCoreApplication::translate("FileTableModel", "Режим: %1 (свой)")
                                  : QCoreApplication::translate("FileTableModel", "Режим: %1"))
                             .arg(label(mode)));
    }
    default:
        return {};
    }
}

void FileTableModel::setFailedRows(QHash<QString, QString> failed)
{
    if (failed == m_failed)
        return;
    m_failed = std::move(failed);
    // A failure touches several columns at once, so whole rows are announced.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void FileTableModel::emitColumnChanged(int column)
{
    // Without rows the last index would be built from row -1 and be invalid.
    if (rowCount() == 0)
        return;
    Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column));
}

// The pointer leads into the model's own list and is good until the next setItems() or setRows();
// a row outside the table, such as the -1 of rowOf(), gives null.
const DiskResource *FileTableModel::resourceAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return &m_items[m_byPosition ? m_rows[row] : row];
}

int FileTableModel::rowOf(const QString &path) const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (resourceAt(row)->path == path)
            return int(row);
    }
    return -1;
}

int FileTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_byPosition ? m_rows.size() : m_items.size());
}

int FileTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// The key is the symbol without the colour. That works because "folder.fill" comes only from
// folders, so a symbol is asked for in one colour alone until the palette changes and
// clearIconCache() is due.
QIcon FileTableModel::iconFor(const QString &symbol, bool folder) const
{
    auto it = m_iconCache.constFind(symbol);
    if (it != m_iconCache.constEnd())
        return *it;
    const QPalette palette = QApplication::palette();
    const QIcon icon = SymbolIcons::icon(symbol, folder ? PaletteColors::accent(palette)
                                                        : PaletteColors::secondary(palette));
    m_iconCache.insert(symbol, icon);
    return icon;
}

void FileTableModel::clearIconCache()
{
    m_iconCache.clear();
    emitColumnChanged(NameColumn);
}

QVariant FileTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DiskResource &item = *resourceAt(index.row());
    // An invalid QVariant from failedData() means it has no value of its own, and the usual one
    // follows; a false is a valid answer and ends the search.
    if (!m_failed.isEmpty()) {
        if (auto failed = m_failed.constFind(item.path); failed != m_failed.constEnd()) {
            if (const QVariant value = failedData(index.column(), role, *failed); value.isValid())
                return value;
        }
    }
    if (role == SyncStateRole)
        return index.column() == SyncColumn ? syncData(item, role) : QVariant();
    switch (role) {
    case FailedRole:
        return false;
    case PathRole:
        return item.path;
    case IsFolderRole:
        return item.isDir();
    case SymbolRole:
        return BrowserTexts::iconSymbol(item);
    case FavoriteMarkRole:
        return m_favoriteMarksShown && m_favoritePaths.contains(item.path);
    case LinkMarkRole:
        return item.publicUrl.has_value();
    default:
        break;
    }
    switch (index.column()) {
    case NameColumn:
        if (role == Qt::DisplayRole)
            return item.displayName();
        if (role == Qt::DecorationRole)
            return iconFor(BrowserTexts::iconSymbol(item), item.isDir());
        if (role == Qt::ToolTipRole)
            return item.path;
        break;
    case SizeColumn:
        if (role == Qt::DisplayRole)
            return BrowserTexts::sizeText(item);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case ModifiedColumn:
        if (role == Qt::DisplayRole)
            return BrowserTexts::formattedDate(optionalText(item.modified));
        break;
    case SyncColumn:
        if (role == Qt::DisplayRole || role == Qt::DecorationRole || role == Qt::ToolTipRole
            || role == SyncStateRole)
            return syncData(item, role);
        if (role == Qt::FontRole) {
            QFont font = QApplication::font();
            font.setPointSizeF(font.pointSizeF() * 0.85);
            return font;
        }
        break;
    default:
        break;
    }
    if (role == Qt::ForegroundRole && index.column() != NameColumn)
        return PaletteColors::secondary(QApplication::palette());
    return {};
}

// The date column carries the error text, in red, in place of a date; the name keeps its usual
// text, as the display role has no case for it.
QVariant FileTableModel::failedData(int column, int role, const QString &error) const
{
    const QPalette palette = QApplication::palette();
    switch (role) {
    case FailedRole:
        return true;
    case SymbolRole:
        return u"exclamationmark.triangle.fill"_s;
    case LinkMarkRole:
    case FavoriteMarkRole:
        return false;
    case Qt::ToolTipRole:
        return error;
    case Qt::DecorationRole:
        if (column == NameColumn)
            return SymbolIcons::tinted(u"exclamationmark.triangle.fill"_s, PaletteColors::red(palette));
        break;
    case Qt::DisplayRole:
        if (column == SizeColumn)
            return u"—"_s;
        if (column == ModifiedColumn)
            return error;
        break;
    case Qt::ForegroundRole:
        if (column == ModifiedColumn)
            return PaletteColors::red(palette);
        break;
    default:
        break;
    }
    return {};
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The header of the size column follows the right alignment of its cells.
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole && section == SizeColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return QCoreApplication::translate("FileTableModel", "Имя");
    case SizeColumn:
        return QCoreApplication::translate("FileTableModel", "Размер");
    case ModifiedColumn:
        return QCoreApplication::translate("FileTableModel", "Изменён");
    case SyncColumn:
        return QCoreApplication::translate("FileTableModel", "Синхр.");
    default:
        return {};
    }
}

Qt::ItemFlags FileTableModel::flags(const QModelIndex &index) const
{
    // An invalid index stands for the empty area around the rows, where drops are enabled too.
    // Rows are not editable in place; renaming goes through the browser's callback.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
}

Qt::DropActions FileTableModel::supportedDropActions() const
{
    return Qt::CopyAction;
}
