// Sections, the folder history, and the recent and trash loaders.

#include "storefixture.h"

#include "asynctest.h"
#include "devserver.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Keeps the order of the listing, so comparing the result with a QStringList checks the sorting as
// well as the contents.
QStringList names(const QList<DiskResource> &items)
{
    QStringList result;
    for (const DiskResource &item : items)
        result.append(item.displayName());
    return result;
}

} // namespace

// Test functions here build their own StoreFixture, so the store, its server and its settings are
// not carried from one to the next. Loaders that return a task are driven with runTask(), while
// navigate(), goBack() and selectSidebar() return nothing to wait on and are followed by settle()
// or a polling check.
class TestAppStoreNavigation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sidebarCases();
    void history_data();
    void history();
    void sectionsWithoutListOnlyChangeTheSelection_data();
    void sectionsWithoutListOnlyChangeTheSelection();
    void recentsFallBackToRecentlyModified();
    void recentsUseUploadsWhenThereAreSome();
    void trashInServiceOrder();
    void loadersWithoutClientDoNothing();
};

void TestAppStoreNavigation::sidebarCases()
{
    const QList<SidebarItem> shown = displayCases();
    QCOMPARE(shown.size(), 6);
    // The screenshots section is known to the store and can be selected, as a later test does, but
    // it is not among the six that the sidebar displays.
    QVERIFY(!shown.contains(SidebarItem::screenshots));
    QCOMPARE(shown.first(), SidebarItem::disk);
    QCOMPARE(shown.last(), SidebarItem::tasks);
    // The loop runs over allSidebarItems() rather than the displayed list, so the round trip
    // through the raw value does not depend on what the sidebar happens to show.
    for (SidebarItem item : allSidebarItems())
        QCOMPARE(sidebarItemFromRawValue(rawValue(item)), item);
    QCOMPARE(rawValue(SidebarItem::favorites), u"favorites"_s);
    // Lookup is by exact text: a capital letter is enough to get nullopt, and there is no fallback
    // to a default section.
    QCOMPARE(sidebarItemFromRawValue(u"Disk"_s), std::nullopt);
}

// Steps: "nav:<path>", "back", "disk" (select the disk section), "trash" (select the trash).
void TestAppStoreNavigation::history_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("stack");
    QTest::addColumn<QString>("shown");

    // The stack starts with "/" and that entry is not popped, so a current path exists even after
    // one "back" too many.
    QTest::newRow("back at the root does nothing") << QStringList{u"back"_s} << QStringList{u"/"_s} << u"/"_s;
    QTest::newRow("back returns to the root")
        << QStringList{u"nav:disk:/A"_s, u"back"_s} << QStringList{u"/"_s} << u"/"_s;
    QTest::newRow("same path twice is pushed once")
        << QStringList{u"nav:disk:/A"_s, u"nav:disk:/A"_s} << QStringList{u"/"_s, u"disk:/A"_s} << u"disk:/A"_s;
    // Choosing the disk section adds "/" on top instead of cutting the stack down to its first
    // entry: "/", "disk:/A" becomes "/", "disk:/A", "/". That is why one "back" in the next row
    // leads to A again.
    QTest::newRow("disk section pushes the root again")
        << QStringList{u"nav:disk:/A"_s, u"disk"_s} << QStringList{u"/"_s, u"disk:/A"_s, u"/"_s} << u"/"_s;
    QTest::newRow("back after the disk section returns to A")
        << QStringList{u"nav:disk:/A"_s, u"disk"_s, u"back"_s} << QStringList{u"/"_s, u"disk:/A"_s}
        << u"disk:/A"_s;
    // Selecting the trash neither pushes nor pops, so the folder the user was in is still current
    // on returning to the disk section.
    QTest::newRow("another section keeps the place")
        << QStringList{u"nav:disk:/A"_s, u"nav:disk:/A/B"_s, u"trash"_s}
        << QStringList{u"/"_s, u"disk:/A"_s, u"disk:/A/B"_s} << u"disk:/A/B"_s;
}

void TestAppStoreNavigation::history()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, stack);
    QFETCH(QString, shown);
    StoreFixture f;
    // Three nested levels give each folder used in the rows an entry to recognise it by: A in the
    // root, B in A and deep.txt in B.
    f.putFile(u"A/B/deep.txt"_s);
    f.putFile(u"A/a.txt"_s);
    f.putFile(u"root.txt"_s);
    AppStore *store = f.createSignedIn();

    for (const QString &step : steps) {
        // Only the four characters of "nav:" are removed, so "nav:disk:/A" passes "disk:/A" on
        // with its own colon intact.
        if (step.startsWith(u"nav:"_s))
            store->navigate(step.mid(4));
        else if (step == u"back"_s)
            store->goBack();
        else if (step == u"disk"_s)
            store->selectSidebar(SidebarItem::disk);
        else if (step == u"trash"_s)
            store->selectSidebar(SidebarItem::trash);
        // Settling after each step lets its loading end before the next one begins, so the final
        // listing belongs to the last step and not to an earlier one that answered late.
        QVERIFY(f.settle());
    }
    QCOMPARE(store->pathStack(), stack);
    QCOMPARE(store->currentPath(), shown);
    // The row that ends in the trash skips this check, because there the selection is no longer
    // the disk.
    if (store->sidebarSelection() == SidebarItem::disk) {
        // The listing shown is that of the current folder.
        const QString expected = shown == u"/"_s ? u"A"_s : (shown == u"disk:/A"_s ? u"B"_s : u"deep.txt"_s);
        // Looks for one telling name and not for the exact list, since the root also holds
        // root.txt and A also holds a.txt.
        QTRY_VERIFY_WITH_TIMEOUT(names(store->items()).contains(expected), 5000);
    }
}

