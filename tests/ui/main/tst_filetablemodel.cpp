/*
 * Checks the table model behind the file list: the texts, symbols and marks of its cells, the sync
 * label worked out from a policy, and the signals sent on a change. Each test makes its own model,
 * fills it through setItems(), changes an input and reads cells back by index. Signal counts
 * matter as much as values, because an unchanged input must not refresh the view and a new listing
 * must arrive as one reset.
 */
#include "main/filetablemodel.h"
#include "sync/syncmode.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// The name is the part of the path after the last slash: "disk:/dir/file1.txt" gives "file1.txt".
DiskResource resource(const QString &path, bool folder, std::optional<qint64> size = std::nullopt,
                      std::optional<QString> publicUrl = std::nullopt)
{
    DiskResource r;
    r.path = path;
    r.name = path.section(u'/', -1);
    r.type = folder ? ResourceType::Dir : ResourceType::File;
    r.size = size;
    r.modified = RecordDate(u"2024-03-05T11:07:00+00:00"_s);
    r.publicUrl = std::move(publicUrl);
    return r;
}

// The tests address these by row number, so the order is fixed: 0 is a folder with a size, 1 a
// file with a size and no link, 2 a file with a link and no size.
QList<DiskResource> sample()
{
    return {resource(u"disk:/Фото"_s, true, 4096), resource(u"disk:/a.pdf"_s, false, 1500),
            resource(u"disk:/b.zip"_s, false, std::nullopt, u"http://127.0.0.1/d/k"_s)};
}
} // namespace

class TestFileTableModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void passesModelTester();
    void cells();
    void marksFollowFavouritesAndSection();
    void syncColumnFollowsPolicy();
    void newListingIsOneReset();
};

void TestFileTableModel::passesModelTester()
{
    FileTableModel model;
    // Attached before the first change, since it checks the model's consistency as the signals
    // arrive. The calls below run through each setter and end by emptying and refilling the model.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setItems(sample());
    model.setFavoritePaths({u"disk:/a.pdf"_s});
    model.setFavoriteMarksShown(false);
    SyncPolicyStore policy;
    // Policy paths start at "/", while the favourites above use the full "disk:/" path of the
    // resource.
    policy.pathModes.insert(u"/a.pdf"_s, SyncMode::everywhere);
    model.setPolicy(policy);
    model.setItems({});
    model.setItems(sample());
}

void TestFileTableModel::cells()
{
    FileTableModel model;
    model.setItems(sample());
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 4);
    const QStringList headers = {u"Имя"_s, u"Размер"_s, u"Изменён"_s, u"Синхр."_s};
    for (int column = 0; column < 4; ++column)
        QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), headers[column]);

    QCOMPARE(model.index(0, FileTableModel::NameColumn).data().toString(), u"Фото"_s);
    QCOMPARE(model.index(0, FileTableModel::NameColumn).data(FileTableModel::SymbolRole).toString(), u"folder.fill"_s);
    QCOMPARE(model.index(0, FileTableModel::SizeColumn).data().toString(), u"—"_s);
    QCOMPARE(model.index(1, FileTableModel::SizeColumn).data().toString(), u"2 КБ"_s);
    QCOMPARE(model.index(2, FileTableModel::SizeColumn).data().toString(), u"0 байт"_s);
    QVERIFY(!model.index(1, FileTableModel::ModifiedColumn).data().toString().isEmpty());
    QVERIFY(!model.index(0, FileTableModel::NameColumn).data(Qt::DecorationRole).value<QIcon>().isNull());
    QCOMPARE(model.index(2, 0).data(FileTableModel::LinkMarkRole).toBool(), true);
    QCOMPARE(model.index(1, 0).data(FileTableModel::LinkMarkRole).toBool(), false);
    QCOMPARE(model.rowOf(u"disk:/b.zip"_s), 2);
    // An unknown path gives -1. Row 3 is one past the last of the three rows and gives a null
    // pointer, so callers have to test for it.
    QCOMPARE(model.rowOf(u"disk:/none"_s), -1);
    QVERIFY(model.resourceAt(3) == nullptr);
}

void TestFileTableModel::marksFollowFavouritesAndSection()
{
    FileTableModel model;
    model.setItems(sample());
    // Created after setItems(), so it counts the later changes alone.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setFavoritePaths({u"disk:/a.pdf"_s});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.index(1, 0).data(FileTableModel::FavoriteMarkRole).toBool(), true);
    QCOMPARE(model.index(0, 0).data(FileTableModel::FavoriteMarkRole).toBool(), false);
    // The shared-links section never shows the star.
    model.setFavoriteMarksShown(false);
    QCOMPARE(model.index(1, 0).data(FileTableModel::FavoriteMarkRole).toBool(), false);
    // An unchanged value refreshes nothing.
    model.setFavoritePaths({u"disk:/a.pdf"_s});
    model.setFavoriteMarksShown(false);
    // Two in all: one for the new favourite and one for hiding the marks; the two repeated calls
    // add none.
    QCOMPARE(changed.count(), 2);
}

void TestFileTableModel::syncColumnFollowsPolicy()
{
    FileTableModel model;
    model.setItems(sample());
    SyncPolicyStore policy;
    policy.globalMode = SyncMode::cloudOnly;
    policy.pathModes.insert(u"/Фото"_s, SyncMode::computerOnly);
    model.setPolicy(policy);
    // The folder's own mode wins over the global one; a.pdf has no entry of its own and falls back
    // to the global mode.
    QCOMPARE(model.index(0, FileTableModel::SyncColumn).data().toString(), shortLabel(SyncMode::computerOnly));
    QCOMPARE(model.index(1, FileTableModel::SyncColumn).data().toString(), shortLabel(SyncMode::cloudOnly));
}

void TestFileTableModel::newListingIsOneReset()
{
    QList<DiskResource> big;
    big.reserve(100'000);
    for (int i = 0; i < 100'000; ++i)
        big.append(resource(u"disk:/dir/file%1.txt"_s.arg(i), false, i));
    FileTableModel model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    model.setItems(big);
    // One reset and no row insertions: with 100,000 rows, a signal for each would make the view do
    // its work again and again.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserts.count(), 0);
    QCOMPARE(model.rowCount(), 100'000);
    // The same listing again changes nothing.
    model.setItems(big);
    // Still 1 after the second call, so the model has to recognise an equal listing before it
    // resets; a reset would cost the view its selection.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.index(99'999, 0).data().toString(), u"file99999.txt"_s);
}

QTEST_MAIN(TestFileTableModel)
#include "tst_filetablemodel.moc"
