// Favourites and the public links of other users.

#include "storefixture.h"

#include "asynctest.h"
#include "devserver.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Checks how an AppStore keeps starred paths and links to other users' published files, comparing
// the lists it shows, the values it leaves in settings and the requests DevServer received. Each
// test body builds its own StoreFixture, seeds server files or settings before signing in, then
// awaits store coroutines with runTask or lets background work finish with settle. Request counts
// are cleared just before the step being measured, so sign-in traffic stays out of them. The
// overlap tests delay a server answer with a Fault, change the store meanwhile, and then require
// the late result to respect that change.
QStringList names(const QList<DiskResource> &items)
{
    QStringList result;
    for (const DiskResource &item : items)
        result.append(item.displayName());
    return result;
}

// Returns the path parameter of the folder and file lookups in the order the server reports them,
// so a test can compare the order of requests and not just their number.
QStringList requestedPaths(DevServer &server)
{
    QStringList paths;
    for (const auto &request : server.requests(u"GET /v1/disk/resources"_s))
        paths.append(request.queryItem(u"path"_s));
    return paths;
}

} // namespace

// Qt Test runs the private slots in declaration order and feeds a slot from the one of the same
// name ending in _data, once for each row. Renaming one of such a pair without the other breaks
// the link.
class TestAppStoreLinks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toggleFavouritePersistsAtOnce();
    void favouritesLoadInOrderAndDropVanishedPaths();
    void lastVanishedFavouriteStaysStored();
    void toggleInTheFavouritesSectionReloads();
    void addPublicLink();
    void refusedLinks_data();
    void refusedLinks();
    void removeKeepsListsInStep();
    void failingLinkIsRetriedNextTime();
    void failedLinkRowCanBeRemoved();
    void addingAFailedLinkAgainRetriesIt();
    void linkAddedOrRemovedWhileTheSectionLoads_data();
    void linkAddedOrRemovedWhileTheSectionLoads();
    void starChangedWhileFavouritesLoad_data();
    void starChangedWhileFavouritesLoad();
};

// Follows one star through adding, loading, removing and signing out, with the toggles made
// outside the favourites section.
void TestAppStoreLinks::toggleFavouritePersistsAtOnce()
{
    StoreFixture f;
    f.makeFolder(u"A"_s);
    AppStore *store = f.createSignedIn();
    store->selectSidebar(SidebarItem::favorites);
    QVERIFY(f.settle());
    const DiskResource folder = StoreFixture::resource(u"disk:/A"_s, ResourceType::Dir);

    // Leaving the favourites section matters: a star toggled inside it starts a reload, which
    // would spoil the zero request count checked further down.
    store->selectSidebar(SidebarItem::disk);
    QVERIFY(f.settle());
    f.server().clearRequests();
    store->toggleFavorite(folder);
    QCOMPARE(store->statusMessage(), u"Добавлено в избранное: A"_s);
    // Nothing runs the event loop between the toggle and this check, so the path must be written
    // to settings inside toggleFavorite itself.
    QCOMPARE(f.storedFavourites(), QStringList{u"disk:/A"_s});
    QVERIFY(store->isFavorite(u"disk:/A"_s));

    // Outside the section a new star changes only the set of paths; the row with its details comes
    // from an explicit load.
    runTask(store->loadFavorites());
    QCOMPARE(names(store->favoriteItems()), QStringList{u"A"_s});
    f.server().clearRequests();

    store->toggleFavorite(folder);
    QCOMPARE(store->statusMessage(), u"Убрано из избранного: A"_s);
    // Removing needs no load: the row leaves the shown list within the call.
    QVERIFY(store->favoriteItems().isEmpty());
    QVERIFY(f.storedFavourites().isEmpty());
    // Settling first gives a wrongly queued request time to reach the server; without it the zero
    // below would prove little.
    QVERIFY(f.settle());
    QCOMPARE(f.server().requests().size(), 0);

    // Favourites survive sign-out, stored for the account.
    store->toggleFavorite(StoreFixture::resource(u"disk:/B"_s));
    store->logout();
    QCOMPARE(f.storedFavourites(), QStringList{u"disk:/B"_s});
}

