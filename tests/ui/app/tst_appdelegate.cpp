/*
 * Checks how AppDelegate builds, finds again and reuses its windows, and how appearance and icon
 * follow the setting and the desktop. init() gives each test fresh settings in a temporary folder,
 * a store without a token and a delegate; cleanup() takes them down in reverse and deletes every
 * window left over. A message handler gathers the "NB " log lines in a global list, from which
 * tests read which path the delegate took. The icon test puts a fake portal on the session bus and
 * drives it through signals.
 */
#include "app/appdelegate.h"
#include "app/appearance.h"
#include "app/mainwindow.h"
#include "app/systemappearance.h"
#include "fakedesktopservices.h"
#include "memorytokenstore.h"
#include "platform/serviceconfig.h"
#include "store/appstore.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMainWindow>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QProxyStyle>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Global because a Qt message handler is a plain function without an object. init() empties it, so
// a test sees only the lines logged since its own start.
QStringList g_logLines;
QtMessageHandler g_previousHandler = nullptr;

// Keeps only lines that begin with "NB " and passes every message on to the earlier handler, so
// the normal test output isn't lost.
void captureNbLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(u"NB "_s))
        g_logLines.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Hidden windows count as well, so the size tells how many were built, not how many are on screen.
QList<QMainWindow *> mainWindows()
{
    QList<QMainWindow *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *m = qobject_cast<QMainWindow *>(w))
            found.append(m);
    }
    return found;
}

// The title has to match exactly. A closed window that still exists is found too, which the
// preferences test relies on.
QList<QWidget *> windowsTitled(const QString &title)
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == title)
            found.append(w);
    }
    return found;
}

// Stands in for the desktop portal's Settings interface on the private test bus.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The portal's color-scheme value: 0 no preference, 1 dark, 2 light.
    uint scheme = 0;
public Q_SLOTS:
    // Called over D-Bus, where the slot's name and signature are what a caller sees; renaming it
    // would break the lookup. It answers every key with the scheme.
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        Q_UNUSED(nameSpace);
        Q_UNUSED(key);
        // Portals wrap the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

} // namespace

// QtTest runs the private slots in order of declaration, with init() and cleanup() around each one
// and once per data row. A slot ending in _data supplies the rows for the test it is named after.
class TestAppDelegate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void launchBuildsOneMainWindow();
    void closedWindowComesBack();
    void reusesAnExistingNimbrelWindow_data();
    void reusesAnExistingNimbrelWindow();
    void createsTheStoreOnlyWhenMissing();
    void preferencesWindowIsFoundAgain();
    void controlCommaOpensPreferences();
    void appearanceSchemes_data();
    void appearanceSchemes();
    void iconFollowsTheSystemNotTheSetting();
    void portalValues_data();
    void portalValues();

private:
    std::unique_ptr<AppStore> makeStore();

    // Members are destroyed in reverse order, so the delegate goes before the store, and the store
    // before the settings, tokens and services it was given as plain pointers. Keep the order when
    // adding one.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
    MemoryTokenStore m_tokens;
    FakeDesktopServices m_desktop;
    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<AppDelegate> m_delegate;
};

void TestAppDelegate::initTestCase()
{
    // Moves the standard locations to a test area, so a run doesn't touch the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    g_previousHandler = qInstallMessageHandler(captureNbLines);
}

// Needs m_settings to exist already. The caller owns the result; init() uses it, and so does the
// store factory in one of the tests.
std::unique_ptr<AppStore> TestAppDelegate::makeStore()
{
    // No token: nothing touches the network.
    return std::make_unique<AppStore>(ServiceConfig::forOrigin(QUrl(u"http://127.0.0.1:9"_s)),
                                      m_settings.get(), &m_tokens, &m_desktop);
}

void TestAppDelegate::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<QSettings>(m_dir->filePath(u"settings.ini"_s), QSettings::IniFormat);
    // Set before the store is built, so it starts with syncing off and a folder inside the
    // temporary directory.
    m_settings->setValue(u"SyncEnabled"_s, false);
    m_settings->setValue(u"SyncFolderPath"_s, m_dir->filePath(u"sync"_s));
    m_store = makeStore();
    m_delegate = std::make_unique<AppDelegate>(m_settings.get());
    m_delegate->setStore(m_store.get());
    // Comes last to drop what was logged during the setup; launchBuildsOneMainWindow() compares
    // the whole list.
    g_logLines.clear();
}