void TestAppStoreNavigation::sectionsWithoutListOnlyChangeTheSelection_data()
{
    QTest::addColumn<SidebarItem>("item");
    QTest::newRow("screenshots") << SidebarItem::screenshots;
    QTest::newRow("tasks") << SidebarItem::tasks;
}

void TestAppStoreNavigation::sectionsWithoutListOnlyChangeTheSelection()
{
    QFETCH(SidebarItem, item);
    StoreFixture f;
    AppStore *store = f.createSignedIn();
    // Drops what signing in has already sent, so that the zero below speaks for the selection
    // alone.
    f.server().clearRequests();
    const QStringList stack = store->pathStack();
    store->selectSidebar(item);
    // Counting before the store is quiet could miss a request that the selection had started but
    // not yet sent.
    QVERIFY(f.settle());
    QCOMPARE(store->sidebarSelection(), item);
    QCOMPARE(store->pathStack(), stack);
    QCOMPARE(f.server().requests().size(), 0);
}

void TestAppStoreNavigation::recentsFallBackToRecentlyModified()
{
    StoreFixture f;
    f.putFile(u"changed.txt"_s);
    AppStore *store = f.createSignedIn();
    // A fault with status 200 serves as a canned answer here: the list of uploads comes back
    // successful but empty, which is the condition for the fallback.
    DevServer::Fault none;
    none.status = 200;
    none.body = R"({"items":[],"limit":20})";
    f.server().addFault(u"GET /v1/disk/resources/last-uploaded"_s, none);
    f.server().clearRequests();

    runTask(store->loadRecents());
    QCOMPARE(f.server().requestCount(u"GET /v1/disk/resources/last-uploaded"_s), 1);
    QCOMPARE(f.server().requests(u"GET /v1/disk/resources/last-uploaded"_s).first().queryItem(u"limit"_s), u"20"_s);
    // One request for the uploads and one more for the fallback; a third would mean that something
    // had been loaded twice.
    QCOMPARE(f.server().requests().size(), 2);
    QCOMPARE(names(store->recentItems()), QStringList{u"changed.txt"_s});
    QVERIFY(!store->isLoading());
}

void TestAppStoreNavigation::recentsUseUploadsWhenThereAreSome()
{
    StoreFixture f;
    AppStore *store = f.createSignedIn();
    // Uploading through the store gives the service a last upload to report, unlike putFile(),
    // which the fallback test uses to place its file.
    runTask(store->uploadFiles({f.makeLocalFile(u"up.txt"_s)}));
    f.server().clearRequests();

    runTask(store->loadRecents());
    // A list of uploads with something in it ends the loading, so the request for recently
    // modified files is not sent.
    QCOMPARE(f.server().requests().size(), 1);
    QCOMPARE(names(store->recentItems()), QStringList{u"up.txt"_s});

    // A failure keeps the previous list.
    DevServer::Fault failure;
    // An error must not be treated like an empty answer: the earlier list stays in place and the
    // message tells the user why it was not renewed.
    failure.status = 503;
    failure.body = R"({"message":"Недоступно","description":"x","error":"E"})";
    f.server().addFault(u"GET /v1/disk/resources/last-uploaded"_s, failure);
    runTask(store->loadRecents());
    QCOMPARE(names(store->recentItems()), QStringList{u"up.txt"_s});
    QVERIFY(store->errorMessage());
}

void TestAppStoreNavigation::trashInServiceOrder()
{
    StoreFixture f;
    // The names are chosen so that the possible orders differ: folders first, or the order of
    // deletion, would give z, a.txt, while sorting by name gives a.txt, z.
    f.makeFolder(u"z"_s);
    f.putFile(u"a.txt"_s);
    AppStore *store = f.createSignedIn();
    runTask(store->moveToTrash(StoreFixture::resource(u"disk:/z"_s, ResourceType::Dir)));
    runTask(store->moveToTrash(StoreFixture::resource(u"disk:/a.txt"_s)));

    // Selecting the section is enough to load the trash. No task is returned for it, so the result
    // is polled for.
    store->selectSidebar(SidebarItem::trash);
    QTRY_COMPARE_WITH_TIMEOUT(store->trashItems().size(), 2, 5000);
    // As the service lists them (by name), not folders first.
    QCOMPARE(names(store->trashItems()), (QStringList{u"a.txt"_s, u"z"_s}));
    QVERIFY(f.settle());
}

void TestAppStoreNavigation::loadersWithoutClientDoNothing()
{
    StoreFixture f;
    // Created without a token and without bootstrap(), so the store has no client for the loaders
    // to use.
    AppStore *store = f.createStore();
    // Watching the signal catches more than reading the flag at the end would: a flag switched on
    // and straight off again would leave two emissions behind.
    QSignalSpy loading(store, &AppStore::isLoadingChanged);
    runTask(store->loadRecents());
    runTask(store->loadTrash());
    runTask(store->loadDirectory(u"/"_s));
    runTask(store->loadFavorites());
    runTask(store->loadPublicItems());
    runTask(store->refreshAll());
    QCOMPARE(loading.size(), 0);
    QCOMPARE(f.server().requests().size(), 0);
}

QTEST_GUILESS_MAIN(TestAppStoreNavigation)
#include "tst_appstorenavigation.moc"
