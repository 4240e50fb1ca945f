/*
 * Opens the main and preferences windows, creates the store when a window first needs it, and
 * keeps the icons in step with the desktop's light or dark appearance. Both show methods look for
 * an existing window before building one, and record what they build in a shared list that the
 * destructor and the icon update walk. The store or its factory has to be set before a window is
 * built, since the window receives the store in its constructor. Tray availability may be set
 * before or after.
 */
#include "appdelegate.h"

#include "mainwindow.h"
#include "symbolicons.h"
#include "systemappearance.h"
#include "sheets/preferencesview.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QShortcut>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcApp, "nimbrel.app")

namespace {
// Also how the open preferences window is found again.
QString preferencesTitle()
{
    return AppDelegate::tr("Настройки");
}
const QString kMainTitle = u"Nimbrel"_s;

void logLine(const QString &text)
{
    qCInfo(lcApp).noquote() << text;
}

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}
} // namespace

AppDelegate::AppDelegate(QSettings *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
}

AppDelegate::~AppDelegate()
{
    // These windows have no parent to delete them. The guarded pointers read null for a window
    // already destroyed, and deleting null does nothing.
    for (const QPointer<QWidget> &window : std::as_const(m_ownedWindows))
        delete window.data();
}

void AppDelegate::setStore(AppStore *store)
{
    m_store = store;
}

void AppDelegate::setStoreFactory(StoreFactory factory)
{
    m_storeFactory = std::move(factory);
}

void AppDelegate::setTrayAvailable(bool available)
{
    m_trayAvailable = available;
    // Updates a window that is already open; one built later reads m_trayAvailable in
    // showMainWindow().
    if (m_mainWindowController)
        m_mainWindowController->setPanelEntryVisible(!available);
}

MainWindow *AppDelegate::mainWindow() const
{
    return m_mainWindowController.data();
}

void AppDelegate::applicationDidFinishLaunching(bool showWindow)
{
    logLine(u"NB didFinishLaunching"_s);
    // A regular windowed application: the window icon and the application menu are set up
    // with the main window. The observer answers the initial appearance at once (from the
    // palette) and corrects it when the desktop portal replies.
    if (!m_appearanceObserver) {
        // Created once, so a second launch call does not connect the signal twice. The queued
        // connection runs updateAppIcon() from the event loop rather than inside the observer's
        // emit.
        m_appearanceObserver = new SystemAppearance(this);
        connect(m_appearanceObserver, &SystemAppearance::changed, this,
                &AppDelegate::updateAppIcon, Qt::QueuedConnection);
    }
    updateAppIcon();
    if (!showWindow)
        return;
    // Built after the launch call has returned.
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->showMainWindow();
    });
}

void AppDelegate::showMainWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    logLine(u"NB showMainWindow store="_s + boolText(m_store != nullptr) + u" windows="_s
            + QString::number(windows.size()));

    if (m_mainWindowController) {
        bringToFront(m_mainWindowController);
        return;
    }
    // Without a recorded window, the application's top-level windows are searched. An untitled
    // main window matches too, and contains() accepts a title with text added around the name.
    for (QWidget *window : windows) {
        auto *candidate = qobject_cast<QMainWindow *>(window);
        if (!candidate)
            continue;
        const QString title = candidate->windowTitle();
        if (title.isEmpty() || title.contains(kMainTitle)) {
            logLine(u"NB reuse existing window"_s);
            bringToFront(candidate);
            return;
        }
    }

    // Null when neither a store nor a factory was set.
    AppStore *store = ensureStore();
    logLine(u"NB building hosting controller"_s);
    auto *window = new MainWindow(store, m_settings);
    window->setWindowTitle(kMainTitle);
    window->resize(980, 620);
    window->setMinimumSize(900, 560);
    window->setWindowIcon(QApplication::windowIcon());
    connect(window, &MainWindow::preferencesRequested, this, [this] { showPreferencesWindow(); });
    connect(window, &MainWindow::panelRequested, this, &AppDelegate::panelRequested);
    // The window offers its own entry to the panel only while there is no tray to open it from.
    window->setPanelEntryVisible(!m_trayAvailable);
    m_ownedWindows.append(window);
    // Comes after resize(), because centring uses the window's current size.
    centreOnScreen(window);
    bringToFront(window);
    m_mainWindowController = window;
    logLine(u"NB window shown title="_s + window->windowTitle() + u" visible="_s
            + boolText(window->isVisible()));
}

void AppDelegate::showPreferencesWindow(QObject *sender)
{
    Q_UNUSED(sender);
    // Closing the preferences window only hides it, so it is still among the top-level widgets and
    // is shown again here instead of being rebuilt.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isWindow() && window->windowTitle() == preferencesTitle()) {
            bringToFront(window);
            return;
        }
    }
    AppStore *store = ensureStore();
    // With CustomizeWindowHint only the listed decorations are requested: a title and a close
    // button, without minimise or maximise, which suits the fixed size.
    auto *window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint
                                            | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setObjectName(u"preferencesWindow"_s);
    window->setWindowTitle(preferencesTitle());
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new PreferencesView(store, window);
    content->setFixedSize(520, 420);
    layout->addWidget(content, 0, Qt::AlignCenter);
    window->setFixedSize(520, 420);
    // Escape closes it, as any window of settings.
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    // Escape works whichever child of this window has the focus.
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, window, &QWidget::close);
    m_ownedWindows.append(window);
    centreOnScreen(window);
    bringToFront(window);
}

void AppDelegate::updateAppIcon()
{
    const bool dark = m_appearanceObserver && m_appearanceObserver->isDark();
    const QString name = dark ? u"AppIconDark"_s : u"AppIcon"_s;
    const QIcon icon = SymbolIcons::appIcon(name);
    if (icon.isNull())
        return; // a missing image leaves the icon as it was
    QApplication::setWindowIcon(icon);
    // A window given its own icon no longer follows the application's, so each owned window is
    // updated as well.
    for (const QPointer<QWidget> &window : std::as_const(m_ownedWindows)) {
        if (window)
            window->setWindowIcon(icon);
    }
    // The icons are set again on every call, but the signal goes out only when the name differs
    // from the last one announced.
    if (name != m_appIconName) {
        m_appIconName = name;
        Q_EMIT appIconChanged(name);
    }
}

AppStore *AppDelegate::ensureStore()
{
    // A store passed to setStore() takes precedence, and the factory is called only while there is
    // none. Both windows therefore share one store.
    if (!m_store && m_storeFactory) {
        logLine(u"NB creating AppStore"_s);
        m_store = m_storeFactory();
    }
    return m_store;
}

void AppDelegate::bringToFront(QWidget *window)
{
    // show() would leave a minimised window minimised; showNormal() restores it.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

void AppDelegate::centreOnScreen(QWidget *window)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Works with the outer frame, since move() places the frame's corner too. On an available area
    // of 1920 by 1040 at the origin, a 980 by 620 frame lands at (470, 210).
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}
