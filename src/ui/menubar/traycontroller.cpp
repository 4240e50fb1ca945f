/*
 * Shows the tray icon in one of two ways and sends activations of either to the same panel. The
 * constructor first takes Qt's answer; on the bus route the watcher's signals later create the
 * item, register it again or replace it with a Qt icon. The two kinds of icon are not kept
 * together, and both creation functions end in setPresent(), which turns the result into
 * trayIconChanged.
 */
#include "traycontroller.h"

#include "menubarpanel.h"
#include "menubarview.h"
#include "statusnotifieritem.h"
#include "trayicons.h"

#include "store/appstatus.h"
#include "store/appstore.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QIcon>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

TrayController::TrayController(AppStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    // Read before an icon is created, because both kinds are drawn from m_iconKind and
    // refreshIcon() compares against it to notice a change.
    m_iconKind = m_store->status()->kind();
    connect(m_store->status(), &AppStatus::changed, this, &TrayController::refreshIcon);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        createQtIcon();
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus no watcher is made, so hasTrayIcon() stays false for the controller's
    // lifetime.
    if (!bus.isConnected())
        return;
    const QString watcherName = QString::fromLatin1(StatusNotifierItem::watcherService);
    m_watcher = new QDBusServiceWatcher(watcherName, bus,
                                        QDBusServiceWatcher::WatchForRegistration
                                            | QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    // Connected before the registration test below, so a host that appears between the two is not
    // missed. If both report it, createBusItem() reuses its item.
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayController::watcherRegistered);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &TrayController::watcherUnregistered);
    // A watcher that Qt's start-up check did not accept (e.g. a platform without a D-Bus tray
    // of its own) still hosts our item.
    if (bus.interface() && bus.interface()->isServiceRegistered(watcherName))
        watcherRegistered();
}

TrayController::~TrayController()
{
    // The panel is created without a parent, so it is deleted here; the QPointer is null if it was
    // never made or is already gone.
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
    // The second test covers a panel that closed as part of this same click: without it, popUp()
    // would open it again at once.
    if (p->isVisible() || p->hidJustNow()) {
        p->hide();
        return;
    }
    p->popUp(iconGeometry, pointer);
}

void TrayController::createQtIcon()
{
    m_qtIcon = new QSystemTrayIcon(TrayIcons::forStatus(m_iconKind), this);
    m_qtIcon->setToolTip(TrayIcons::toolTip(*m_store->status()));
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
    if (!m_busItem) {
        m_busItem = new StatusNotifierItem(u"nimbrel"_s, u"Nimbrel"_s, TrayIcons::forStatus(m_iconKind), this);
        m_busItem->setToolTip(m_store->status()->text());
        connect(m_busItem, &StatusNotifierItem::activated, this, [this](const QPoint &pos) {
            // A null position, (0, 0), counts as none given, and the pointer's place is used
            // instead.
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
        // The bus item goes first so that two icons are not shown, and the pointer is cleared
        // because refreshIcon() and statusNotifierItem() still read it.
        delete m_busItem;
        m_busItem = nullptr;
        createQtIcon();
        return;
    }
    createBusItem();
}

void TrayController::watcherUnregistered()
{
    // The item is kept and refreshIcon() goes on updating it, so a returning host gets the current
    // icon when createBusItem() registers it again.
    if (m_busItem)
        setPresent(false);
}

void TrayController::refreshIcon()
{
    const AppStatus *status = m_store->status();
    // Compared before m_iconKind is overwritten. The image is redrawn for a new kind alone, while
    // the tool tip is set each time, as the text can change within one kind.
    const bool newKind = status->kind() != m_iconKind;
    m_iconKind = status->kind();
    if (m_qtIcon) {
        if (newKind)
            m_qtIcon->setIcon(TrayIcons::forStatus(m_iconKind));
        m_qtIcon->setToolTip(TrayIcons::toolTip(*status));
    }
    if (m_busItem) {
        if (newKind)
            m_busItem->setIcon(TrayIcons::forStatus(m_iconKind));
        m_busItem->setToolTip(status->text());
    }
}

void TrayController::setPresent(bool present)
{
    if (m_present == present)
        return;
    m_present = present;
    Q_EMIT trayIconChanged(present);
}
