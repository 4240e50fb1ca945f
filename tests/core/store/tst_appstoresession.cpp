// Start-up, sign-in and sign-out of the store against the stand-in server.

#include "storefixture.h"

#include "api/diskapiclient.h"
#include "devserver.h"
#include "sync/syncengine.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// The tests follow the store's life: createStore() reads the stored token, bootstrap() turns it
// into a client or raises the login sheet, login() saves a token and starts work, and logout()
// undoes that. The fixture's token storage counts its loads, saves and deletes, which lets the
// tests check how often it is touched as well as what it ends up holding.
class TestAppStoreSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startWithoutTokenAsksForSignIn_data();
    void startWithoutTokenAsksForSignIn();
    void startWithStoredTokenRefreshesOnceInOrder();
    void creationReadsFavouritesAndTouchesNoNetwork();
    void loginTexts_data();
    void loginTexts();
    void loginStartsWorkingAndTwiceKeepsOneTimer();
    void wrongTokenIsOnlyReportedByTheFirstRequest();
    void logoutEmptiesTheWindowsButKeepsPlace();
};

void TestAppStoreSession::startWithoutTokenAsksForSignIn_data()
{
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::newRow("no stored token") << std::optional<QString>();
    // A stored but empty token has to lead to the same sign-in request as a missing one, not to a
    // client that sends nothing useful.
    QTest::newRow("empty stored token") << std::optional<QString>(QString());
}

void TestAppStoreSession::startWithoutTokenAsksForSignIn()
{
    QFETCH(std::optional<QString>, stored);
    StoreFixture f;
    AppStore *store = f.createStore(stored);
    QVERIFY(!store->token());
    // Creating the store does not raise the sheet by itself; that is left to bootstrap().
    QVERIFY(!store->showLoginSheet());

    store->bootstrap();
    QVERIFY(store->showLoginSheet());
    // The user closes the sheet; the next window that appears raises it again.
    store->setShowLoginSheet(false);
    store->bootstrap();
    QVERIFY(store->showLoginSheet());

    // Gives a wrongly started request time to show up before the server's record is checked.
    QVERIFY(f.settle());
    QVERIFY(!store->api());
    QCOMPARE(f.server().requests().size(), 0);
}

void TestAppStoreSession::startWithStoredTokenRefreshesOnceInOrder()
{
    StoreFixture f(StoreFixture::Options{.syncEnabled = true, .globalMode = u"everywhere"_s});
    f.makeFolder(u"Docs"_s);
    // The run started with the timer lists the root first; holding it keeps it going while the
    // refresh reaches its own sync step, which the engine must then refuse.
    DevServer::Fault slow;
    slow.delayMs = 1000;
    f.server().addFault(u"GET /v1/disk/resources"_s, slow);

    AppStore *store = f.createStore(f.serverToken());
    // Both spies have to exist before bootstrap(), because the client is created inside that call
    // and its signal would otherwise be missed.
    QSignalSpy apiChanges(store, &AppStore::apiChanged);
    QSignalSpy runs(store->syncEngine(), &SyncEngine::runFinished);
    store->bootstrap();
    store->bootstrap(); // later calls do nothing while signed in

    // Checked without returning to the event loop: the client, its hand-over to the engine and the
    // timer are in place as soon as bootstrap() returns, and the second call has added no second
    // client.
    QCOMPARE(apiChanges.size(), 1);
    QVERIFY(store->api());
    QCOMPARE(store->syncEngine()->api(), store->api());
    QVERIFY(store->syncEngine()->isTimerActive());
    QVERIFY(!store->showLoginSheet());

    QTRY_COMPARE_WITH_TIMEOUT(store->items().size(), 1, 5000);
    // A single finished run shows that the refresh did not start another one while the timer's run
    // was still held by the delay.
    QTRY_COMPARE_WITH_TIMEOUT(runs.size(), 1, 5000);
    QVERIFY(store->diskInfo());
    QCOMPARE(apiChanges.size(), 1);

    // The store's part of the start: one quota request, then the listing of the root.
    const QList<DevServer::RecordedRequest> requests = f.server().requests();
    // -1 stands for "not seen yet". The comparison in the loop therefore fails on a second quota
    // request, and the check after the loop fails if there was none.
    qsizetype quota = -1;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        // The quota address counts with or without its trailing slash.
        if (requests[i].route() == u"GET /v1/disk/"_s || requests[i].route() == u"GET /v1/disk"_s) {
            QCOMPARE(quota, -1);
            quota = i;
        }
    }
    QVERIFY(quota >= 0);
    // The search starts at the quota request because the sync run lists the root too; a listing
    // sent before the quota would say nothing about the order of the store's own steps.
    const auto storeListing = std::find_if(requests.cbegin() + quota, requests.cend(), [](const auto &r) {
        return r.route() == u"GET /v1/disk/resources"_s && r.queryItem(u"path"_s) == u"disk:/"_s;
    });
    QVERIFY(storeListing != requests.cend());
    QVERIFY(!store->syncEngine()->isRunning());
}

