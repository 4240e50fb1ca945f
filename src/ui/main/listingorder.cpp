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
    const QDateTime when = QDateTime::fromString(*item.modified, Qt::ISODateWithMs);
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

    // Keys computed once per row, then an index sort: cheap for 100,000 rows.
    const qsizetype count = items.size();
    std::vector<qsizetype> rows(static_cast<size_t>(count));
    std::iota(rows.begin(), rows.end(), qsizetype(0));
    std::vector<QCollatorSortKey> names;
    std::vector<qint64> numbers;
    if (order.key == Key::name) {
        QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(true);
        names.reserve(size_t(count));
        for (const DiskResource &item : std::as_const(items))
            names.push_back(collator.sortKey(item.displayName()));
    } else {
        numbers.reserve(size_t(count));
        for (const DiskResource &item : std::as_const(items))
            numbers.push_back(order.key == Key::size ? (item.isDir() ? 0 : item.size.value_or(0))
                                                     : modifiedKey(item));
    }
    const bool descending = order.direction == Qt::DescendingOrder;
    auto less = [&](qsizetype a, qsizetype b) {
        const bool dirA = items.at(a).isDir();
        const bool dirB = items.at(b).isDir();
        if (dirA != dirB)
            return dirA;
        if (descending)
            std::swap(a, b);
        if (order.key == Key::name)
            return names[size_t(a)].compare(names[size_t(b)]) < 0;
        return numbers[size_t(a)] < numbers[size_t(b)];
    };
    std::stable_sort(rows.begin(), rows.end(), less);

    QList<DiskResource> out;
    out.reserve(count);
    for (qsizetype row : rows)
        out.append(std::move(items[row]));
    return out;
}

} // namespace ListingOrder
