#include "nimbrelapp.h"

#include "appdelegate.h"
#include "appidentity.h"
#include "appearance.h"
#include "auth/keychainstore.h"
#include "devtokenoverride.h"
#include "menubar/traycontroller.h"
#include "platform/qtdesktopservices.h"
#include "platform/serviceconfig.h"
#include "store/appstore.h"

#include <QApplication>
#include <QSettings>

using namespace Qt::StringLiterals;

NimbrelApp::NimbrelApp(int &argc, char **argv)
{
    QApplication::setOrganizationName(AppIdentity::organizationName());
    QApplication::setApplicationName(AppIdentity::applicationName());
    QApplication::setApplicationVersion(u"1.0"_s);
    QApplication::setDesktopFileName(AppIdentity::desktopFileName());
    m_application = std::make_unique<QApplication>(argc, argv);
    // Development aid: a separate settings folder (scripts/run.sh runs the demo in its own).
    if (const QString dir = qEnvironmentVariable("NIMBREL_SETTINGS_DIR"); !dir.isEmpty())
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    m_settings = std::make_unique<QSettings>();
    Appearance::apply(Appearance::storedValue(m_settings.get()));

    m_tokenStore = std::make_unique<DevTokenOverride>(std::make_unique<KeychainStore>(),
                                                      qEnvironmentVariable("NIMBREL_TOKEN"));
    m_desktopServices = std::make_unique<QtDesktopServices>();
    // The one store of the application; every window and the tray panel share it.
    m_store = std::make_unique<AppStore>(ServiceConfig::load(), m_settings.get(),
                                         m_tokenStore.get(), m_desktopServices.get());

    m_appDelegate = std::make_unique<AppDelegate>(m_settings.get());
    m_appDelegate->setStore(m_store.get());

    m_tray = std::make_unique<TrayController>(m_store.get());
    AppDelegate *delegate = m_appDelegate.get();
    QObject::connect(m_tray.get(), &TrayController::showMainWindowRequested, delegate,
                     &AppDelegate::showMainWindow);
    QObject::connect(m_tray.get(), &TrayController::showPreferencesRequested, delegate,
                     [delegate] { delegate->showPreferencesWindow(); });
    QObject::connect(delegate, &AppDelegate::panelRequested, m_tray.get(), &TrayController::showPanel);
    QObject::connect(m_tray.get(), &TrayController::trayIconChanged, delegate,
                     [this] { updateQuitOnLastWindowClosed(); });
}

NimbrelApp::~NimbrelApp()
{
    // Windows and the panel go before the store they show.
    m_tray.reset();
    m_appDelegate.reset();
    m_store.reset();
}

int NimbrelApp::run()
{
    updateQuitOnLastWindowClosed();
    m_appDelegate->applicationDidFinishLaunching();
    return m_application->exec();
}

void NimbrelApp::updateQuitOnLastWindowClosed()
{
    const bool tray = m_tray && m_tray->hasTrayIcon();
    QApplication::setQuitOnLastWindowClosed(!tray);
    m_appDelegate->setTrayAvailable(tray);
}
