#include "storefixture.h"

#include "devserver.h"

#include "store/appstatus.h"
#include "sync/syncengine.h"
#include "sync/syncmode.h"
#include "sync/syncpause.h"
#include "util/async.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Every request of the API and its transfers is cut without an answer: the service is gone.
void cutEverything(DevServer &server)
{
    DevServer::Fault cut;
    cut.dropWithoutReply = true;
    server.addFault(u"* /*"_s, cut, -1);
}

bool hasRow(AppStore *store, const QString &name)
{
    for (const DiskResource &item : store->items()) {
        if (item.name == name)
            return true;
    }
    return false;
}

} // namespace

class TestAppStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void signedOutUntilSignedIn()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createStore();
        QCOMPARE(store->status()->kind(), AppStatus::Kind::signedOut);
        QCOMPARE(store->status()->text(), u"Не авторизован"_s);
        store->login(fixture.serverToken());
        QCOMPARE(store->status()->kind(), AppStatus::Kind::idle);
        store->logout();
        QCOMPARE(store->status()->kind(), AppStatus::Kind::signedOut);
    }

    // A load that cannot reach the service makes the store offline and drops the stale news of
    // an earlier action; when the service is back the store finds out by itself and shows the
    // folder as it now is.
    void offlineThenBackByItself()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createSignedIn();
        store->status()->setRetryInterval(50);
        launchDetached(store->createFolder(u"Новая"_s), u"test"_s);
        QTRY_VERIFY(store->statusMessage().has_value());

        cutEverything(fixture.server());
        QSignalSpy offline(store->status(), &AppStatus::offlineChanged);
        launchDetached(store->loadDirectory(u"/"_s), u"test"_s);
        QTRY_VERIFY_WITH_TIMEOUT(store->status()->isOffline(), 10000);
        QCOMPARE(store->status()->kind(), AppStatus::Kind::offline);
        QCOMPARE(store->status()->text(), u"Нет соединения"_s);
        QVERIFY(!store->status()->offlineReason().isEmpty());
        QVERIFY(!store->statusMessage().has_value());
        QVERIFY(store->errorMessage().has_value());
        // Still gone at the next tries: no flapping.
        QTest::qWait(200);
        QCOMPARE(offline.count(), 1);

        fixture.putFile(u"пришёл.txt"_s);
        fixture.server().rescan();
        fixture.server().clearFaults();
        QTRY_VERIFY_WITH_TIMEOUT(!store->status()->isOffline(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(hasRow(store, u"пришёл.txt"_s), 10000);
        QVERIFY(!store->errorMessage().has_value());
    }

    // The service answering with a failure status is there: that is an error, not offline.
    void answeredFailureIsNotOffline()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createSignedIn();
        store->navigate(u"disk:/нет такой"_s);
        QTRY_VERIFY(store->errorMessage().has_value());
        QVERIFY(!store->status()->isOffline());
    }

    // The sync engine's view of the connection is the same one.
    void syncRunsReportTheConnection()
    {
        StoreFixture fixture({.syncEnabled = true});
        AppStore *store = fixture.createSignedIn();
        SyncEngine *engine = store->syncEngine();
        engine->setGlobalMode(SyncMode::everywhere);
        QTRY_COMPARE_WITH_TIMEOUT(store->status()->kind(), AppStatus::Kind::synced, 10000);
        QCOMPARE(store->status()->text(), u"Синхронизирован"_s);

        store->status()->setRetryInterval(60'000); // only the run may tell
        cutEverything(fixture.server());
        launchDetached(engine->syncNow(), u"test"_s);
        QTRY_COMPARE_WITH_TIMEOUT(store->status()->kind(), AppStatus::Kind::offline, 10000);

        fixture.server().clearFaults();
        launchDetached(engine->syncNow(), u"test"_s);
        QTRY_COMPARE_WITH_TIMEOUT(store->status()->kind(), AppStatus::Kind::synced, 10000);

        engine->pause()->pause(SyncPause::Length::untilResumed);
        QCOMPARE(store->status()->kind(), AppStatus::Kind::paused);
        QCOMPARE(store->status()->text(), engine->pause()->statusText());
    }
};

QTEST_GUILESS_MAIN(TestAppStatus)
#include "tst_appstatus.moc"