void TestAppDelegate::cleanup()
{
    // The delegate was handed the store as a plain pointer, so it goes first.
    m_delegate.reset();
    m_store.reset();
    // Children of other windows are top-level too: delete through guarded pointers.
    QList<QPointer<QWidget>> left;
    for (QWidget *w : QApplication::topLevelWidgets())
        left.append(w);
    // Deleting one window may delete others in the list as its children. Their guarded pointers
    // then turn null, and deleting null does nothing.
    for (const QPointer<QWidget> &w : left)
        delete w.data();
    // Style and palette belong to the whole application. Resetting them here keeps a test that
    // failed halfway from colouring the next one.
    Appearance::apply(u"system"_s);
    // QSettings may still write its file when destroyed, so the folder has to outlive it.
    m_settings.reset();
    m_dir.reset();
}

void TestAppDelegate::launchBuildsOneMainWindow()
{
    m_delegate->applicationDidFinishLaunching();
    // The window is built after the launch call has returned.
    QVERIFY(!m_delegate->mainWindow());
    // The wait runs the event loop, which is what lets the delayed window building happen at all.
    QTRY_VERIFY_WITH_TIMEOUT(m_delegate->mainWindow(), 5000);
    MainWindow *window = m_delegate->mainWindow();
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), u"Nimbrel"_s);
    QCOMPARE(window->minimumSize(), QSize(900, 560));
    QCOMPARE(window->size(), QSize(980, 620));
    QCOMPARE(mainWindows().size(), 1);
    // Compares the complete list, so one more "NB " line or another order during launch fails the
    // test. The second line says windows=0 because it is logged before the window is built.
    QCOMPARE(g_logLines, (QStringList{u"NB didFinishLaunching"_s,
                                      u"NB showMainWindow store=true windows=0"_s,
                                      u"NB building hosting controller"_s,
                                      u"NB window shown title=Nimbrel visible=true"_s}));
}

void TestAppDelegate::closedWindowComesBack()
{
    m_delegate->showMainWindow();
    MainWindow *window = m_delegate->mainWindow();
    QVERIFY(window);
    // Closing only hides the window. The same pointer has to come back below, and a single log
    // line shows that nothing was built anew.
    window->close();
    QVERIFY(!window->isVisible());
    g_logLines.clear();
    m_delegate->showMainWindow();
    QCOMPARE(m_delegate->mainWindow(), window);
    QVERIFY(window->isVisible());
    QCOMPARE(mainWindows().size(), 1);
    QCOMPARE(g_logLines.size(), 1);
    QVERIFY(g_logLines.constFirst().startsWith(u"NB showMainWindow store=true windows="_s));
}

// A window counts as the application's own when its title contains the name or is empty. Any other
// title is left alone and a second window is built.
void TestAppDelegate::reusesAnExistingNimbrelWindow_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("reused");
    QTest::newRow("title contains Nimbrel") << u"Nimbrel — старое окно"_s << true;
    QTest::newRow("empty title") << QString() << true;
    QTest::newRow("another title") << u"Другое"_s << false;
}

void TestAppDelegate::reusesAnExistingNimbrelWindow()
{
    QFETCH(QString, title);
    QFETCH(bool, reused);
    // Not deleted here: cleanup() removes every top-level window.
    auto *existing = new QMainWindow;
    existing->setWindowTitle(title);
    m_delegate->showMainWindow();
    QCOMPARE(existing->isVisible(), reused);
    // When a window is reused the delegate builds none, so its own pointer stays null and one main
    // window exists instead of two.
    QCOMPARE(m_delegate->mainWindow() == nullptr, reused);
    QCOMPARE(mainWindows().size(), reused ? 1 : 2);
    QCOMPARE(g_logLines.contains(u"NB reuse existing window"_s), reused);
}

void TestAppDelegate::createsTheStoreOnlyWhenMissing()
{
    // A delegate of its own, because init() has already given m_delegate a store and the factory
    // would not be asked.
    AppDelegate bare(m_settings.get());
    std::unique_ptr<AppStore> created;
    int calls = 0;
    bare.setStoreFactory([&] {
        ++calls;
        created = makeStore();
        return created.get();
    });
    bare.showMainWindow();
    QCOMPARE(calls, 1);
    QCOMPARE(bare.store(), created.get());
    QVERIFY(g_logLines.contains(u"NB creating AppStore"_s));
    // The first line still says store=false, as it is logged before the factory runs.
    QVERIFY(g_logLines.constFirst().startsWith(u"NB showMainWindow store=false"_s));
    // A second way in finds the store already there, so the factory count stays at 1.
    bare.showPreferencesWindow();
    QCOMPARE(calls, 1);
}

