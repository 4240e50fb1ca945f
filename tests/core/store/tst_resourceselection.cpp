// The table's selection kept by positions in a listing: the same paths as the plain set, the
// positions given back only for that very listing, equal to a set of the same paths.

#include "store/resourceselection.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QList<DiskResource> listing(const QStringList &names)
{
    QList<DiskResource> out;
    for (const QString &name : names) {
        DiskResource r;
        r.path = u"disk:/"_s + name;
        r.name = name;
        out.append(r);
    }
    return out;
}

QBitArray bits(qsizetype size, const QList<qsizetype> &set)
{
    QBitArray out(size);
    for (qsizetype i : set)
        out.setBit(i);
    return out;
}

} // namespace

class TestResourceSelection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void positionsStandForTheirPaths()
    {
        const QList<DiskResource> items = listing({u"а"_s, u"б"_s, u"в"_s, u"г"_s});
        const ResourceSelection selection(items, bits(4, {1, 3}));
        QCOMPARE(selection.size(), 2);
        QVERIFY(!selection.isEmpty());
        QCOMPARE(selection, ResourceSelection(items, bits(4, {1, 3})));
        QVERIFY(!(selection == ResourceSelection(items, bits(4, {1}))));

        // Only for the listing it was made on: an equal copy is another listing.
        QVERIFY(selection.positionsIn(items));
        QCOMPARE(*selection.positionsIn(items), bits(4, {1, 3}));
        QList<DiskResource> copy = items;
        copy.detach();
        QVERIFY(!selection.positionsIn(copy));
        QVERIFY(!ResourceSelection(QSet<QString>{u"disk:/б"_s}).positionsIn(items));

        // Its paths; from then on it is held by them.
        QCOMPARE(selection.paths(), (QSet<QString>{u"disk:/б"_s, u"disk:/г"_s}));
        QVERIFY(!selection.positionsIn(items));
        QCOMPARE(selection.size(), 2);
        QCOMPARE(selection, ResourceSelection(QSet<QString>{u"disk:/г"_s, u"disk:/б"_s}));
        QVERIFY(!(selection == ResourceSelection(QSet<QString>{u"disk:/б"_s})));
        // The same paths by position in another listing: equal all the same.
        const QList<DiskResource> other = listing({u"г"_s, u"б"_s});
        QCOMPARE(ResourceSelection(items, bits(4, {1, 3})), ResourceSelection(other, bits(2, {0, 1})));
        QVERIFY(ResourceSelection().isEmpty());
        QVERIFY(ResourceSelection(items, bits(4, {})).isEmpty());
        QVERIFY(!ResourceSelection(items, bits(4, {})).positionsIn(items));
    }
};

QTEST_GUILESS_MAIN(TestResourceSelection)
#include "tst_resourceselection.moc"
