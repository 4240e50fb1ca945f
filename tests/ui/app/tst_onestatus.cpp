// The panel, the main window's status bar and the tray icon tell one story about the connection
// and the sync: the store's status.

#include "main/filebrowser.h"
#include "main/mainsplitview.h"
#include "menubar/menubarview.h"
#include "menubar/statusdot.h"
#include "menubar/tonelabel.h"
#include "menubar/traycontroller.h"
#include "menubar/trayicons.h"
#include "store/appstatus.h"
#include "sync/syncengine.h"
#include "sync/syncmode.h"
#include "sync/syncpause.h"
#include "../main/uifixture.h"
#include "util/async.h"

#include <QImage>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;
using PanelStyle::Tone;

class TestOneStatus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void offlineShowsEverywhereAndComesBack()
    {
        UiFixture f;
        AppStore *store = f.store.get();
        store->syncEngine()->setSyncEnabled(true);
        store->status()->setRetryInterval(50);
        MainSplitView window(store);
        window.resize(900, 560);
        window.show();
        MenuBarView panel(store);
        TrayController tray(store);
        auto *panelStatus = panel.findChild<ToneLabel *>(u"statusLabel"_s);
        auto *account = panel.findChild<QLabel *>(u"accountLabel"_s);
        store->syncEngine()->setGlobalMode(SyncMode::everywhere);
        QTRY_COMPARE_WITH_TIMEOUT(panelStatus->text(), u"Синхронизирован"_s, 10000);
        QCOMPARE(tray.iconKind(), AppStatus::Kind::synced);
        // (The account's name, as the stand-in's disk information gives it, comes first.)
        QCOMPARE(account->text(), u"Nimbrel Dev · Подключён"_s);
        launchDetached(store->createFolder(u"Отчёты"_s), u"test"_s);
        QTRY_VERIFY(store->statusMessage().has_value());
        const QString earlierNews = *store->statusMessage();

        DevServer::Fault cut;
        cut.dropWithoutReply = true;
        f.server->addFault(u"* /*"_s, cut, -1);
        launchDetached(store->syncEngine()->syncNow(), u"test"_s);
        QTRY_COMPARE_WITH_TIMEOUT(store->status()->kind(), AppStatus::Kind::offline, 10000);
        // The same everywhere, and no green word left over.
        QCOMPARE(panelStatus->text(), u"Нет соединения"_s);
        QCOMPARE(panel.findChild<StatusDot *>()->tone(), Tone::Grey);
        QCOMPARE(account->text(), u"Nimbrel Dev · Нет связи с сервером"_s);
        QCOMPARE(tray.iconKind(), AppStatus::Kind::offline);
        QVERIFY(window.statusShowsOffline());
        QVERIFY2(window.statusText()->text().startsWith(u"Нет соединения"_s),
                 qPrintable(window.statusText()->text()));
        QVERIFY(!window.statusText()->text().contains(earlierNews));

        // Back: the folder is read again by itself and the window shows what is there now.
        f.putFile(u"новый.txt"_s);
        f.server->rescan();
        f.server->clearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(store->status()->kind(), AppStatus::Kind::synced, 10000);
        QCOMPARE(account->text(), u"Nimbrel Dev · Подключён"_s);
        QVERIFY(!window.statusShowsOffline());
        QCOMPARE(tray.iconKind(), AppStatus::Kind::synced);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(store->items().cbegin(), store->items().cend(),
                                             [](const DiskResource &r) { return r.name == u"новый.txt"_s; }),
                                 10000);
    }

    void pausedIconAndText()
    {
        UiFixture f;
        AppStore *store = f.store.get();
        store->bootstrap();
        MenuBarView panel(store);
        TrayController tray(store);
        store->syncEngine()->pause()->pause(SyncPause::Length::untilResumed);
        QCOMPARE(tray.iconKind(), AppStatus::Kind::paused);
        QCOMPARE(panel.findChild<ToneLabel *>(u"statusLabel"_s)->text(), store->syncEngine()->pause()->statusText());
        store->syncEngine()->pause()->resume();
        QVERIFY(tray.iconKind() != AppStatus::Kind::paused);
    }

    // Each state has an icon of its own.
    void iconsDiffer()
    {
        const QList<AppStatus::Kind> kinds{AppStatus::Kind::synced, AppStatus::Kind::offline,
                                           AppStatus::Kind::error, AppStatus::Kind::paused,
                                           AppStatus::Kind::syncing};
        QList<QImage> images;
        for (AppStatus::Kind kind : kinds) {
            const QImage image = TrayIcons::forStatus(kind).pixmap(32).toImage();
            for (const QImage &other : std::as_const(images))
                QVERIFY2(image != other, qPrintable(rawValue(kind)));
            images << image;
        }
    }
};

QTEST_MAIN(TestOneStatus)
#include "tst_onestatus.moc"
