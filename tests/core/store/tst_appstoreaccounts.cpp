// What one account leaves behind never reaches the next: late answers of an old client, and
// favourites kept per account.

#include "storefixture.h"

#include "asynctest.h"
#include "devserver.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QStringList names(const QList<DiskResource> &items)
{
    QStringList result;
    for (const DiskResource &item : items)
        result.append(item.displayName());
    return result;
}

// A reply the old account's client receives late: a resource named "old-account".
const QByteArray oldResource = R"({"path": "disk:/old-account", "name": "old-account", "type": "file"})";

} // namespace

class TestAppStoreAccounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lateAnswersOfTheOldClientAreDropped_data();
    void lateAnswersOfTheOldClientAreDropped();
    void favouritesAreKeptPerAccount();
    void firstAccountAdoptsTheSharedFavourites();
};

void TestAppStoreAccounts::lateAnswersOfTheOldClientAreDropped_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QByteArray>("body"); // empty: the real answer, late
    QTest::newRow("listing") << u"listing"_s << u"GET /v1/disk/resources"_s
                             << QByteArray(R"({"path": "disk:/", "type": "dir", "_embedded": {"items": [)" + oldResource
                                           + R"(], "limit": 500, "offset": 0, "total": 1}})");
    QTest::newRow("quota") << u"quota"_s << u"GET /v1/disk/"_s
                           << QByteArray(R"({"total_space": 999, "used_space": 998})");
    QTest::newRow("trash") << u"trash"_s << u"GET /v1/disk/trash/resources"_s
                           << QByteArray(R"({"path": "trash:/", "type": "dir", "_embedded": {"items": [)" + oldResource
                                         + R"(], "limit": 500, "offset": 0, "total": 1}})");
    QTest::newRow("recents") << u"recents"_s << u"GET /v1/disk/resources/last-uploaded"_s
                             << QByteArray(R"({"items": [)" + oldResource + R"(]})");
    // The old account's answer says that its favourite vanished: the path must stay.
    QTest::newRow("favourites") << u"favourites"_s << u"GET /v1/disk/resources"_s << QByteArray();
    QTest::newRow("shared links") << u"links"_s << u"GET /v1/disk/public/resources"_s << QByteArray(oldResource);
    QTest::newRow("publishing") << u"publishing"_s << u"PUT /v1/disk/resources/publish"_s << QByteArray();
}

void TestAppStoreAccounts::lateAnswersOfTheOldClientAreDropped()
{
    QFETCH(QString, what);
    QFETCH(QString, route);
    QFETCH(QByteArray, body);
    StoreFixture f;
    f.putFile(u"a.txt"_s);
    const QString link = f.server().origin().toString() + u"/d/"_s + f.server().publish(u"disk:/a.txt"_s);
    f.settings().setValue(u"PublicLinks"_s, QStringList{link});
    AppStore *store = f.createSignedIn();
    store->toggleFavorite(StoreFixture::resource(u"disk:/a.txt"_s));

    DevServer::Fault late;
    late.delayMs = 600;
    if (what == u"favourites"_s) {
        late.status = 404;
        late.body = R"({"error": "DiskNotFoundError", "message": "Не найдено", "description": "not found"})";
    } else if (!body.isEmpty()) {
        late.status = 200;
        late.body = body;
    }
    f.server().addFault(route, late);
    const int before = f.server().requestCount(route);

    QCoro::Task<void> old = [&]() -> QCoro::Task<void> {
        if (what == u"listing"_s)
            return store->loadDirectory(u"/"_s);
        if (what == u"quota"_s)
            return store->loadDiskInfo();
        if (what == u"trash"_s) {
            store->selectSidebar(SidebarItem::trash);
            return store->loadTrash();
        }
        if (what == u"recents"_s) {
            store->selectSidebar(SidebarItem::recents);
            return store->loadRecents();
        }
        if (what == u"favourites"_s) {
            store->selectSidebar(SidebarItem::favorites);
            return store->loadFavorites();
        }
        if (what == u"links"_s) {
            store->selectSidebar(SidebarItem::files);
            return store->loadPublicItems();
        }
        store->prepareShare(StoreFixture::resource(u"disk:/a.txt"_s));
        return store->publishShare();
    }();
    // The old client's request has reached the server (and taken the late answer).
    QTRY_COMPARE_WITH_TIMEOUT(f.server().requestCount(route) > before, true, 5000);

    // Sign out and in again while the old client's request is still under way.
    store->logout();
    store->login(f.serverToken());
    QVERIFY(f.settle());
    const int clipboardWrites = f.desktop().clipboardWrites;
    runTask(std::move(old)); // the old answer has landed
    QVERIFY(f.settle());

    QVERIFY(!names(store->items()).contains(u"old-account"_s));
    QVERIFY(!names(store->trashItems()).contains(u"old-account"_s));
    QVERIFY(!names(store->recentItems()).contains(u"old-account"_s));
    QVERIFY(!names(store->publicItems()).contains(u"old-account"_s));
    if (what == u"quota"_s) {
        QVERIFY(store->diskInfo());
        QVERIFY(store->diskInfo()->totalSpace != 999);
    }
    QCOMPARE(store->favoritePaths(), QSet<QString>{u"disk:/a.txt"_s});
    QVERIFY(!store->shareURL());
    QCOMPARE(f.desktop().clipboardWrites, clipboardWrites);
    QVERIFY(!store->isLoading());
}

