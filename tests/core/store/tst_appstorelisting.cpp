// Folder listings, the quota, and the observable fields of the store.

#include "storefixture.h"

#include "asynctest.h"
#include "devserver.h"
#include "util/bytecountformatter.h"

#include <algorithm>

#include <QSignalSpy>
#include <QTimer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Checks what an AppStore shows of a folder and how it reports changes: sorting, failed or late
// listings, the search filter, quota texts, the loading flag and change signals. Most tests take
// the root listing left by createSignedIn as their baseline, then alter the server's files or add
// a Fault and load again. Late answers and overlapping loads are produced by delaying a response,
// so the order of setting the fault, starting the load and acting on the store is essential.
// Signal spies are attached after sign-in, which keeps its notifications out of the counts.
QStringList names(const QList<DiskResource> &items)
{
    QStringList result;
    for (const DiskResource &item : items)
        result.append(item.displayName());
    return result;
}

} // namespace

class TestAppStoreListing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listingOrder_data();
    void listingOrder();
    void failedListingKeepsTheOldItems();
    void listingArrivingAfterTheUserMovedOnIsDropped_data();
    void listingArrivingAfterTheUserMovedOnIsDropped();
    void quotaAndItsTexts();
    void refreshAllLoadsTheSelectedSection();
    void unchangedWritesEmitNothing_data();
    void unchangedWritesEmitNothing();
    void filteredItems();
    void loadingLastsWhileAnyLoadRuns();
};

void TestAppStoreListing::listingOrder_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("expected");
    // Folders precede files whatever their names: z comes before A.txt.
    QTest::newRow("folders first, case-insensitive")
        << QStringList{u"b.txt"_s, u"A.txt"_s} << QStringList{u"z"_s, u"Y"_s}
        << QStringList{u"Y"_s, u"z"_s, u"A.txt"_s, u"b.txt"_s};
    // Plain code point order would fail here: it puts Zeta.txt before the Cyrillic names and ё
    // after я. The expected order has ё between б and я, and Latin last.
    QTest::newRow("Russian collation")
        << QStringList{u"яблоко.txt"_s, u"Арбуз.txt"_s, u"ёж.txt"_s, u"Zeta.txt"_s, u"борщ.txt"_s}
        << QStringList{u"Фото"_s, u"архив"_s}
        << QStringList{u"архив"_s, u"Фото"_s, u"Арбуз.txt"_s, u"борщ.txt"_s, u"ёж.txt"_s, u"яблоко.txt"_s,
                       u"Zeta.txt"_s};
}

void TestAppStoreListing::listingOrder()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, expected);
    StoreFixture f;
    for (const QString &name : files)
        f.putFile(name);
    for (const QString &name : folders)
        f.makeFolder(name);
    AppStore *store = f.createSignedIn();
    // No load is called, because signing in already leaves the root folder listed.
    QCOMPARE(names(store->items()), expected);
}

// A failed load must report its error without emptying the folder on screen, and the next good
// load must clear that error.
void TestAppStoreListing::failedListingKeepsTheOldItems()
{
    StoreFixture f;
    f.putFile(u"a.txt"_s);
    AppStore *store = f.createSignedIn();
    const QList<DiskResource> before = store->items();
    QCOMPARE(before.size(), 1);

    DevServer::Fault failure;
    failure.status = 500;
    failure.body = R"({"message":"Сервис недоступен","description":"down","error":"Down"})";
    // Only the next listing request fails; the second loadDirectory below is answered normally.
    f.server().addFault(u"GET /v1/disk/resources"_s, failure);
    runTask(store->loadDirectory(u"/"_s));
    QCOMPARE(store->items(), before);
    QVERIFY(store->errorMessage());
    QVERIFY(!store->errorMessage()->isEmpty());
    // The loading flag has to be released on the failing path too.
    QVERIFY(!store->isLoading());

    // A second file makes the successful reload visible: the list grows from 1 to 2.
    f.putFile(u"b.txt"_s);
    runTask(store->loadDirectory(u"/"_s));
    QCOMPARE(store->items().size(), 2);
    QVERIFY(!store->errorMessage());
}

void TestAppStoreListing::listingArrivingAfterTheUserMovedOnIsDropped_data()
{
    QTest::addColumn<QString>("move");
    QTest::addColumn<bool>("kept");
    // The control row: it shows that the delayed listing is applied when nobody moves, so its
    // absence in the other rows is due to the move.
    QTest::newRow("user stays") << u"stay"_s << true;
    QTest::newRow("user opens another folder") << u"folder"_s << false;
    QTest::newRow("user switches section") << u"section"_s << false;
}