// Request order, shown order and stored order are checked separately, because the first and the
// second differ.
void TestAppStoreLinks::favouritesLoadInOrderAndDropVanishedPaths()
{
    StoreFixture f;
    f.putFile(u"b"_s);
    f.putFile(u"A"_s);
    f.makeFolder(u"c"_s);
    // Stored deliberately unsorted, so the sorted requests below cannot simply echo the stored
    // order.
    f.settings().setValue(u"FavoritePaths"_s, QStringList{u"disk:/gone"_s, u"disk:/b"_s, u"disk:/c"_s, u"disk:/A"_s});
    AppStore *store = f.createSignedIn();
    f.server().clearRequests();

    runTask(store->loadFavorites());
    // One lookup goes out for each path, the vanished one included, since only the server's answer
    // tells that it is gone.
    QCOMPARE(requestedPaths(f.server()), (QStringList{u"disk:/A"_s, u"disk:/b"_s, u"disk:/c"_s, u"disk:/gone"_s}));
    // The shown list puts the folder c ahead of the files, although its path was requested third.
    QCOMPARE(names(store->favoriteItems()), (QStringList{u"c"_s, u"A"_s, u"b"_s}));
    QCOMPARE(store->favoritePaths(), (QSet<QString>{u"disk:/A"_s, u"disk:/b"_s, u"disk:/c"_s}));
    QCOMPARE(f.storedFavourites(), (QStringList{u"disk:/A"_s, u"disk:/b"_s, u"disk:/c"_s}));
    QVERIFY(!store->errorMessage()); // a vanished favourite is dropped silently
    QVERIFY(!store->isLoading());
}

// The exception to dropping vanished paths: if that would leave no favourites, the set in memory
// becomes empty but the stored list keeps its old content.
void TestAppStoreLinks::lastVanishedFavouriteStaysStored()
{
    StoreFixture f;
    f.settings().setValue(u"FavoritePaths"_s, QStringList{u"disk:/gone"_s});
    AppStore *store = f.createSignedIn();
    runTask(store->loadFavorites());
    QVERIFY(store->favoritePaths().isEmpty());
    QVERIFY(store->favoriteItems().isEmpty());
    QCOMPARE(f.storedFavourites(), QStringList{u"disk:/gone"_s});
}

// With the favourites section open, a new star must bring its row by itself; no load is called
// here.
void TestAppStoreLinks::toggleInTheFavouritesSectionReloads()
{
    StoreFixture f;
    f.putFile(u"x.txt"_s);
    AppStore *store = f.createSignedIn();
    store->selectSidebar(SidebarItem::favorites);
    // The section's own first load has to end before the toggle, otherwise that load could be the
    // one that brings the row.
    QVERIFY(f.settle());
    store->toggleFavorite(StoreFixture::resource(u"disk:/x.txt"_s));
    QTRY_COMPARE_WITH_TIMEOUT(names(store->favoriteItems()), QStringList{u"x.txt"_s}, 5000);
}

// Covers a successful add from untidy input to the stored link, the shown row and the messages.
void TestAppStoreLinks::addPublicLink()
{
    StoreFixture f;
    f.putFile(u"shared/Фото.jpg"_s, "jpeg");
    // A public link is the server's origin, then /d/, then the key that publish returns; the other
    // tests build theirs the same way.
    const QString link = f.server().origin().toString() + u"/d/"_s + f.server().publish(u"disk:/shared/Фото.jpg"_s);
    AppStore *store = f.createSignedIn();
    runTask(store->createFolder(u"/bad/nested"_s)); // leaves an error behind
    QVERIFY(store->errorMessage());

    // Blanks and a line break around the link are trimmed, and the bare link is what gets stored.
    // A line break inside the text is refused instead, see refusedLinks.
    runTask(store->addPublicLink(u"  "_s + link + u"\n"_s));
    QCOMPARE(f.settings().value(u"PublicLinks"_s).toStringList(), QStringList{link});
    QCOMPARE(store->publicItems().size(), 1);
    const DiskResource item = store->publicItems().first();
    // A public row carries the link itself as its path, not the owner's disk:/ path. Removal and
    // the failure lookups rely on the link as the row's identity.
    QCOMPARE(item.path, link);
    QCOMPARE(item.publicKey, link);
    QCOMPARE(item.publicUrl, link);
    QCOMPARE(item.name, u"Фото.jpg"_s);
    // The four bytes of "jpeg" written above.
    QCOMPARE(item.size, 4);
    QVERIFY(!item.md5 && !item.originPath && !item.embedded);
    QCOMPARE(store->statusMessage(), u"Добавлено: Фото.jpg"_s);
    // The error left by createFolder must be gone: a successful add clears it.
    QVERIFY(!store->errorMessage());
}

