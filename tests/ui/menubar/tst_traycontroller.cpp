#include "storefixture.h"

#include "menubar/menubarpanel.h"
#include "menubar/menubarview.h"
#include "menubar/statusnotifieritem.h"
#include "menubar/traycontroller.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QMenu>
#include <QSystemTrayIcon>

#include "store/appstore.h"
#include "sync/syncengine.h"
#include "sync/syncpause.h"
#include <QTest>

using namespace Qt::StringLiterals;

// A tray host's watcher, as a desktop that starts its tray after the application provides it.
class FakeWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool isHostRegistered() const { return true; }
    QStringList items() const { return registered; }
    QStringList registered;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service) { registered.append(service); }
    void RegisterStatusNotifierHost(const QString &) { }
};

class TestTrayController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void placement_data()
    {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("topLeft");
        // Panel 320 x 500 on a 1920 x 1080 area whose top 30 pixels are a panel bar.
        QTest::newRow("icon at the top, centred under it") << QRect(1000, 4, 22, 22) << QPoint() << QPoint(850, 30);
        QTest::newRow("icon at the top right, kept on screen") << QRect(1890, 4, 22, 22) << QPoint() << QPoint(1600, 30);
        QTest::newRow("icon at the bottom, above it") << QRect(500, 1050, 22, 22) << QPoint() << QPoint(350, 550);
        QTest::newRow("no icon, pointer top left") << QRect() << QPoint(100, 200) << QPoint(100, 200);
        QTest::newRow("no icon, pointer bottom right") << QRect() << QPoint(1900, 1000) << QPoint(1580, 500);
        QTest::newRow("no icon, pointer in a corner") << QRect() << QPoint(1919, 5) << QPoint(1599, 30);
    }

    void placement()
    {
        QFETCH(QRect, icon);
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, topLeft);
        const QRect available(0, 30, 1920, 1050);
        QCOMPARE(MenuBarPanel::placement(QSize(320, 500), icon, pointer, available), topLeft);
    }

    void panelClosesWhenTheFocusLeaves()
    {
        StoreFixture fixture;
        TrayController tray(fixture.createStore());
        tray.showPanel();
        MenuBarPanel *panel = tray.panel();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        // Signed out: the sign-in sheet opens over the panel and keeps it open.
        QTRY_VERIFY(tray.panelView()->loginSheet() && tray.panelView()->loginSheet()->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(tray.panelView()->loginSheet()));
        QVERIFY(panel->isVisible());

        // Another window of the application taking the focus (as a window manager hands it back
        // to the window the panel was opened from) leaves the panel; a click there closes it.
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTest::qWait(50);
        QVERIFY(panel->isVisible());
        QTest::mouseClick(&other, Qt::LeftButton);
        QTRY_VERIFY(!panel->isVisible());
        QVERIFY(!tray.panelView()->loginSheet());
        // The click on the icon that took the focus away closes the panel, it does not reopen it.
        tray.togglePanel(QRect(), QPoint(10, 10));
        QVERIFY(!panel->isVisible());
    }

    // Opened from the main window's menu, under a window manager that gives the focus back to
    // the main window, the panel stays until it is dismissed.
    void panelStaysUntilDismissed()
    {
        StoreFixture fixture;
        TrayController tray(fixture.createSignedIn());
        QWidget window;
        window.resize(300, 200);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        tray.showPanel();
        MenuBarPanel *panel = tray.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::qWait(300); // past the panel's second request for the focus
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::qWait(50);
        QVERIFY(panel->isVisible());
        // Escape closes it.
        panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        QTest::keyClick(panel, Qt::Key_Escape);
        QVERIFY(!panel->isVisible());
    }

    // A pause chosen from the panel's menu, then a click on the tray icon: the click closes the
    // panel, and the next one opens it again.
    void trayClickAfterAPauseChoice()
    {
        StoreFixture fixture;
        TrayController tray(fixture.createSignedIn());
        tray.showPanel();
        MenuBarPanel *panel = tray.panel();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        auto *pauseButton = panel->findChild<QWidget *>(u"pauseButton"_s);
        QVERIFY(pauseButton);
        QTest::mouseClick(pauseButton, Qt::LeftButton);
        auto *menu = panel->findChild<QMenu *>(u"syncPauseMenu"_s);
        QTRY_VERIFY(menu && menu->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QAction *hour = menu->actions().constFirst();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(hour).center());
        QTRY_VERIFY(!menu->isVisible());
        QTRY_VERIFY(fixture.store()->syncEngine()->pause()->isPaused());
        // The panel has the focus again (keys reach it), so it goes on answering.
        QTRY_COMPARE(QGuiApplication::focusWindow(), panel->windowHandle());
        QVERIFY(panel->isVisible());
        tray.togglePanel(QRect(), QPoint(10, 10));
        QVERIFY(!panel->isVisible());
        QTest::qWait(450); // past the click that closes it
        tray.togglePanel(QRect(), QPoint(10, 10));
        QVERIFY(panel->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(panel));
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
        QVERIFY(!panel->isVisible());
    }

    void trayHostStartingLater()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus");
        const QString watcherName = QString::fromLatin1(StatusNotifierItem::watcherService);
        if (bus.interface()->isServiceRegistered(watcherName))
            QSKIP("a tray host is already running on this bus");
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());

        StoreFixture fixture;
        TrayController tray(fixture.createStore());
        QSignalSpy changes(&tray, &TrayController::trayIconChanged);
        QVERIFY(!tray.hasTrayIcon());

        // The tray host appears on its own connection, as another process would.
        QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-tray-host"_s);
        FakeWatcher watcher;
        QVERIFY(host.registerObject(u"/StatusNotifierWatcher"_s, &watcher, QDBusConnection::ExportAllContents));
        QVERIFY(host.registerService(watcherName));

        QTRY_VERIFY(tray.hasTrayIcon());
        QCOMPARE(changes.count(), 1);
        QVERIFY(tray.statusNotifierItem());
        // (Other programs on the bus may register their own items too.)
        QTRY_VERIFY(watcher.registered.contains(tray.statusNotifierItem()->serviceName()));

        // The host reads the item and forwards a click: the panel opens.
        // (Asynchronous calls only: the item answers on this very thread.)
        const QString service = tray.statusNotifierItem()->serviceName();
        auto property = [&](const QString &name) {
            QDBusMessage get = QDBusMessage::createMethodCall(service, u"/StatusNotifierItem"_s,
                                                              u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
            get << u"org.kde.StatusNotifierItem"_s << name;
            return host.asyncCall(get);
        };
        QDBusPendingCall title = property(u"Title"_s);
        QDBusPendingCall pixmap = property(u"IconPixmap"_s);
        QTRY_VERIFY(title.isFinished() && pixmap.isFinished());
        QCOMPARE(QDBusPendingReply<QDBusVariant>(title).value().variant().toString(), u"Nimbrel"_s);
        QVERIFY(!pixmap.isError());
        auto activate = [&] {
            QDBusMessage click = QDBusMessage::createMethodCall(service, u"/StatusNotifierItem"_s,
                                                                u"org.kde.StatusNotifierItem"_s, u"Activate"_s);
            click << 200 << 300;
            host.asyncCall(click);
        };
        activate();
        QTRY_VERIFY(tray.panel()->isVisible());
        activate();
        QTRY_VERIFY(!tray.panel()->isVisible());

        // The host goes away: no tray any more, the application offers the panel itself.
        host.unregisterService(watcherName);
        QTRY_VERIFY(!tray.hasTrayIcon());
        QCOMPARE(changes.count(), 2);

        // ... and comes back: the item registers again.
        watcher.registered.clear();
        QVERIFY(host.registerService(watcherName));
        QTRY_VERIFY(tray.hasTrayIcon());
        QTRY_VERIFY(watcher.registered.contains(service));
        host.unregisterService(watcherName);
        QDBusConnection::disconnectFromBus(u"fake-tray-host"_s);
    }
};

QTEST_MAIN(TestTrayController)
#include "tst_traycontroller.moc"
