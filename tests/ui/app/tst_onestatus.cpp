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
#include "sync/syncjournal.h"
#include "sync/syncmode.h"
#include "sync/syncpause.h"
#include "../main/uifixture.h"
#include "util/async.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;
using PanelStyle::Tone;

// Apart from the icon comparison, each test builds its own fixture and hangs the views on one
// AppStore. The usual pattern is to wait for one thing, the store's status or the panel's label,
// and then compare the other views without waiting. A view that catches up only some time later
// therefore fails, even if it ends up right.
class TestOneStatus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Test mode moves the QStandardPaths locations to separate folders, so the user's own data and
    // settings stay untouched.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void offlineShowsEverywhereAndComesBack()
    {
        UiFixture f;
        AppStore *store = f.store.get();
        store->syncEngine()->setSyncEnabled(true);
        // Kept short because nothing below asks for a reconnection: after clearFaults() only the
        // store's own retry can notice that the server answers again, and it must do so within the
        // ten-second wait.
        store->status()->setRetryInterval(50);
        MainSplitView window(store);
        window.resize(900, 560);
        window.show();
        MenuBarView panel(store);
        TrayController tray(store);
        // The labels are found by object name; renaming them in the panel breaks these lookups at
        // run time, not at compile time.
        auto *panelStatus = panel.findChild<ToneLabel *>(u"statusLabel"_s);
        auto *account = panel.findChild<QLabel *>(u"accountLabel"_s);
        // Switched on after the three views exist, so they have to follow the change and cannot
        // just read a finished state when they are built.
        store->syncEngine()->setGlobalMode(SyncMode::everywhere);
        QTRY_COMPARE_WITH_TIMEOUT(panelStatus->text(), u"Синхронизирован"_s, 10000);
        QCOMPARE(tray.iconKind(), AppStatus::Kind::synced);
        // (The account's name, as the stand-in's disk information gives it, comes first.)
        QCOMPARE(account->text(), u"Nimbrel Dev · Подключён"_s);
        launchDetached(store->createFolder(u"Отчёты"_s), u"test"_s);
        QTRY_VERIFY(store->statusMessage().has_value());
        // A copy of the ordinary message is kept so that the test can later prove it is gone:
        // while offline, old news must not stand next to the connection text.
        const QString earlierNews = *store->statusMessage();

        DevServer::Fault cut;
        // The connection ends with no HTTP answer at all, which the client sees as a lost network
        // and not as a server error.
        cut.dropWithoutReply = true;
        // The pattern covers requests of whatever method and path, and with -1 the fault stays in
        // force until clearFaults() below.
        f.server->addFault(u"* /*"_s, cut, -1);
        // A sync run makes requests right away, so the outage is met now and not at some later
        // timed run.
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
        // The new file is made known while the connection is still cut. It is then already there
        // for the first reading after the return, and its appearance proves that the list was
        // fetched anew.
        f.server->rescan();
        f.server->clearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(store->status()->kind(), AppStatus::Kind::synced, 10000);
        QCOMPARE(account->text(), u"Nimbrel Dev · Подключён"_s);
        QVERIFY(!window.statusShowsOffline());
        QCOMPARE(tray.iconKind(), AppStatus::Kind::synced);
        // The list is loaded by a request of its own and may arrive after the status has changed,
        // so it gets a separate wait.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(store->items().cbegin(), store->items().cend(),
                                             [](const DiskResource &r) { return r.name == u"новый.txt"_s; }),
                                 10000);
    }

    // Files deleted here that came back from the cloud (deletions not carried over): the panel,
    // the status bar and the tray say so, the panel names them, and its action deletes them in
    // the cloud too, after which all three say "Синхронизирован" again.
    void returnedFilesShowEverywhere()
    {
        UiFixture f;
        // a.txt and b.txt are deleted further down; c.txt is the control that must never be named
        // as returned or be removed.
        for (const QString &name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s})
            f.putFile(name, "x");
        f.server->rescan();
        AppStore *store = f.store.get();
        SyncEngine *engine = store->syncEngine();
        engine->setSyncEnabled(true);
        MainSplitView window(store);
        window.resize(900, 560);
        window.show();
        MenuBarView panel(store);
        TrayController tray(store);
        auto *panelStatus = panel.findChild<ToneLabel *>(u"statusLabel"_s);
        auto *list = panel.findChild<QLabel *>(u"returnedLabel"_s);
        auto *carry = panel.findChild<QAbstractButton *>(u"carryOverButton"_s);
        QVERIFY(list && carry);
        engine->setGlobalMode(SyncMode::everywhere);
        QTRY_COMPARE_WITH_TIMEOUT(panelStatus->text(), u"Синхронизирован"_s, 10000);
        // isHidden() looks at the widget's own flag. isVisible() would be useless here: the panel
        // is never shown in this test, so its children are not visible in either state.
        QVERIFY(list->isHidden() && carry->isHidden());
        const QString folder = engine->syncFolderPath();
        // Removed from the local sync folder behind the engine's back, as a user would do in a
        // file manager. The next run has to work out the deletion by itself.
        QVERIFY(QFile::remove(folder + u"/a.txt"_s));
        QVERIFY(QFile::remove(folder + u"/b.txt"_s));

        launchDetached(engine->syncNow(), u"test"_s);
        QTRY_COMPARE_WITH_TIMEOUT(store->status()->kind(), AppStatus::Kind::returned, 10000);
        // The count is part of the text: two deleted files give "2 файла".
        const QString text = u"Удалённые здесь файлы вернулись из облака: 2 файла"_s;
        QCOMPARE(store->status()->text(), text);
        QCOMPARE(panelStatus->text(), text);
        QCOMPARE(panel.findChild<StatusDot *>()->tone(), Tone::Orange);
        QVERIFY(!list->isHidden());
        QVERIFY2(list->text().contains(u"a.txt"_s) && list->text().contains(u"b.txt"_s), qPrintable(list->text()));
        QVERIFY(!list->text().contains(u"c.txt"_s));
        QVERIFY(!carry->isHidden());
        QCOMPARE(tray.iconKind(), AppStatus::Kind::returned);
        // The window has separate flags for a sync text and an offline text; this one must be set
        // here and cleared again once the deletions are carried over.
        QVERIFY(window.statusShowsSync());
        QCOMPARE(window.statusText()->text(), text);
        // The next timed run changes nothing of it.
        launchDetached(engine->syncNow(), u"test"_s);
        QTRY_VERIFY(!engine->isRunning());
        QCOMPARE(store->status()->kind(), AppStatus::Kind::returned);

        carry->click();
        QTRY_COMPARE_WITH_TIMEOUT(store->status()->kind(), AppStatus::Kind::synced, 10000);
        // The status can turn before the run has ended, so the engine is awaited too before the
        // disk is inspected.
        QTRY_VERIFY(!engine->isRunning());
        for (const QString &name : {u"a.txt"_s, u"b.txt"_s}) {
            // Both sides are checked: "disk/" in the fixture's folder is the server's storage, the
            // line after it looks in the local sync folder. Deleting on one side only would let
            // the file come back or linger.
            QVERIFY(!QFile::exists(f.dir.filePath(u"disk/"_s + name)));
            QVERIFY(!QFile::exists(folder + u'/' + name));
        }
        QVERIFY(QFile::exists(folder + u"/c.txt"_s));
        QCOMPARE(panelStatus->text(), u"Синхронизирован"_s);
        QVERIFY(list->isHidden() && carry->isHidden());
        QCOMPARE(tray.iconKind(), AppStatus::Kind::synced);
        QVERIFY(!window.statusShowsSync());
    }

    // A damaged journal, rebuilt by the run: the same red words in the panel and the status bar,
    // and the tray's error icon.
    void damagedJournalShowsEverywhere()
    {
        UiFixture f;
        f.putFile(u"a.txt"_s, "x");
        f.server->rescan();
        AppStore *store = f.store.get();
        SyncEngine *engine = store->syncEngine();
        engine->setSyncEnabled(true);
        MainSplitView window(store);
        window.resize(900, 560);
        window.show();
        MenuBarView panel(store);
        TrayController tray(store);
        auto *panelStatus = panel.findChild<ToneLabel *>(u"statusLabel"_s);
        engine->setGlobalMode(SyncMode::everywhere);
        QTRY_COMPARE_WITH_TIMEOUT(panelStatus->text(), u"Синхронизирован"_s, 10000);
        // The journal is overwritten next. A run still in progress could write its own data over
        // the damage or have the file in use.
        QTRY_VERIFY(!engine->isRunning());
        // The file name is derived from the account and the sync folder together, so both must be
        // the engine's current values to reach the journal it really reads.
        const QString journal = QDir(engine->journalFolder())
                                    .filePath(SyncJournal::fileNameFor(engine->accountKey(), engine->syncFolderPath()));
        // Without this check a wrong path would merely create a new junk file, and the failure
        // would show up only later as a missing error.
        QVERIFY2(QFileInfo::exists(journal), qPrintable(journal));
        {
            // The inner scope closes the file, which flushes the bytes to disk before the next run
            // opens it. Truncating and writing 8192 equal bytes leaves nothing of the old content.
            QFile file(journal);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(8192, 'x'));
        }
        launchDetached(engine->syncNow(), u"test"_s);
        QTRY_COMPARE_WITH_TIMEOUT(store->status()->kind(), AppStatus::Kind::error, 10000);
        // Only the beginning of the text is fixed here; the whole of it then serves as the
        // expected value for the panel and the status bar.
        const QString text = store->status()->text();
        QVERIFY2(text.startsWith(u"Журнал синхронизации был повреждён"_s), qPrintable(text));
        QCOMPARE(panelStatus->text(), text);
        QCOMPARE(panel.findChild<StatusDot *>()->tone(), Tone::Red);
        QCOMPARE(tray.iconKind(), AppStatus::Kind::error);
        QVERIFY(window.statusShowsSync());
        QCOMPARE(window.statusText()->text(), text);
        // Newer news in the window replaces it there.
        launchDetached(store->createFolder(u"Отчёты"_s), u"test"_s);
        QTRY_VERIFY(!window.statusShowsSync());
        QVERIFY(window.statusText()->text() != text);
    }

    // There are no waits in this test: pausing has to reach the tray and the panel within the call
    // itself. The expected text comes from the pause object, so the panel must show it word for
    // word. After resuming only "not paused" is required, whichever state follows.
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
        // A kind takes part in the comparison only if it is listed here.
        const QList<AppStatus::Kind> kinds{AppStatus::Kind::synced, AppStatus::Kind::offline,
                                           AppStatus::Kind::error, AppStatus::Kind::paused,
                                           AppStatus::Kind::syncing};
        QList<QImage> images;
        for (AppStatus::Kind kind : kinds) {
            // QIcon has no comparison by content, so each icon is drawn at one common size and
            // compared pixel by pixel with the earlier ones: five kinds make ten pairs.
            const QImage image = TrayIcons::forStatus(kind).pixmap(32).toImage();
            for (const QImage &other : std::as_const(images))
                QVERIFY2(image != other, qPrintable(rawValue(kind)));
            images << image;
        }
    }
};

QTEST_MAIN(TestOneStatus)
#include "tst_onestatus.moc"