void TestAppStoreLinks::refusedLinks_data()
{
    QTest::addColumn<QString>("text"); // "<link>" stands for a valid link already added
    // Zero in each row, as refusal has to happen before anything is sent.
    QTest::addColumn<int>("requests");
    QTest::newRow("no recognised domain") << u"https://elsewhere.example/d/abc"_s << 0;
    QTest::newRow("line break inside") << u"<link>\nrm -rf"_s << 0;
    QTest::newRow("escape inside") << u"<link>\x1b[2J"_s << 0;
    QTest::newRow("duplicate") << u"<link>"_s << 0;
    // Trimming comes before the duplicate check, so the blanks do not turn a known link into a new
    // one.
    QTest::newRow("duplicate with blanks") << u" <link> "_s << 0;
}

void TestAppStoreLinks::refusedLinks()
{
    QFETCH(QString, text);
    QFETCH(int, requests);
    StoreFixture f;
    f.putFile(u"a.txt"_s);
    const QString link = f.server().origin().toString() + u"/d/"_s + f.server().publish(u"disk:/a.txt"_s);
    AppStore *store = f.createSignedIn();
    // One good link is added first, giving the duplicate rows something to collide with and the
    // others a list that must stay untouched.
    runTask(store->addPublicLink(link));
    QCOMPARE(store->publicItems().size(), 1);
    // Kept for comparison: a refusal sets the error but leaves the last success message standing.
    const auto status = store->statusMessage();
    f.server().clearRequests();

    runTask(store->addPublicLink(text.replace(u"<link>"_s, link)));
    // A duplicate gets the same message as a malformed link.
    QCOMPARE(store->errorMessage(), u"Некорректная публичная ссылка"_s);
    QCOMPARE(f.server().requests().size(), requests);
    QCOMPARE(store->statusMessage(), status);
    QCOMPARE(store->publicItems().size(), 1);
    QCOMPARE(f.settings().value(u"PublicLinks"_s).toStringList(), QStringList{link});
}

// Removing a link must update the stored links and the shown rows together, within the call.
void TestAppStoreLinks::removeKeepsListsInStep()
{
    StoreFixture f;
    f.putFile(u"a.txt"_s);
    f.putFile(u"b.txt"_s);
    const QString origin = f.server().origin().toString();
    const QString first = origin + u"/d/"_s + f.server().publish(u"disk:/a.txt"_s);
    const QString second = origin + u"/d/"_s + f.server().publish(u"disk:/b.txt"_s);
    AppStore *store = f.createSignedIn();
    runTask(store->addPublicLink(first));
    runTask(store->addPublicLink(second));

    // Rows follow the order of adding, so the first one is a.txt.
    store->removePublicLink(store->publicItems().first());
    QCOMPARE(store->statusMessage(), u"Убрано: a.txt"_s);
    QCOMPARE(f.settings().value(u"PublicLinks"_s).toStringList(), QStringList{second});
    QCOMPARE(names(store->publicItems()), QStringList{u"b.txt"_s});

    // Stored and shown in step: opening the section reloads nothing.
    f.server().clearRequests();
    // SidebarItem::files is the section that shows the public links; it loads only when the stored
    // links and the loaded rows differ.
    store->selectSidebar(SidebarItem::files);
    QVERIFY(f.settle());
    QCOMPARE(f.server().requests().size(), 0);
}