void TestAppDelegate::preferencesWindowIsFoundAgain()
{
    m_delegate->showPreferencesWindow();
    // Called with a sender this time; the result has to be the same single window.
    m_delegate->showPreferencesWindow(this);
    const QList<QWidget *> found = windowsTitled(u"Настройки"_s);
    QCOMPARE(found.size(), 1);
    QWidget *window = found.constFirst();
    QVERIFY(window->isVisible());
    QCOMPARE(window->size(), QSize(520, 420));
    QVERIFY(!(window->windowFlags() & Qt::WindowMinimizeButtonHint));
    window->close();
    m_delegate->showPreferencesWindow();
    // Compares the pointers, so the closed window itself must return, not a new one with the same
    // title.
    QCOMPARE(windowsTitled(u"Настройки"_s), found);
    QVERIFY(window->isVisible());
    // Escape closes it.
    window->activateWindow();
    // The key press is sent only once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!window->isVisible());
}

void TestAppDelegate::controlCommaOpensPreferences()
{
    m_delegate->showMainWindow();
    QTRY_VERIFY(m_delegate->mainWindow() && m_delegate->mainWindow()->isVisible());
    // (Signed out: the sign-in sheet is put away first, as a person closing it would.)
    QTest::qWait(50);
    m_store->setShowLoginSheet(false);
    // A modal sheet would block input to the main window, so the shortcut is tried only after it
    // is gone.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    MainWindow *main = m_delegate->mainWindow();
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main));
    QTRY_VERIFY(QApplication::activeWindow() == main);
    // Wherever the focus is in the window.
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : main;
    QCOMPARE(focus->window(), main);
    QVERIFY(windowsTitled(u"Настройки"_s).isEmpty());
    // The key goes to the focused widget instead of the window, to show that the shortcut works
    // from inside a child.
    QTest::keyClick(focus, Qt::Key_Comma, Qt::ControlModifier);
    QTRY_COMPARE(windowsTitled(u"Настройки"_s).size(), 1);
    QVERIFY(windowsTitled(u"Настройки"_s).constFirst()->isVisible());
}

// Only the exact words "light" and "dark" force a scheme. "Dark" with a capital, an empty text and
// "system" all give -1, no forced scheme.
void TestAppDelegate::appearanceSchemes_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("forced"); // -1 none, else ColorScheme
    QTest::newRow("light") << u"light"_s << int(Appearance::ColorScheme::Light);
    QTest::newRow("dark") << u"dark"_s << int(Appearance::ColorScheme::Dark);
    QTest::newRow("system") << u"system"_s << -1;
    QTest::newRow("other case") << u"Dark"_s << -1;
    QTest::newRow("empty") << QString() << -1;
}

void TestAppDelegate::appearanceSchemes()
{
    QFETCH(QString, value);
    QFETCH(int, forced);
    // Taken before anything is applied, as the state that must be back at the end. It is a true
    // baseline because cleanup() resets the appearance after each test.
    const QString systemStyle = QApplication::style()->name();
    const QColor systemWindow = QApplication::palette().color(QPalette::Window);

    Appearance::apply(value);
    const std::optional<Appearance::ColorScheme> scheme = Appearance::forcedScheme(value);
    QCOMPARE(scheme ? int(*scheme) : -1, forced);
    QCOMPARE(Appearance::currentForcedScheme(), scheme);
    const QPalette palette = QApplication::palette();
    if (forced == int(Appearance::ColorScheme::Dark)) {
        // Lightness runs from 0 to 255, so the limits 100 and 200 leave a wide gap between the two
        // schemes without fixing an exact colour.
        QVERIFY(palette.color(QPalette::Window).lightness() < 100);
        QVERIFY(palette.color(QPalette::Disabled, QPalette::WindowText) != palette.color(QPalette::Active, QPalette::WindowText));
    } else if (forced == int(Appearance::ColorScheme::Light)) {
        QVERIFY(palette.color(QPalette::Window).lightness() > 200);
    } else {
        QCOMPARE(palette.color(QPalette::Window), systemWindow);
    }
    if (forced >= 0) {
        // Fusion, through the proxy that draws check box frames and menu separators visibly.
        auto *proxy = qobject_cast<QProxyStyle *>(QApplication::style());
        QVERIFY(proxy);
        QCOMPARE(proxy->baseStyle()->name().toLower(), u"fusion"_s);
    }

    // Following the system again restores what the application had.
    Appearance::apply(u"system"_s);
    QCOMPARE(QApplication::style()->name(), systemStyle);
    QCOMPARE(QApplication::palette().color(QPalette::Window), systemWindow);
}

