// The column orders made once per listing: every order of the whole listing and of any part of
// it is the one a plain stable sort gives (QCollator::compare in the comparator, the direction
// turned round in the comparator), ties and folders-first included.

#include "store/columnorder.h"

#include <QCollator>
#include <QDateTime>
#include <QTest>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ColumnOrder::Key)

namespace {

DiskResource entry(const QString &name, bool folder, std::optional<qint64> size,
                   std::optional<QString> modified)
{
    DiskResource r;
    r.path = u"disk:/a/"_s + name;
    r.name = name;
    r.type = folder ? ResourceType::Dir : ResourceType::File;
    r.size = size;
    if (modified)
        r.modified = RecordDate(*modified);
    return r;
}

// Ties in every key: names equal but for case, equal sizes, missing sizes and dates, one date
// unreadable, the same moment written in two zones; numbers in names; folders among files.
QList<DiskResource> listing()
{
    return {
        entry(u"файл 10"_s, false, 300, u"2024-05-01T10:00:00+00:00"_s),
        entry(u"Папка"_s, true, std::nullopt, u"2024-01-01T00:00:00+00:00"_s),
        entry(u"файл 9"_s, false, 300, u"2024-05-01T13:00:00+03:00"_s),
        entry(u"Отчёт"_s, false, 100, std::nullopt),
        entry(u"b.txt"_s, false, std::nullopt, u"не дата"_s),
        entry(u"отчёт"_s, false, 100, u"2024-02-01T10:00:00.250+00:00"_s),
        entry(u"архив"_s, true, std::nullopt, u"2023-12-31T23:00:00+00:00"_s),
        entry(u"A.txt"_s, false, 5, u"2024-02-01T10:00:00+00:00"_s),
        entry(u"ОТЧЁТ"_s, false, 100, std::nullopt),
        entry(u"Яблоко"_s, false, 0, u"2024-03-01T10:00:00+00:00"_s),
        entry(u"папка"_s, true, std::nullopt, u"2024-01-01T00:00:00+00:00"_s),
    };
}

qint64 when(const DiskResource &r)
{
    if (!r.modified)
        return std::numeric_limits<qint64>::min();
    const QDateTime t = QDateTime::fromString(r.modified->text(), Qt::ISODateWithMs);
    return t.isValid() ? t.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// The plain way: a stable sort of the rows with the comparison made in the comparator.
QList<qsizetype> plain(const QList<DiskResource> &items, QList<qsizetype> rows, ColumnOrder::Key key,
                       bool descending)
{
    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    const auto less = [&](qsizetype a, qsizetype b) {
        const DiskResource &x = items.at(a);
        const DiskResource &y = items.at(b);
        if (x.isDir() != y.isDir())
            return x.isDir();
        const DiskResource &first = descending ? y : x;
        const DiskResource &second = descending ? x : y;
        switch (key) {
        case ColumnOrder::Key::name:
            return collator.compare(first.displayName(), second.displayName()) < 0;
        case ColumnOrder::Key::size:
            return (first.isDir() ? 0 : first.size.value_or(0)) < (second.isDir() ? 0 : second.size.value_or(0));
        default:
            return when(first) < when(second);
        }
    };
    std::stable_sort(rows.begin(), rows.end(), less);
    return rows;
}

QStringList names(const QList<DiskResource> &items, const QList<qsizetype> &rows)
{
    QStringList out;
    for (qsizetype row : rows)
        out << items.at(row).displayName();
    return out;
}

} // namespace

class TestColumnOrder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyOrderIsThePlainSort_data()
    {
        QTest::addColumn<ColumnOrder::Key>("key");
        QTest::addColumn<bool>("descending");
        for (const auto &[key, label] : {std::pair{ColumnOrder::Key::name, "name"},
                                         std::pair{ColumnOrder::Key::size, "size"},
                                         std::pair{ColumnOrder::Key::modified, "date"}}) {
            QTest::addRow("%s rising", label) << key << false;
            QTest::addRow("%s falling", label) << key << true;
        }
    }
    void everyOrderIsThePlainSort()
    {
        QFETCH(ColumnOrder::Key, key);
        QFETCH(bool, descending);
        const QList<DiskResource> items = listing();
        const ColumnOrder::Order order{key, descending ? Qt::DescendingOrder : Qt::AscendingOrder};
        const ColumnOrder::Table table(items);
        QCOMPARE(table.size(), items.size());

        QList<qsizetype> all(items.size());
        std::iota(all.begin(), all.end(), qsizetype(0));
        const QList<qsizetype> expected = plain(items, all, key, descending);
        QCOMPARE(names(items, table.rows(order)), names(items, expected));
        QCOMPARE(table.rows(order), expected);
        QCOMPARE(ColumnOrder::sortedRows(items, all, order), expected);

        // Parts of the listing as a search leaves them (rising); sortedRows takes any order.
        const QList<QList<qsizetype>> parts = {{}, {4}, {0, 2, 3, 5, 8}, {1, 3, 6, 10}, {1, 3, 5, 7, 9}};
        for (const QList<qsizetype> &part : parts) {
            const QList<qsizetype> want = plain(items, part, key, descending);
            QCOMPARE(table.restrictedTo(order, part), want);
            QCOMPARE(ColumnOrder::sortedRows(items, part, order), want);
        }
        const QList<qsizetype> shuffled = {10, 1, 6, 3, 8};
        QCOMPARE(ColumnOrder::sortedRows(items, shuffled, order), plain(items, shuffled, key, descending));
    }

    void noOrderKeepsTheListing()
    {
        const QList<DiskResource> items = listing();
        const ColumnOrder::Table table(items);
        QCOMPARE(table.rows({}), (QList<qsizetype>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        QCOMPARE(table.restrictedTo({}, {5, 2}), (QList<qsizetype>{5, 2}));
        QCOMPARE(ColumnOrder::sortedRows(items, {5, 2}, {}), (QList<qsizetype>{5, 2}));
        QCOMPARE(ColumnOrder::Table(QList<DiskResource>{}).rows({ColumnOrder::Key::name}), QList<qsizetype>{});
    }

    void fallingKeepsTiesInTheirListingOrder()
    {
        // Spelled out once: the three "отчёт" rows are equal by name and by size, and stay in
        // the order they are listed in, whichever way the order runs.
        const QList<DiskResource> items = listing();
        const ColumnOrder::Table table(items);
        QCOMPARE(names(items, table.rows({ColumnOrder::Key::name, Qt::DescendingOrder})),
                 (QStringList{u"Папка"_s, u"папка"_s, u"архив"_s, u"b.txt"_s, u"A.txt"_s, u"Яблоко"_s,
                              u"файл 10"_s, u"файл 9"_s, u"Отчёт"_s, u"отчёт"_s, u"ОТЧЁТ"_s}));
        QCOMPARE(names(items, table.rows({ColumnOrder::Key::size, Qt::DescendingOrder})),
                 (QStringList{u"Папка"_s, u"архив"_s, u"папка"_s, u"файл 10"_s, u"файл 9"_s, u"Отчёт"_s,
                              u"отчёт"_s, u"ОТЧЁТ"_s, u"A.txt"_s, u"b.txt"_s, u"Яблоко"_s}));
    }
};

QTEST_GUILESS_MAIN(TestColumnOrder)
#include "tst_columnorder.moc"
