// The folder search as the user types: each narrowing, widening and new listing gives exactly
// the items that a case-insensitive containment test of the display names keeps, in order.

#include "storefixture.h"

#include "asynctest.h"

#include <QTest>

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
};

QTEST_GUILESS_MAIN(TestStoreSearch)
#include "tst_storesearch.moc"
