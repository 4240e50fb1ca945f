// The file table showing a big listing's rows by position: a search or a chosen order narrows
// or reorders the rows without copying records, and going back to the whole list resets.

#include "main/filetablemodel.h"
#include "main/listingorder.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

DiskResource file(const QString &name, qint64 size)
{
    DiskResource r;
    r.path = u"disk:/a/"_s + name;
    r.name = name;
    r.type = ResourceType::File;
    r.size = size;
    return r;
}

QStringList shown(const FileTableModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row, FileTableModel::NameColumn)).toString();
    return out;
}

} // namespace

class TestFileTableRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsByPosition()
    {
        const QList<DiskResource> items = {file(u"в.txt"_s, 3), file(u"а.txt"_s, 1), file(u"б.txt"_s, 2)};
        FileTableModel model;
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setItems(items);
        QCOMPARE(shown(model), (QStringList{u"в.txt"_s, u"а.txt"_s, u"б.txt"_s}));

        model.setRows(items, {2, 0});
        QCOMPARE(resets.size(), 2);
        QCOMPARE(shown(model), (QStringList{u"б.txt"_s, u"в.txt"_s}));
        QCOMPARE(model.resourceAt(0)->path, u"disk:/a/б.txt"_s);
        QVERIFY(!model.resourceAt(2));
        QCOMPARE(model.rowOf(u"disk:/a/в.txt"_s), 1);
        QCOMPARE(model.rowOf(u"disk:/a/а.txt"_s), -1);

        model.setRows(items, {2, 0}); // unchanged: no reset
        QCOMPARE(resets.size(), 2);

        // The whole list again, although it is the very list the rows were drawn from.
        model.setItems(items);
        QCOMPARE(resets.size(), 3);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(shown(model), (QStringList{u"в.txt"_s, u"а.txt"_s, u"б.txt"_s}));
    }

    void sortedRowsFollowTheSortedList_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("descending");
        QTest::newRow("name") << int(ListingOrder::Key::name) << false;
        QTest::newRow("name descending") << int(ListingOrder::Key::name) << true;
        QTest::newRow("size") << int(ListingOrder::Key::size) << false;
        QTest::newRow("none") << int(ListingOrder::Key::none) << false;
    }
    void sortedRowsFollowTheSortedList()
    {
        QFETCH(int, key);
        QFETCH(bool, descending);
        const ListingOrder::Order order{ListingOrder::Key(key),
                                        descending ? Qt::DescendingOrder : Qt::AscendingOrder};
        QList<DiskResource> items = {file(u"в.txt"_s, 3), file(u"а.txt"_s, 1), file(u"б.txt"_s, 2),
                                     file(u"г.txt"_s, 0)};
        DiskResource folder = file(u"я"_s, 0);
        folder.type = ResourceType::Dir;
        items.append(folder);

        // Every row: the same order as the sorted list.
        const QList<DiskResource> sorted = ListingOrder::sorted(items, order);
        const QList<qsizetype> rows = ListingOrder::sortedRows(items, {0, 1, 2, 3, 4}, order);
        QCOMPARE(rows.size(), sorted.size());
        for (qsizetype i = 0; i < rows.size(); ++i)
            QCOMPARE(items.at(rows.at(i)), sorted.at(i));

        // Some rows: the order of the sorted list restricted to them.
        const QList<qsizetype> some = ListingOrder::sortedRows(items, {0, 2, 4}, order);
        QList<DiskResource> expected;
        for (const DiskResource &r : sorted) {
            if (r.path != items.at(1).path && r.path != items.at(3).path)
                expected.append(r);
        }
        QCOMPARE(some.size(), expected.size());
        for (qsizetype i = 0; i < some.size(); ++i)
            QCOMPARE(items.at(some.at(i)), expected.at(i));
    }
};

QTEST_MAIN(TestFileTableRows)
#include "tst_filetablerows.moc"