// A listing may be applied only while its folder is still the one being shown.
void TestAppStoreListing::listingArrivingAfterTheUserMovedOnIsDropped()
{
    QFETCH(QString, move);
    QFETCH(bool, kept);
    StoreFixture f;
    f.putFile(u"Slow/inside.txt"_s);
    f.makeFolder(u"Other"_s);
    AppStore *store = f.createSignedIn();
    store->navigate(u"disk:/Slow"_s);
    // The first listing of Slow must be in before the fault is added, otherwise that request would
    // take the delay.
    QTRY_COMPARE_WITH_TIMEOUT(names(store->items()), QStringList{u"inside.txt"_s}, 5000);

    // The reload of Slow is held by the server; the user moves on before it arrives.
    f.putFile(u"Slow/new.txt"_s);
    DevServer::Fault slow;
    slow.delayMs = 600;
    f.server().addFault(u"GET /v1/disk/resources"_s, slow);
    // At 100 ms the move falls well inside the 600 ms delay; runTask keeps the event loop running,
    // so the timer can fire. With the store as context, the timer is dropped if the store goes
    // away.
    QTimer::singleShot(100, store, [store, move] {
        if (move == u"folder"_s)
            store->navigate(u"disk:/Other"_s);
        else if (move == u"section"_s)
            store->selectSidebar(SidebarItem::recents);
    });
    runTask(store->loadDirectory(u"disk:/Slow"_s));

    // new.txt was created after the first listing, so it can come only from the delayed one.
    QCOMPARE(names(store->items()).contains(u"new.txt"_s), kept);
    if (move == u"folder"_s)
        QTRY_COMPARE_WITH_TIMEOUT(names(store->items()), QStringList(), 5000); // Other's own listing stays
    QVERIFY(f.settle());
}

