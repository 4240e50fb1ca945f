#include "listingorder.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <QSettings>

#include <algorithm>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;

namespace ListingOrder {

namespace {

constexpr auto kKeySetting = "BrowserSortKey";
constexpr auto kOrderSetting = "BrowserSortOrder";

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

qint64 modifiedKey(const DiskResource &item)
{
    if (!item.modified)
        return std::numeric_limits<qint64>::min();
    const QDateTime when = QDateTime::fromString(item.modified->text(), Qt::ISODateWithMs);
    return when.isValid() ? when.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

} // namespace

Order load(const QSettings *settings)
{
    if (!settings)
        return {};
    const QString key = settings->value(QLatin1StringView(kKeySetting)).toString();
    Order order;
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
    const QList<qsizetype> rows = sortedRows(items, std::move(all), order);
    QList<DiskResource> out;
    out.reserve(items.size());
    for (qsizetype row : rows)
        out.append(std::move(items[row]));
    return out;
}

QList<qsizetype> sortedRows(const QList<DiskResource> &items, QList<qsizetype> rows, Order order)
{
    if (order.key == Key::none || rows.size() < 2)
        return rows;

    // Keys computed once per row (by its place in rows), then an index sort: cheap for
    // 100,000 rows.
    const qsizetype count = rows.size();
    std::vector<qsizetype> places(static_cast<size_t>(count));
    std::iota(places.begin(), places.end(), qsizetype(0));
    std::vector<QCollatorSortKey> names;
    std::vector<qint64> numbers;
    if (order.key == Key::name) {
        QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(true);
        names.reserve(size_t(count));
        for (qsizetype row : std::as_const(rows))
            names.push_back(collator.sortKey(items.at(row).displayName()));
    } else {
        numbers.reserve(size_t(count));
        for (qsizetype row : std::as_const(rows)) {
            const DiskResource &item = items.at(row);
            numbers.push_back(order.key == Key::size ? (item.isDir() ? 0 : item.size.value_or(0))
                                                     : modifiedKey(item));
        }
    }
    const bool descending = order.direction == Qt::DescendingOrder;
    auto less = [&](qsizetype a, qsizetype b) {
        const bool dirA = items.at(rows.at(a)).isDir();
        const bool dirB = items.at(rows.at(b)).isDir();
        if (dirA != dirB)
            return dirA;
        if (descending)
            std::swap(a, b);
        if (order.key == Key::name)
            return names[size_t(a)].compare(names[size_t(b)]) < 0;
        return numbers[size_t(a)] < numbers[size_t(b)];
    };
    std::stable_sort(places.begin(), places.end(), less);

    QList<qsizetype> out;
    out.reserve(count);
    for (qsizetype place : places)
        out.append(rows.at(place));
    return out;
}

} // namespace ListingOrder
