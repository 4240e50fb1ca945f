/*
 * Orders the rows of a listing by name, size or modification time, with folders ahead of files in
 * both directions. Sort keys are computed once per row, a rising order is made from them, and the
 * falling order is derived from that one without a second sort. sortedRows does this for one
 * request and a chosen set of rows; Table does it in advance for a whole listing and then answers
 * from stored positions. Results are row numbers, so the items stay where they are.
 */
#include "columnorder.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

namespace ColumnOrder {

namespace {

constexpr size_t slot(Key key, Qt::SortOrder direction)
{
    // Gives each key two neighbouring places, rising then falling: a key with the value 2 gets 2
    // and 3. Key::none must be handled before this call, as it has no stored order.
    return (size_t(key) - 1) * 2 + (direction == Qt::DescendingOrder ? 1 : 0);
}

qint64 modifiedKey(const DiskResource &item)
{
    // Items without a usable date get the smallest number, so among files they come first when
    // rising and last when falling.
    if (!item.modified)
        return std::numeric_limits<qint64>::min();
    if (const std::optional<qint64> msecs = item.modified->msecsSinceEpoch())
        return *msecs;
    const QDateTime when = QDateTime::fromString(item.modified->text(), Qt::ISODateWithMs);
    return when.isValid() ? when.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

QCollator nameCollator()
{
    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Runs of digits compare as numbers, which puts "file2" before "file10".
    collator.setNumericMode(true);
    return collator;
}

// The keys of some rows of a listing, by place (0 … count−1): folder or not, and the key.
struct Keys {
    // All vectors are indexed by place in rows, not by row number in items. Either names or
    // numbers is filled, depending on the key, and compare tells which by whether names is empty.
    std::vector<bool> dirs;
    std::vector<QCollatorSortKey> names;
    std::vector<qint64> numbers;

    Keys(const QList<DiskResource> &items, const QList<qsizetype> &rows, Key key)
    {
        dirs.reserve(size_t(rows.size()));
        for (qsizetype row : rows)
            dirs.push_back(items.at(row).isDir());
        if (key == Key::name) {
            const QCollator collator = nameCollator();
            names.reserve(size_t(rows.size()));
            for (qsizetype row : rows)
                names.push_back(collator.sortKey(items.at(row).displayName()));
            return;
        }
        numbers.reserve(size_t(rows.size()));
        for (qsizetype row : rows) {
            const DiskResource &item = items.at(row);
            // Folders all get size 0, so they tie and keep the order in which they were given.
            numbers.push_back(key == Key::size ? (item.isDir() ? 0 : item.size.value_or(0))
                                               : modifiedKey(item));
        }
    }
    int compare(size_t a, size_t b) const
    {
        if (!names.empty())
            return names[a].compare(names[b]);
        return numbers[a] < numbers[b] ? -1 : (numbers[a] > numbers[b] ? 1 : 0);
    }
};

// The places 0 … count−1 rising: folders first, then by key, equal keys by place.
std::vector<quint32> rising(const Keys &keys)
{
    std::vector<quint32> places(keys.dirs.size());
    std::iota(places.begin(), places.end(), quint32(0));
    // A stable sort is needed, as compare leaves equal keys undecided and their given order must
    // survive.
    std::stable_sort(places.begin(), places.end(), [&](quint32 a, quint32 b) {
        if (keys.dirs[a] != keys.dirs[b])
            return bool(keys.dirs[a]);
        return keys.compare(a, b) < 0;
    });
    return places;
}

// The falling order made from the rising one: folders still first, and within folders and
// within files the runs of equal keys in reverse, each run keeping its own (rising) order.
std::vector<quint32> falling(const Keys &keys, const std::vector<quint32> &up)
{
    std::vector<quint32> down;
    down.reserve(up.size());
    // Relies on up coming from rising, where the folders form one block at the front. With no
    // folders or no files one of the two ranges is empty.
    const auto firstFile = std::find_if(up.begin(), up.end(), [&](quint32 p) { return !keys.dirs[p]; });
    for (const auto &[begin, end] : {std::pair{up.begin(), firstFile}, std::pair{firstFile, up.end()}}) {
        auto runEnd = end;
        while (runEnd != begin) {
            auto runBegin = runEnd - 1;
            // Walks back to the start of a run of equal keys, then copies the run forwards. For
            // files with keys 5, 5, 9 at places 0, 1, 2 the result is 2, 0, 1; a plain reversal
            // would give 2, 1, 0 and swap the equal pair.
            while (runBegin != begin && keys.compare(*(runBegin - 1), *runBegin) == 0)
                --runBegin;
            down.insert(down.end(), runBegin, runEnd);
            runEnd = runBegin;
        }
    }
    return down;
}

QList<quint32> toList(const std::vector<quint32> &places)
{
    return QList<quint32>(places.begin(), places.end());
}

} // namespace

QList<qsizetype> sortedRows(const QList<DiskResource> &items, QList<qsizetype> rows, Order order)
{
    if (order.key == Key::none || rows.size() < 2)
        return rows;
    const Keys keys(items, rows, order.key);
    std::vector<quint32> places = rising(keys);
    if (order.direction == Qt::DescendingOrder)
        places = falling(keys, places);
    QList<qsizetype> out;
    out.reserve(rows.size());
    // The sort worked on places within rows, so they are translated back to row numbers of the
    // listing here.
    for (quint32 place : places)
        out.append(rows.at(place));
    return out;
}

// Sorts once per key and stores both directions, so a later change of column or direction needs no
// sorting. The table holds positions, not items, and must be rebuilt when the listing changes.
Table::Table(const QList<DiskResource> &items) : m_size(items.size())
{
    // Positions are kept in 32 bits; no folder comes near that.
    Q_ASSERT(items.size() < std::numeric_limits<quint32>::max());
    QList<qsizetype> all(items.size());
    std::iota(all.begin(), all.end(), qsizetype(0));
    for (Key key : {Key::name, Key::size, Key::modified}) {
        const Keys keys(items, all, key);
        const std::vector<quint32> up = rising(keys);
        m_orders[slot(key, Qt::AscendingOrder)] = toList(up);
        m_orders[slot(key, Qt::DescendingOrder)] = toList(falling(keys, up));
    }
}

const QList<quint32> &Table::ordered(Order order) const
{
    return m_orders[slot(order.key, order.direction)];
}

QList<qsizetype> Table::rows(Order order) const
{
    QList<qsizetype> out;
    // No key means listing order, which is not stored but counted out from the size.
    if (order.key == Key::none) {
        out.resize(m_size);
        std::iota(out.begin(), out.end(), qsizetype(0));
        return out;
    }
    const QList<quint32> &positions = ordered(order);
    out.reserve(positions.size());
    for (quint32 position : positions)
        out.append(qsizetype(position));
    return out;
}

QList<qsizetype> Table::restrictedTo(Order order, const QList<qsizetype> &matches) const
{
    if (order.key == Key::none)
        return matches;
    // Marking the matches and walking the stored order filters without sorting. For the order 3,
    // 0, 2, 1 and the matches 0, 1, 3 the result is 3, 0, 1. Matches must be valid row numbers of
    // the listing; a repeated one appears once.
    std::vector<bool> wanted(size_t(m_size), false);
    for (qsizetype match : matches)
        wanted[size_t(match)] = true;
    QList<qsizetype> out;
    out.reserve(matches.size());
    for (quint32 position : ordered(order)) {
        if (wanted[position])
            out.append(qsizetype(position));
    }
    return out;
}

} // namespace ColumnOrder