void TestAppStoreListing::quotaAndItsTexts()
{
    StoreFixture f;
    // The store gets a token but is not started, which lets the texts be read before any quota is
    // known.
    AppStore *store = f.createStore(f.serverToken());
    // Without disk info both texts show a formatted zero instead of being empty.
    QCOMPARE(store->formattedUsed(), ByteCountFormatter::format(0));
    QCOMPARE(store->formattedTotal(), ByteCountFormatter::format(0));

    f.server().setQuota(2'000'000'000);
    f.putFile(u"big.bin"_s, QByteArray(1'500'000, 'x'));
    store->bootstrap();
    // bootstrap is not awaited here, so the test polls until the quota has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(store->diskInfo().has_value(), 5000);
    // Units are decimal: 2,000,000,000 bytes make exactly 2 ГБ, and 1,500,000 bytes make 1,5 МБ
    // with a decimal comma.
    QCOMPARE(store->formattedTotal(), u"2 ГБ"_s);
    QCOMPARE(store->formattedUsed(), u"1,5 МБ"_s);
    QVERIFY(f.settle());
}

// A refresh costs two requests: the quota, then the listing of the open section. The root folder
// is not fetched again.
void TestAppStoreListing::refreshAllLoadsTheSelectedSection()
{
    StoreFixture f;
    AppStore *store = f.createSignedIn();
    store->selectSidebar(SidebarItem::trash);
    QVERIFY(f.settle());
    f.server().clearRequests();

    runTask(store->refreshAll());
    QStringList routes;
    for (const auto &request : f.server().requests())
        routes.append(request.route());
    QCOMPARE(routes.size(), 2);
    // The quota route shares its prefix with the listings, so the absence of "resources" is what
    // tells them apart.
    QVERIFY(routes[0].startsWith(u"GET /v1/disk"_s) && !routes[0].contains(u"resources"_s));
    QCOMPARE(routes[1], u"GET /v1/disk/trash/resources"_s);
}

void TestAppStoreListing::unchangedWritesEmitNothing_data()
{
    QTest::addColumn<int>("files");
    QTest::newRow("one file") << 1;
    // Compared with the shown listing on a worker thread.
    QTest::newRow("a big folder") << 2100;
}

// Writing a value equal to the current one must stay silent, apart from the fields listed further
// down that notify on every write.
void TestAppStoreListing::unchangedWritesEmitNothing()
{
    QFETCH(int, files);
    StoreFixture f;
    f.putFile(u"a.txt"_s);
    // Starts at 1 because a.txt already counts as one file: 2100 means a.txt and 2099 others.
    for (int i = 1; i < files; ++i)
        f.putFile(u"b %1.txt"_s.arg(i));
    AppStore *store = f.createSignedIn();
    QCOMPARE(store->items().size(), files);

    QSignalSpy items(store, &AppStore::itemsChanged);
    QSignalSpy filtered(store, &AppStore::filteredItemsChanged);
    QSignalSpy loading(store, &AppStore::isLoadingChanged);
    QSignalSpy error(store, &AppStore::errorMessageChanged);
    QSignalSpy search(store, &AppStore::searchTextChanged);
    QSignalSpy section(store, &AppStore::sidebarSelectionChanged);
    QSignalSpy selection(store, &AppStore::selectionChanged);
    QSignalSpy share(store, &AppStore::shareSettingsChanged);
    QSignalSpy diskInfo(store, &AppStore::diskInfoChanged);

    runTask(store->loadDirectory(u"/"_s)); // the same listing again
    QCOMPARE(items.size(), 0);
    QCOMPARE(filtered.size(), 0);
    QCOMPARE(error.size(), 0);
    QCOMPARE(loading.size(), 2); // true, then false

    // From here each setter receives the value the field already holds.
    store->setSearchText(QString());
    store->setSelection({});
    store->setShowLoginSheet(false);
    store->setPasteToken(QString());
    store->selectSidebar(SidebarItem::disk); // pushes nothing new: "/" is already last
    QVERIFY(f.settle());
    QCOMPARE(search.size(), 0);
    QCOMPARE(selection.size(), 0);
    QCOMPARE(section.size(), 0);
    QCOMPARE(items.size(), 0);

    store->setSearchText(u"a"_s);
    QCOMPARE(search.size(), 1);
    // In the one-file row the text "a" still matches the only file, yet one signal is expected. It
    // may come after the call, hence the waiting check.
    QTRY_COMPARE(filtered.size(), 1);

    // These notify on every write.
    store->setShareSettings(store->shareSettings());
    QCOMPARE(share.size(), 1);
    runTask(store->loadDiskInfo());
    QCOMPARE(diskInfo.size(), 1);

    // A change is shown.
    f.putFile(u"c.txt"_s);
    runTask(store->loadDirectory(u"/"_s));
    // One signal for the whole new listing, not one for each row.
    QCOMPARE(items.size(), 1);
    QCOMPARE(store->items().size(), files + 1);
    // Looked up by path, since sorting decides where the new file lands.
    QVERIFY(std::any_of(store->items().cbegin(), store->items().cend(),
                        [](const DiskResource &r) { return r.path == u"disk:/c.txt"_s; }));
}

void TestAppStoreListing::filteredItems()
{
    StoreFixture f;
    f.putFile(u"отчёт за май.pdf"_s);
    f.putFile(u"Report.txt"_s);
    f.putFile(u"photo.jpg"_s);
    AppStore *store = f.createSignedIn();
    // An empty search text lets everything through in the same order.
    QCOMPARE(store->filteredItems(), store->items());

    // Case is ignored for Cyrillic as well as for Latin letters.
    store->setSearchText(u"ОТЧЁТ"_s);
    QCOMPARE(names(store->filteredItems()), QStringList{u"отчёт за май.pdf"_s});
    store->setSearchText(u"REPORT"_s);
    QCOMPARE(names(store->filteredItems()), QStringList{u"Report.txt"_s});
    store->setSearchText(u" "_s); // used as typed
    // The blank is not trimmed away: it matches the one name that contains spaces.
    QCOMPARE(names(store->filteredItems()), QStringList{u"отчёт за май.pdf"_s});
    // Only the folder listing is narrowed.
    QCOMPARE(store->items().size(), 3);
}

// isLoading stays true until the last of overlapping loads has ended.
void TestAppStoreListing::loadingLastsWhileAnyLoadRuns()
{
    StoreFixture f;
    AppStore *store = f.createSignedIn();
    DevServer::Fault slow;
    slow.delayMs = 400;
    f.server().addFault(u"GET /v1/disk/trash/resources"_s, slow);

    // Started first but held for 400 ms, so the folder load below begins and ends inside it.
    QCoro::Task<void> trash = store->loadTrash();
    runTask(store->loadDirectory(u"/"_s));
    // A plain flag reset by each finished load would already be false here.
    QVERIFY(store->isLoading()); // the trash is still on its way
    runTask(std::move(trash));
    // Loading ends only with the slower task.
    QVERIFY(!store->isLoading());
}

QTEST_GUILESS_MAIN(TestAppStoreListing)
#include "tst_appstorelisting.moc"