// One broken link must neither stop the links after it nor be forgotten.
void TestAppStoreLinks::failingLinkIsRetriedNextTime()
{
    StoreFixture f;
    f.putFile(u"a.txt"_s);
    f.putFile(u"b.txt"_s);
    const QString origin = f.server().origin().toString();
    // The broken link sits in the middle, so the test can tell that it keeps its place and that
    // the third link is still tried.
    const QStringList links{origin + u"/d/"_s + f.server().publish(u"disk:/a.txt"_s), origin + u"/d/missing-key"_s,
                            origin + u"/d/"_s + f.server().publish(u"disk:/b.txt"_s)};
    f.settings().setValue(u"PublicLinks"_s, links);
    AppStore *store = f.createSignedIn();
    f.server().clearRequests();

    runTask(store->loadPublicItems());
    // The failing link shows as a failed row of its own, in its place.
    QCOMPARE(names(store->publicItems()), (QStringList{u"a.txt"_s, links[1], u"b.txt"_s}));
    QVERIFY(store->isFailedPublicLink(links[1]));
    QVERIFY(!store->isFailedPublicLink(links[0]));
    // The reason is kept for the row and is also shown as the store's general error.
    QCOMPARE(store->publicLinkError(links[1]), store->errorMessage());
    QVERIFY(store->errorMessage());
    QCOMPARE(f.server().requestCount(u"GET /v1/disk/public/resources"_s), 3);
    QCOMPARE(f.settings().value(u"PublicLinks"_s).toStringList(), links); // the failing one stays

    // A failed row is not a loaded one: the next load tries all three again.
    runTask(store->loadPublicItems());
    // The count was not cleared after the first load, so two rounds of three links give 6.
    QCOMPARE(f.server().requestCount(u"GET /v1/disk/public/resources"_s), 6);
}

void TestAppStoreLinks::failedLinkRowCanBeRemoved()
{
    StoreFixture f;
    f.putFile(u"a.txt"_s);
    const QString origin = f.server().origin().toString();
    const QString good = origin + u"/d/"_s + f.server().publish(u"disk:/a.txt"_s);
    const QString broken = origin + u"/d/missing-key"_s;
    f.settings().setValue(u"PublicLinks"_s, QStringList{good, broken});
    AppStore *store = f.createSignedIn();
    runTask(store->loadPublicItems());
    QCOMPARE(store->publicItems().size(), 2);
    const DiskResource row = store->publicItems().last();
    QCOMPARE(row.path, broken);
    // With no answer from the server, a failed row has only its link to show; type and size stay
    // unset.
    QVERIFY(!row.type && !row.size);
    // Attached after the load, so it counts the removal's signal and not the one from the failure.
    QSignalSpy failedChanges(store, &AppStore::failedPublicLinksChanged);

    store->removePublicLink(row);
    QCOMPARE(names(store->publicItems()), QStringList{u"a.txt"_s});
    QCOMPARE(f.settings().value(u"PublicLinks"_s).toStringList(), QStringList{good});
    QVERIFY(!store->isFailedPublicLink(broken));
    QCOMPARE(failedChanges.size(), 1);
    // The message falls back to the link, because the file's name was never learned.
    QCOMPARE(store->statusMessage(), u"Убрано: "_s + broken);

    // In step again: opening the section requests nothing.
    f.server().clearRequests();
    store->selectSidebar(SidebarItem::files);
    QVERIFY(f.settle());
    QCOMPARE(f.server().requests().size(), 0);
}

// A link that is stored but failed is not treated as a duplicate: adding it again is a way to
// retry it.
void TestAppStoreLinks::addingAFailedLinkAgainRetriesIt()
{
    StoreFixture f;
    f.putFile(u"a.txt"_s);
    const QString link = f.server().origin().toString() + u"/d/"_s + f.server().publish(u"disk:/a.txt"_s);
    f.settings().setValue(u"PublicLinks"_s, QStringList{link});
    DevServer::Fault down;
    down.status = 503;
    down.body = R"({"message": "Сервис недоступен", "description": "down", "error": "Unavailable"})";
    // The fault serves the first matching request, the load below; the later add gets a normal
    // answer without the fault being removed.
    f.server().addFault(u"GET /v1/disk/public/resources"_s, down);
    AppStore *store = f.createSignedIn();
    runTask(store->loadPublicItems());
    QVERIFY(store->isFailedPublicLink(link));

    runTask(store->addPublicLink(link));
    QCOMPARE(names(store->publicItems()), QStringList{u"a.txt"_s});
    QVERIFY(!store->isFailedPublicLink(link));
    QCOMPARE(f.settings().value(u"PublicLinks"_s).toStringList(), QStringList{link}); // stored once
    QCOMPARE(store->statusMessage(), u"Добавлено: a.txt"_s);
}

void TestAppStoreLinks::linkAddedOrRemovedWhileTheSectionLoads_data()
{
    QTest::addColumn<bool>("add"); // else remove
    QTest::newRow("added") << true;
    QTest::newRow("removed") << false;
}