void TestAppStoreSession::creationReadsFavouritesAndTouchesNoNetwork()
{
    StoreFixture f;
    // Three stored entries, one of them twice, become a set of two: "disk:/b" is merged and the
    // stored order is not kept.
    f.settings().setValue(u"FavoritePaths"_s, QStringList{u"disk:/b"_s, u"disk:/A"_s, u"disk:/b"_s});
    AppStore *store = f.createStore(f.serverToken());
    QCOMPARE(store->token(), f.serverToken());
    QCOMPARE(store->favoritePaths(), (QSet<QString>{u"disk:/A"_s, u"disk:/b"_s}));
    // The token is read from storage once during creation, and later reads of token() are answered
    // from the store.
    QCOMPARE(f.tokens().loads, 1);
    QVERIFY(f.settle());
    // Having a token is not the same as being connected: the client appears with bootstrap(), so
    // merely creating the store sends nothing.
    QVERIFY(!store->api());
    QCOMPARE(f.server().requests().size(), 0);
}

void TestAppStoreSession::loginTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("stored");

    QTest::newRow("blank text") << u"  \n \t"_s << std::optional<QString>();
    // The token is cut out of the address fragment: it begins after "access_token=" and ends
    // before the next "&", so the type and lifetime behind it are not stored.
    QTest::newRow("redirect address")
        << u"https://app.example/verify#access_token=TOKEN-from-redirect&token_type=bearer&expires_in=3600\n"_s
        << std::optional<QString>(u"TOKEN-from-redirect"_s);
    QTest::newRow("bare token with blanks") << u"\n  AbCdEfGhIjKlMnOp_-12  \n"_s
                                            << std::optional<QString>(u"AbCdEfGhIjKlMnOp_-12"_s);
    // Text that is not recognised as a token but is not blank is still taken as typed, without the
    // surrounding blanks. Whether it works is left to the service.
    QTest::newRow("rejected but not empty") << u"  short.token+x "_s
                                            << std::optional<QString>(u"short.token+x"_s);
    // "%0D%0A" decodes to a carriage return and a line feed. A token with a line break in it must
    // not be accepted, so nothing is stored even though the address has the right form.
    QTest::newRow("address whose token decodes to a header") << u"https://app.example/verify#access_token=abc%0D%0AX-Injected:%20yes"_s
                                                             << std::optional<QString>();
    // The same break written out directly. Trimming works on the ends only and cannot remove it,
    // so the whole text is refused.
    QTest::newRow("line break inside") << u"AbCdEfGhIjKlMnOp\r\nX-Injected: yes"_s << std::optional<QString>();
}

void TestAppStoreSession::loginTexts()
{
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, stored);
    StoreFixture f;
    AppStore *store = f.createStore();
    store->bootstrap();
    // Fills the field as the sheet would, so that the two outcomes can be told apart: success
    // empties it, while a refusal leaves the text there to be corrected.
    store->setPasteToken(text);

    store->login(text);
    // The storage and the store are compared with the same expected value, so a token kept in
    // memory but not saved, or the reverse, fails here.
    QCOMPARE(f.tokens().stored, stored);
    QCOMPARE(store->token(), stored);
    if (stored) {
        QCOMPARE(f.tokens().saves, 1);
        QVERIFY(!store->showLoginSheet());
        QCOMPARE(store->pasteToken(), QString());
        QVERIFY(store->api());
    } else {
        QCOMPARE(f.tokens().saves, 0);
        QCOMPARE(store->errorMessage(), u"Не удалось распознать токен"_s);
        QVERIFY(store->showLoginSheet());
        QCOMPARE(store->pasteToken(), text);
        QVERIFY(!store->api());
    }
}

