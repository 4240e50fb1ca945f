#pragma once

#include "api/records.h"
#include "store/columnorder.h"

#include <QList>

class QSettings;

// The order people choose for the file table by a click on a column header (see ColumnOrder:
// by name, size or modification date, rising or falling, folders always before files). The
// choice is kept in the settings ("BrowserSortKey", "BrowserSortOrder") and applies to every
// section. Until one is chosen each section keeps the order its list comes in.
namespace ListingOrder {

using Key = ColumnOrder::Key;
using Order = ColumnOrder::Order;

// The kept choice; Key::none when nothing (or nothing readable) is kept.
Order load(const QSettings *settings);
void save(QSettings *settings, Order order);

// items in order: folders first, then by the key in the direction; equal keys keep their
// order. Key::none returns items unchanged. Makes the keys here: for the short lists of the
// other sections (a folder's listing comes with its orders made, see AppStore).
QList<DiskResource> sorted(QList<DiskResource> items, Order order);
// The same order for the rows of items at the given positions: the positions reordered.
QList<qsizetype> sortedRows(const QList<DiskResource> &items, QList<qsizetype> rows, Order order);

} // namespace ListingOrder
