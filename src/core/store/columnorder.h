#pragma once

#include "api/records.h"

#include <QList>

#include <array>

// The orders of a folder's rows that a click on a column header chooses: by name (Russian
// collation, case-insensitive, numbers as numbers), size or modification date, rising or
// falling, folders always before files. Rows with equal keys keep the order they come in, in
// both directions.
namespace ColumnOrder {

enum class Key { none, name, size, modified };

struct Order {
    Key key = Key::none;
    Qt::SortOrder direction = Qt::AscendingOrder;
    bool operator==(const Order &) const = default;
};

// rows (positions in items) reordered by order; Key::none returns rows unchanged. Makes the
// keys of the given rows, so it costs a collation key per row for Key::name: for short lists,
// or where no Table of the listing is at hand.
QList<qsizetype> sortedRows(const QList<DiskResource> &items, QList<qsizetype> rows, Order order);

// Every position of one listing in each order, made once (on a worker thread for a big
// listing) so that a later order or search only picks positions. A Table is a plain value: it
// knows nothing of the listing it was made from beyond its size.
class Table
{
public:
    Table() = default;
    explicit Table(const QList<DiskResource> &items);

    // The size of the listing it was made from (0 for an empty Table).
    qsizetype size() const { return m_size; }
    // Every position in order: sortedRows(items, {0 … size−1}, order).
    QList<qsizetype> rows(Order order) const;
    // The positions of matches (rising, each < size, as a search gives them) in order:
    // sortedRows(items, matches, order) without making a key.
    QList<qsizetype> restrictedTo(Order order, const QList<qsizetype> &matches) const;

private:
    // The rising and the falling order of each key, 32 bits a position.
    const QList<quint32> &ordered(Order order) const;

    qsizetype m_size = 0;
    std::array<QList<quint32>, 6> m_orders;
};

} // namespace ColumnOrder
