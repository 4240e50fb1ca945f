// The folder search as the user types: each narrowing, widening and new listing gives exactly
// the items that a case-insensitive containment test of the display names keeps, in order.

#include "storefixture.h"

#include "asynctest.h"
#include "store/listingprep.h"
#include "store/searchindex.h"

#include <QSignalSpy>
#include <QTest>
#include <QSemaphore>
#include <QThreadPool>

using namespace Qt::StringLiterals;

namespace {

QStringList names(const QList<DiskResource> &items)
{
    QStringList out;
    for (const DiskResource &item : items)
        out << item.displayName();
    return out;
}

// What the containment test keeps, computed the plain way.
QStringList expected(const QList<DiskResource> &items, const QString &text)
{
    QStringList out;
    for (const DiskResource &item : items) {
        if (item.displayName().contains(text, Qt::CaseInsensitive))
            out << item.displayName();
    }
    return out;
}

} // namespace

class TestStoreSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typingNarrowsAndWidensLikeThePlainTest()
    {
        StoreFixture f;
        const QStringList files = {u"Отчёт.pdf"_s, u"отчёт-2.txt"_s, u"ОТЧЁТ 3"_s, u"Фото.jpg"_s,
                                   u"Straße.txt"_s, u"STRASSE.txt"_s, u"𐐀 deseret.txt"_s,
                                   u"İstanbul.txt"_s, u"ΣΊΣΥΦΟΣ.txt"_s};
        for (const QString &file : files)
            f.putFile(file);
        f.makeFolder(u"Отчёты"_s);
        AppStore *store = f.createSignedIn();
        QCOMPARE(store->items().size(), files.size() + 1);

        const QStringList typed = {u"о"_s, u"От"_s, u"отЧ"_s, u"отчёт-"_s, u"отч"_s, u"Ф"_s,
                                   u"ss"_s, u"ß"_s, u"𐐨"_s, u"i"_s, u"ς"_s, u"σίσ"_s, u"x"_s, u"."_s};
        for (const QString &text : typed) {
            store->setSearchText(text);
            QCOMPARE(names(store->filteredItems()), expected(store->items(), text));
        }
    }

    void aNewListingIsSearchedAfresh()
    {
        StoreFixture f;
        f.putFile(u"Отчёт.pdf"_s);
        AppStore *store = f.createSignedIn();
        store->setSearchText(u"отч"_s);
        QCOMPARE(names(store->filteredItems()), QStringList{u"Отчёт.pdf"_s});
        f.putFile(u"отчёт 2.pdf"_s);
        f.putFile(u"письмо.txt"_s);
        runTask(store->loadDirectory(store->currentPath()));
        QCOMPARE(store->items().size(), 3);
        store->setSearchText(u"отчё"_s);
        QCOMPARE(names(store->filteredItems()), (QStringList{u"отчёт 2.pdf"_s, u"Отчёт.pdf"_s}));
    }

    // A big listing is searched on a worker thread: the change is told once the matches are
    // in, and a text typed over before its matches came is never told nor kept.
    void aBigListingIsSearchedOnAWorkerThread()
    {
        StoreFixture f;
        for (int i = 0; i < 2100; ++i)
            f.putFile(u"файл %1.txt"_s.arg(i));
        f.putFile(u"Отчёт.pdf"_s);
        AppStore *store = f.createSignedIn();
        QCOMPARE(store->items().size(), 2101);
        QSignalSpy changed(store, &AppStore::filteredItemsChanged);
        store->setSearchText(u"отч"_s);
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(names(store->filteredItems()), QStringList{u"Отчёт.pdf"_s});

        // The worker held back until all three texts are typed.
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QSemaphore hold;
        pool->start([&hold] { hold.acquire(); });
        store->setSearchText(u"1"_s);
        store->setSearchText(u"Л 11"_s);
        store->setSearchText(u"л 2"_s);
        hold.release();
        QTRY_COMPARE(changed.size(), 2);
        pool->waitForDone();
        QCoreApplication::processEvents();
        pool->setMaxThreadCount(threads);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(names(store->filteredItems()), expected(store->items(), u"л 2"_s));
        QCOMPARE(store->filteredIndices().size(), 211);
    }

    // The index lays the names end to end: a hit never reaches from one name into the next,
    // a name holding the separator itself is still searched as one name, and a search among
    // some positions only gives those.
    void theIndexSearchesNameByName_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QList<qsizetype>>("among"); // empty: all
        QTest::addColumn<QList<qsizetype>>("expected");
        QTest::newRow("one letter") << u"Б"_s << QList<qsizetype>{} << QList<qsizetype>{1, 2, 4};
        QTest::newRow("two letters") << u"аб"_s << QList<qsizetype>{} << QList<qsizetype>{2, 4};
        QTest::newRow("across two names") << QString(u"а"_s + QChar(0) + u"б"_s) << QList<qsizetype>{}
                                          << QList<qsizetype>{};
        QTest::newRow("the last letter of the last name") << u"я"_s << QList<qsizetype>{}
                                                          << QList<qsizetype>{5};
        QTest::newRow("a separator in the needle") << QString(u"в"_s + QChar(0) + u"г"_s) << QList<qsizetype>{}
                                                   << QList<qsizetype>{3};
        QTest::newRow("separator alone") << QString(QChar(0)) << QList<qsizetype>{} << QList<qsizetype>{3};
        QTest::newRow("among some") << u"б"_s << QList<qsizetype>{0, 2, 3, 4} << QList<qsizetype>{2, 4};
        QTest::newRow("nothing") << u"ж"_s << QList<qsizetype>{} << QList<qsizetype>{};
    }
    void theIndexSearchesNameByName()
    {
        QFETCH(QString, needle);
        QFETCH(QList<qsizetype>, among);
        QFETCH(QList<qsizetype>, expected);
        QList<DiskResource> items;
        const QString withSeparator = u"в"_s + QChar(0) + u"г"_s;
        for (const QString &name : QStringList{u"ха"_s, u"бу"_s, u"Баба"_s, withSeparator, u"xАБy"_s, u"ея"_s}) {
            DiskResource r;
            r.path = u"disk:/"_s + name;
            r.name = name;
            items.append(r);
        }
        const SearchIndex index(items);
        QCOMPARE(index.size(), items.size());
        QCOMPARE(index.key(3), QStringView(withSeparator));
        const QString folded = ListingPrep::searchFolded(needle);
        QCOMPARE(index.matches(folded, among.isEmpty() ? nullptr : &among), expected);
    }
};

QTEST_GUILESS_MAIN(TestStoreSearch)
#include "tst_storesearch.moc"
