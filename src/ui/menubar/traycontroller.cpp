#include "traycontroller.h"

#include "menubarview.h"

#include <QSystemTrayIcon>

TrayController::TrayController(AppStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

TrayController::~TrayController()
{
    delete m_panel;
}

bool TrayController::hasTrayIcon() const
{
    return m_trayIcon && m_trayIcon->isVisible();
}

MenuBarView *TrayController::panel()
{
    if (!m_panel) {
        m_panel = new MenuBarView(m_store);
        m_panel->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        connect(m_panel, &MenuBarView::showMainWindowRequested, this, &TrayController::showMainWindowRequested);
        connect(m_panel, &MenuBarView::showPreferencesRequested, this, &TrayController::showPreferencesRequested);
    }
    return m_panel;
}

void TrayController::showPanel()
{
    panel()->show();
}