// The list is changed while a load that began with the older links is still waiting for its
// answer.
void TestAppStoreLinks::linkAddedOrRemovedWhileTheSectionLoads()
{
    QFETCH(bool, add);
    StoreFixture f;
    f.putFile(u"a.txt"_s);
    f.putFile(u"b.txt"_s);
    const QString origin = f.server().origin().toString();
    const QString first = origin + u"/d/"_s + f.server().publish(u"disk:/a.txt"_s);
    const QString second = origin + u"/d/"_s + f.server().publish(u"disk:/b.txt"_s);
    AppStore *store = f.createSignedIn();
    runTask(store->addPublicLink(first));
    // The removal case needs two links, so that one is left to compare afterwards.
    if (!add)
        runTask(store->addPublicLink(second));
    // Stored and shown apart (as after a sign-in), so the section reloads; its first answer is
    // slow.
    store->logout();
    store->login(f.serverToken());
    // Sign-in traffic must end here, before the slow fault is set and the count is cleared.
    QVERIFY(f.settle());
    DevServer::Fault slow;
    slow.delayMs = 500;
    f.server().addFault(u"GET /v1/disk/public/resources"_s, slow);
    f.server().clearRequests();

    // The coroutine starts running at the call; the task is kept so that its end can be awaited
    // after the change.
    QCoro::Task<void> load = store->loadPublicItems();
    // Waits until the server has the request. Changing the list earlier might let the load see the
    // new links, and nothing would overlap.
    QTRY_COMPARE_WITH_TIMEOUT(f.server().requestCount(u"GET /v1/disk/public/resources"_s) >= 1, true, 5000);
    QStringList expected;
    if (add) {
        runTask(store->addPublicLink(second));
        expected = QStringList{u"a.txt"_s, u"b.txt"_s};
    } else {
        // The row is built by hand because the section is still loading; the link as its path is
        // enough to identify it.
        store->removePublicLink(StoreFixture::resource(first, ResourceType::File, u"a.txt"_s));
        expected = QStringList{u"b.txt"_s};
    }
    // A task can only be moved. Once the old load has ended, its result must not have lost b.txt
    // or brought a.txt back.
    runTask(std::move(load));
    QCOMPARE(names(store->publicItems()), expected);
    QCOMPARE(f.settings().value(u"PublicLinks"_s).toStringList().size(), expected.size());
}

void TestAppStoreLinks::starChangedWhileFavouritesLoad_data()
{
    QTest::addColumn<bool>("add"); // else remove
    QTest::newRow("star added") << true;
    QTest::newRow("star removed") << false;
}

// The same race for favourites, where the held load knows a.txt and b.txt but not the change made
// meanwhile.
void TestAppStoreLinks::starChangedWhileFavouritesLoad()
{
    QFETCH(bool, add);
    StoreFixture f;
    f.putFile(u"a.txt"_s);
    f.putFile(u"b.txt"_s);
    f.putFile(u"c.txt"_s);
    AppStore *store = f.createSignedIn();
    store->toggleFavorite(StoreFixture::resource(u"disk:/a.txt"_s));
    store->toggleFavorite(StoreFixture::resource(u"disk:/b.txt"_s));
    store->selectSidebar(SidebarItem::favorites);
    QVERIFY(f.settle());
    DevServer::Fault slow;
    slow.delayMs = 500;
    // Set after settling, so the delay falls on the load started below and not on the one from
    // opening the section.
    f.server().addFault(u"GET /v1/disk/resources"_s, slow);

    QCoro::Task<void> load = store->loadFavorites();
    QTRY_COMPARE_WITH_TIMEOUT(f.server().requestCount(u"GET /v1/disk/resources"_s) >= 1, true, 5000);
    QStringList expected;
    if (add) {
        // The star starts a newer load, which lands first.
        store->toggleFavorite(StoreFixture::resource(u"disk:/c.txt"_s));
        expected = QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s};
        QTRY_COMPARE_WITH_TIMEOUT(names(store->favoriteItems()), expected, 5000);
    } else {
        // The held load has already asked for a.txt, so its answer may still bring a row whose
        // star is gone.
        store->toggleFavorite(StoreFixture::resource(u"disk:/a.txt"_s));
        expected = QStringList{u"b.txt"_s};
    }
    runTask(std::move(load));
    QVERIFY(f.settle());
    // Checked again after the older load has ended: its two rows must not replace the three, nor
    // restore the removed one.
    QCOMPARE(names(store->favoriteItems()), expected);
}

// Supplies main with a QCoreApplication: timers and network replies get an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestAppStoreLinks)
#include "tst_appstorelinks.moc"