void TestAppStoreAccounts::favouritesAreKeptPerAccount()
{
    StoreFixture f;
    f.makeFolder(u"A"_s);
    AppStore *store = f.createSignedIn();
    const QString first = f.serverToken();
    store->toggleFavorite(StoreFixture::resource(u"disk:/A"_s, ResourceType::Dir));
    QCOMPARE(f.storedFavourites(first), QStringList{u"disk:/A"_s});

    // Another account: none of the first one's favourites, and its own section removes nothing
    // of them, even when it finds that a path of its own is gone.
    store->logout();
    QVERIFY(store->favoritePaths().isEmpty());
    const QString second = u"second-account-token-42"_s;
    f.server().clearRequests();
    store->login(second);
    // Its first refresh has listed the root before the fault below is added.
    QTRY_COMPARE_WITH_TIMEOUT(f.server().requestCount(u"GET /v1/disk/resources"_s), 1, 5000);
    QVERIFY(f.settle());
    QVERIFY(store->favoritePaths().isEmpty());
    store->toggleFavorite(StoreFixture::resource(u"disk:/B"_s));
    DevServer::Fault gone;
    gone.status = 404;
    gone.body = R"({"error": "DiskNotFoundError", "message": "Не найдено", "description": "not found"})";
    f.server().addFault(u"GET /v1/disk/resources"_s, gone);
    runTask(store->loadFavorites());
    QVERIFY(store->favoritePaths().isEmpty());
    QCOMPARE(f.storedFavourites(first), QStringList{u"disk:/A"_s});
    QCOMPARE(f.storedFavourites(second), QStringList{u"disk:/B"_s});

    // The first account finds its favourites again, also after a restart.
    store->logout();
    store->login(first);
    QCOMPARE(store->favoritePaths(), QSet<QString>{u"disk:/A"_s});
    QVERIFY(f.settle());
    AppStore *restarted = f.createStore(first);
    QCOMPARE(restarted->favoritePaths(), QSet<QString>{u"disk:/A"_s});

    // Signed out there is no account to star for.
    restarted->logout();
    restarted->toggleFavorite(StoreFixture::resource(u"disk:/C"_s));
    QVERIFY(restarted->favoritePaths().isEmpty());
    QCOMPARE(f.storedFavourites(first), QStringList{u"disk:/A"_s});
}

void TestAppStoreAccounts::firstAccountAdoptsTheSharedFavourites()
{
    StoreFixture f;
    f.settings().setValue(u"FavoritePaths"_s, QStringList{u"disk:/b"_s, u"disk:/A"_s});
    AppStore *store = f.createStore();
    QVERIFY(store->favoritePaths().isEmpty()); // no account yet

    store->bootstrap();
    store->login(f.serverToken());
    QCOMPARE(store->favoritePaths(), (QSet<QString>{u"disk:/A"_s, u"disk:/b"_s}));
    QVERIFY(!f.settings().contains(u"FavoritePaths"_s));
    QVERIFY(f.settle());

    // A later account starts with none.
    store->logout();
    store->login(u"second-account-token-42"_s);
    QVERIFY(store->favoritePaths().isEmpty());
    QVERIFY(f.settle());
}

QTEST_GUILESS_MAIN(TestAppStoreAccounts)
#include "tst_appstoreaccounts.moc"