void TestAppDelegate::iconFollowsTheSystemNotTheSetting()
{
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs the private session bus of scripts/test.sh");
    // A separate named connection, so that the fake portal acts as another program on the bus.
    QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fakePortal"_s);
    QVERIFY(portalBus.isConnected());
    FakePortal portal;
    portal.scheme = 2; // light
    // The object is registered before the service name, so whoever sees the name appear can
    // already call it. Both come before the launch, where the first read takes place.
    QVERIFY(portalBus.registerObject(u"/org/freedesktop/portal/desktop"_s, &portal, QDBusConnection::ExportAllSlots));
    QVERIFY(portalBus.registerService(u"org.freedesktop.portal.Desktop"_s));
    // A failing QVERIFY returns from the test at once, so the clean-up sits in a guard. It is
    // declared after the portal and therefore runs while the portal still exists.
    auto unregister = qScopeGuard([&] {
        portalBus.unregisterService(u"org.freedesktop.portal.Desktop"_s);
        portalBus.unregisterObject(u"/org/freedesktop/portal/desktop"_s);
        QDBusConnection::disconnectFromBus(u"fakePortal"_s);
    });

    m_delegate->applicationDidFinishLaunching();
    // Waits for the answer, not for dark: scheme 2 gives false, which is still a value. Before
    // that, the icon check would prove nothing.
    QTRY_VERIFY(m_delegate->appearanceObserver()->portalDark().has_value());
    QCOMPARE(m_delegate->appIconName(), u"AppIcon"_s);
    QVERIFY(!QApplication::windowIcon().isNull());

    // The setting forces the windows dark; the icon still follows the system.
    Appearance::apply(u"dark"_s);
    // Lets pending events run, so a wrong icon change caused by the setting would show up in the
    // next check.
    QTest::qWait(0);
    QCOMPARE(m_delegate->appIconName(), u"AppIcon"_s);

    // Sends what a portal sends when the desktop switches. The value is wrapped once here but
    // twice in the reply of Read(), so both shapes must be understood.
    auto announce = [&](uint scheme) {
        QDBusMessage signal = QDBusMessage::createSignal(u"/org/freedesktop/portal/desktop"_s,
                                                         u"org.freedesktop.portal.Settings"_s,
                                                         u"SettingChanged"_s);
        signal << u"org.freedesktop.appearance"_s << u"color-scheme"_s
               << QVariant::fromValue(QDBusVariant(scheme));
        QVERIFY(portalBus.send(signal));
    };
    announce(1);
    // The signal arrives through the event loop some time after sending, so the result is waited
    // for.
    QTRY_COMPARE(m_delegate->appIconName(), u"AppIconDark"_s);
    Appearance::apply(u"light"_s);
    QTest::qWait(0);
    QCOMPARE(m_delegate->appIconName(), u"AppIconDark"_s);
    announce(2);
    QTRY_COMPARE(m_delegate->appIconName(), u"AppIcon"_s);
}

// However deep the number is wrapped, 1 gives dark and 2 gives light; 2 inside two variants
// expects 0. The text "1" is not taken for a number, and 0 or an empty variant gives no answer.
void TestAppDelegate::portalValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("expected"); // -1 none, 0 light, 1 dark
    QTest::newRow("dark") << QVariant::fromValue(uint(1)) << 1;
    QTest::newRow("light") << QVariant::fromValue(uint(2)) << 0;
    QTest::newRow("no preference") << QVariant::fromValue(uint(0)) << -1;
    QTest::newRow("wrapped once") << QVariant::fromValue(QDBusVariant(uint(1))) << 1;
    QTest::newRow("wrapped twice")
        << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(uint(2))))) << 0;
    QTest::newRow("text") << QVariant(u"1"_s) << -1;
    QTest::newRow("nothing") << QVariant() << -1;
}

void TestAppDelegate::portalValues()
{
    QFETCH(QVariant, value);
    QFETCH(int, expected);
    const std::optional<bool> dark = SystemAppearance::darkFromPortalValue(value);
    // An absent value becomes -1, which keeps it apart from light, whose false becomes 0.
    QCOMPARE(dark ? int(*dark) : -1, expected);
}

// The moc include below has to stay, because the classes with Q_OBJECT are defined in this source
// file and not in a header.
QTEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