void TestAppStoreSession::loginStartsWorkingAndTwiceKeepsOneTimer()
{
    StoreFixture f;
    f.putFile(u"a.txt"_s);
    AppStore *store = f.createStore();
    store->bootstrap();

    store->login(f.serverToken());
    // Holding the first client keeps it alive through the second login. Without that, a new client
    // could be allocated at the same address and the comparison below would prove nothing.
    const std::shared_ptr<DiskAPIClient> first = store->api();
    QVERIFY(first);
    QCOMPARE(store->syncEngine()->api(), first);
    QVERIFY(store->syncEngine()->isTimerActive());
    QTRY_COMPARE_WITH_TIMEOUT(store->items().size(), 1, 5000);
    QVERIFY(store->diskInfo());

    store->login(f.serverToken());
    QVERIFY(store->api() != first);
    // The engine has to be given the new client as well, or its runs would go on using the one
    // from the first login.
    QCOMPARE(store->syncEngine()->api(), store->api());
    QVERIFY(store->syncEngine()->isTimerActive());
    QVERIFY(f.settle());
}

void TestAppStoreSession::wrongTokenIsOnlyReportedByTheFirstRequest()
{
    StoreFixture f;
    AppStore *store = f.createStore();
    store->bootstrap();
    // login() does not ask the service whether the token is valid. It is saved at once, and the
    // rejection arrives with the first request that uses it.
    store->login(u"not-the-right-token-123"_s);
    QTRY_COMPARE_WITH_TIMEOUT(store->errorMessage(), u"Не авторизован"_s, 5000);
    QCOMPARE(f.tokens().stored, u"not-the-right-token-123"_s);
    QVERIFY(store->token());
    // The rejection is shown as an error message; it neither discards the token nor raises the
    // sheet again.
    QVERIFY(!store->showLoginSheet());
}

void TestAppStoreSession::logoutEmptiesTheWindowsButKeepsPlace()
{
    StoreFixture f;
    f.makeFolder(u"A"_s);
    f.putFile(u"A/x.txt"_s);
    AppStore *store = f.createSignedIn();
    store->toggleFavorite(StoreFixture::resource(u"disk:/A"_s, ResourceType::Dir));
    store->navigate(u"disk:/A"_s);
    // Waits for the listing of A, so that there is something to empty when the user signs out.
    QTRY_COMPARE_WITH_TIMEOUT(store->items().size(), 1, 5000);

    store->logout();
    QCOMPARE(f.tokens().deletes, 1);
    QVERIFY(!f.tokens().stored);
    QVERIFY(!store->token());
    QVERIFY(!store->api());
    QVERIFY(!store->syncEngine()->api());
    QVERIFY(!store->syncEngine()->isTimerActive());
    QVERIFY(store->items().isEmpty());
    QVERIFY(store->trashItems().isEmpty());
    QVERIFY(store->recentItems().isEmpty());
    QVERIFY(store->favoriteItems().isEmpty());
    QVERIFY(store->publicItems().isEmpty());
    QVERIFY(!store->diskInfo());
    QVERIFY(store->showLoginSheet());
    // The place in the folder tree is kept: the path and the stack stay at A while the lists shown
    // for it are emptied.
    QCOMPARE(store->currentPath(), u"disk:/A"_s);
    QCOMPARE(store->pathStack(), (QStringList{u"/"_s, u"disk:/A"_s}));
    // Favourites stay stored for the account, but are not shown while signed out.
    QVERIFY(store->favoritePaths().isEmpty());
    QCOMPARE(f.storedFavourites(), QStringList{u"disk:/A"_s});

    // The next start finds no token.
    AppStore *next = f.createStore(f.tokens().stored);
    QVERIFY(!next->token());
}

QTEST_GUILESS_MAIN(TestAppStoreSession)
#include "tst_appstoresession.moc"
