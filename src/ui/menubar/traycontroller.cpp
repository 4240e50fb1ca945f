/*
 * Shows a tray icon in one of two ways and routes clicks on either to one panel built on first
 * use. When Qt sees a tray, the constructor makes the Qt icon and is done. Otherwise it watches
 * the session bus, and the arrival or loss of the watcher service creates, registers again or
 * marks absent the bus item. Both icons end in togglePanel(), and both report their state through
 * setPresent().
 */
#include "traycontroller.h"

#include "menubarpanel.h"
#include "menubarview.h"
#include "statusnotifieritem.h"

#include "app/symbolicons.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QIcon>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

namespace {

QIcon trayIcon()
{
    return SymbolIcons::tinted(u"cloud.fill"_s, SymbolIcons::brandRed());
}

} // namespace

TrayController::TrayController(AppStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        createQtIcon();
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QString watcherName = QString::fromLatin1(StatusNotifierItem::watcherService);
    m_watcher = new QDBusServiceWatcher(watcherName, bus,
                                        QDBusServiceWatcher::WatchForRegistration
                                            | QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayController::watcherRegistered);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &TrayController::watcherUnregistered);
    // A watcher that Qt's start-up check did not accept (e.g. a platform without a D-Bus tray
    // of its own) still hosts our item.
    if (bus.interface() && bus.interface()->isServiceRegistered(watcherName))
        watcherRegistered();
}

TrayController::~TrayController()
{
    // The panel is created without a parent, so it is deleted here. The QPointer is null if the
    // panel was never built or is already gone, and deleting null does nothing.
    delete m_panel;
}

bool TrayController::hasTrayIcon() const
{
    return m_present;
}

MenuBarPanel *TrayController::panel()
{
    if (!m_panel) {
        m_panel = new MenuBarPanel(m_store);
        connect(m_panel->view(), &MenuBarView::showMainWindowRequested, this, &TrayController::showMainWindowRequested);
        connect(m_panel->view(), &MenuBarView::showPreferencesRequested, this, &TrayController::showPreferencesRequested);
    }
    return m_panel;
}

MenuBarView *TrayController::panelView()
{
    return panel()->view();
}

void TrayController::showPanel()
{
    togglePanel(QRect(), QCursor::pos());
}

void TrayController::togglePanel(const QRect &iconGeometry, const QPoint &pointer)
{
    MenuBarPanel *p = panel();
    // A panel that has just hidden counts as open, so the click that closed it does not open it
    // again at once.
    if (p->isVisible() || p->hidJustNow()) {
        p->hide();
        return;
    }
    p->popUp(iconGeometry, pointer);
}

void TrayController::createQtIcon()
{
    m_qtIcon = new QSystemTrayIcon(trayIcon(), this);
    m_qtIcon->setToolTip(u"Nimbrel"_s);
    connect(m_qtIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context
            || reason == QSystemTrayIcon::DoubleClick)
            togglePanel(m_qtIcon->geometry(), QCursor::pos());
    });
    m_qtIcon->show();
    setPresent(true);
}

void TrayController::createBusItem()
{
    // The item outlives the loss of its host. When a watcher returns, the same item is registered
    // again, so the activated connection is made only once.
    if (!m_busItem) {
        m_busItem = new StatusNotifierItem(u"nimbrel"_s, u"Nimbrel"_s, trayIcon(), this);
        connect(m_busItem, &StatusNotifierItem::activated, this, [this](const QPoint &pos) {
            // A null point, (0, 0), is taken as no position given, and the pointer's position is
            // used instead.
            togglePanel(QRect(), pos.isNull() ? QCursor::pos() : pos);
        });
    }
    setPresent(m_busItem->registerItem());
}

void TrayController::watcherRegistered()
{
    if (m_qtIcon)
        return;
    // A later Qt may see the new tray itself; prefer its icon then.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // The bus item goes first so that two icons are not shown together; the pointer is reset
        // because statusNotifierItem() hands it out.
        delete m_busItem;
        m_busItem = nullptr;
        createQtIcon();
        return;
    }
    createBusItem();
}

void TrayController::watcherUnregistered()
{
    if (m_busItem)
        setPresent(false);
}

// Emits only on a real change. The constructor can get here before anyone has connected to the
// signal, so the owner must read hasTrayIcon() for the initial state.
void TrayController::setPresent(bool present)
{
    if (m_present == present)
        return;
    m_present = present;
    Q_EMIT trayIconChanged(present);
}
