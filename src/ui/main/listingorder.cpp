/*
 * Keeps the chosen sort order in the settings and applies it to lists of resources. The comparing
 * is left to ColumnOrder, which works on positions; sorted turns those positions back into a list.
 */
#include "listingorder.h"

#include <QSettings>

#include <numeric>

using namespace Qt::StringLiterals;

namespace ListingOrder {

namespace {

constexpr auto kKeySetting = "BrowserSortKey";
constexpr auto kOrderSetting = "BrowserSortOrder";

// These words are what the settings file holds: save writes them and load compares against them,
// so changing one loses choices already kept.
QString keyName(Key key)
{
    switch (key) {
    case Key::name:
        return u"name"_s;
    case Key::size:
        return u"size"_s;
    case Key::modified:
        return u"modified"_s;
    case Key::none:
        break;
    }
    return {};
}

} // namespace

Order load(const QSettings *settings)
{
    if (!settings)
        return {};
    const QString key = settings->value(QLatin1StringView(kKeySetting)).toString();
    Order order;
    // Key::none is not a candidate, so a missing or unknown word leaves the default key.
    for (Key candidate : {Key::name, Key::size, Key::modified}) {
        if (key == keyName(candidate))
            order.key = candidate;
    }
    if (settings->value(QLatin1StringView(kOrderSetting)).toString() == u"descending"_s)
        order.direction = Qt::DescendingOrder;
    return order;
}

void save(QSettings *settings, Order order)
{
    if (!settings)
        return;
    // Both entries go, so a later load finds no leftover direction.
    if (order.key == Key::none) {
        settings->remove(QLatin1StringView(kKeySetting));
        settings->remove(QLatin1StringView(kOrderSetting));
        return;
    }
    settings->setValue(QLatin1StringView(kKeySetting), keyName(order.key));
    settings->setValue(QLatin1StringView(kOrderSetting),
                       order.direction == Qt::DescendingOrder ? u"descending"_s : u"ascending"_s);
}

QList<DiskResource> sorted(QList<DiskResource> items, Order order)
{
    if (order.key == Key::none || items.size() < 2)
        return items;
    QList<qsizetype> all(items.size());
    std::iota(all.begin(), all.end(), qsizetype(0));
    const QList<qsizetype> rows = ColumnOrder::sortedRows(items, std::move(all), order);
    QList<DiskResource> out;
    out.reserve(items.size());
    // Records are moved, not copied, which needs each position to occur exactly once. For b.txt,
    // a.txt and a folder, rising by name, rows is 2, 1, 0: the folder, a.txt, b.txt.
    for (qsizetype row : rows)
        out.append(std::move(items[row]));
    return out;
}

QList<qsizetype> sortedRows(const QList<DiskResource> &items, QList<qsizetype> rows, Order order)
{
    return ColumnOrder::sortedRows(items, std::move(rows), order);
}

} // namespace ListingOrder
