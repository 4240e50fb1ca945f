#include "nimbrelapp.h"

#include "appdelegate.h"
#include "appidentity.h"
#include "appearance.h"
#include "appversion.h"
#include "qttranslations.h"
#include "settingsfile.h"
#include "util/interfacelanguage.h"
#include "auth/keychainstore.h"
#include "devtokenoverride.h"
#include "filemanageractions.h"
#include "launchoptions.h"
#include "mainwindow.h"
#include "menubar/traycontroller.h"
#include "platform/desktopnotifier.h"
#include "platform/qtdesktopservices.h"
#include "platform/singleinstance.h"
#include "platform/syncnotifications.h"
#include "platform/serviceconfig.h"
#include "store/appstore.h"
#include "store/networkpreferences.h"

#include <QCoreApplication>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
// How long a start at login waits for a tray to appear before it shows its window after all.
constexpr int kTrayWaitMs = 10000;
} // namespace

NimbrelApp::NimbrelApp(int &argc, char **argv)
{
    QApplication::setOrganizationName(AppIdentity::organizationName());
    QApplication::setApplicationName(AppIdentity::applicationName());
    QApplication::setApplicationVersion(AppVersion::text());
    QApplication::setDesktopFileName(AppIdentity::desktopFileName());
    m_application = std::make_unique<QApplication>(argc, argv);
    // Development aid: a separate settings folder (scripts/run.sh runs the demo in its own).
    if (const QString dir = qEnvironmentVariable("NIMBREL_SETTINGS_DIR"); !dir.isEmpty())
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    // The language comes first: even a problem with the command line is told in it. English under
    // an English locale (or when the settings ask for it), Russian otherwise; Qt's own texts
    // follow: its Russian translation only for a Russian interface. Only read here: a later start
    // that hands its command over leaves the settings file alone.
    {
        const QSettings stored;
        if (InterfaceLanguage::install(&stored) == InterfaceLanguage::Language::russian)
            QtTranslations::install();
    }
    // A path of a file manager's action is relative to the folder this start was made in.
    const QStringList arguments = LaunchOptions::withAbsolutePaths(QApplication::arguments().mid(1), QDir::currentPath());
    const LaunchOptions launch = LaunchOptions::parse(arguments);
    if (!launch.problem.isEmpty()) {
        std::fputs(qPrintable(launch.problem + u'\n'), stderr);
        m_handedOverExitCode = 2;
        return;
    }
    m_background = launch.background;
    m_startCommand = launch.fileCommand;
    m_instance = std::make_unique<SingleInstance>();
    switch (m_instance->start(arguments)) {
    case SingleInstance::Role::Primary:
        break;
    case SingleInstance::Role::Secondary:
        m_handedOverExitCode = 0;
        return;
    case SingleInstance::Role::Failed:
        std::fputs(qPrintable(QCoreApplication::translate("NimbrelApp", "Nimbrel уже запущен, но не отвечает.") + u'\n'),
                   stderr);
        m_handedOverExitCode = 1;
        return;
    }
    m_settings = std::make_unique<QSettings>();
    m_settingsProblem = SettingsFile::keepAsideIfDamaged(*m_settings);
    if (!m_settingsProblem.isEmpty())
        m_settings = std::make_unique<QSettings>();
    Appearance::apply(Appearance::storedValue(m_settings.get()));

    m_tokenStore = std::make_unique<DevTokenOverride>(std::make_unique<KeychainStore>(),
                                                      qEnvironmentVariable("NIMBREL_TOKEN"));
    m_desktopServices = std::make_unique<QtDesktopServices>();
    m_desktopServices->setSettings(m_settings.get());
    // The one store of the application; every window and the tray panel share it.
    m_store = std::make_unique<AppStore>(ServiceConfig::load(), m_settings.get(),
                                         m_tokenStore.get(), m_desktopServices.get());
    m_proxyPasswords = std::make_unique<KeychainStore>(KeychainStore::applicationService(),
                                                       QString::fromLatin1(NetworkPreferences::PasswordKey));
    m_store->setProxyPasswordStore(m_proxyPasswords.get());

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
    m_notifier = std::make_unique<DesktopNotifier>(m_settings.get());
    m_notifications = std::make_unique<SyncNotifications>(m_store.get(), m_notifier.get(), [delegate] {
        const MainWindow *window = delegate->mainWindow();
        return window && window->isVisible() && window->isActiveWindow();
    });
    m_fileActions = std::make_unique<FileManagerActions>(
        m_store.get(), delegate, [this](bool ok, const QString &text) { reportFileAction(ok, text); });
    QObject::connect(m_instance.get(), &SingleInstance::argumentsReceived, delegate,
                     [this](const QStringList &handed) { argumentsHandedOver(handed); });
}

NimbrelApp::~NimbrelApp()
{
    // Windows and the panel go before the store they show.
    m_fileActions.reset();
    m_notifications.reset();
    m_tray.reset();
    m_appDelegate.reset();
    m_store.reset();
    // The instance lock is given up only after the store (and its sync) has gone.
    m_instance.reset();
}

int NimbrelApp::run()
{
    if (m_handedOverExitCode)
        return *m_handedOverExitCode;
    updateQuitOnLastWindowClosed();
    const bool showWindow = !m_background;
    m_appDelegate->applicationDidFinishLaunching(showWindow);
    // Said once: the damaged file is out of the way, so the next start finds none.
    if (!m_settingsProblem.isEmpty())
        showWarning(m_settingsProblem);
    if (!showWindow) {
        // Nothing shown yet starts the store: start it here so the folder syncs from login on.
        m_store->bootstrap();
        AppDelegate *delegate = m_appDelegate.get();
        QTimer::singleShot(kTrayWaitMs, delegate, [this, delegate] {
            if (!m_tray->hasTrayIcon())
                delegate->showMainWindow();
        });
    }
    if (m_startCommand) {
        FileManagerActions *actions = m_fileActions.get();
        QTimer::singleShot(0, actions, [actions, command = *m_startCommand] { actions->start(command); });
    }
    return m_application->exec();
}

void NimbrelApp::argumentsHandedOver(const QStringList &arguments)
{
    // The arguments come from another process of this user: the action checks its path.
    const LaunchOptions launch = LaunchOptions::parse(arguments);
    if (!launch.problem.isEmpty()) {
        reportFileAction(false, launch.problem);
        return;
    }
    if (launch.fileCommand) {
        m_fileActions->start(*launch.fileCommand);
        return;
    }
    // A second start at login changes nothing; any other start wants the window.
    if (launch.background)
        return;
    m_appDelegate->showMainWindow();
}

void NimbrelApp::reportFileAction(bool ok, const QString &text)
{
    if (ok) {
        m_notifier->notify(DesktopNotifier::Category::transferDone, u"Nimbrel"_s, text);
        return;
    }
    // A refusal is said even with notifications off: the person asked for something just now.
    showWarning(text);
}

void NimbrelApp::showWarning(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Warning, u"Nimbrel"_s, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->show();
    box->raise();
    box->activateWindow();
}

void NimbrelApp::updateQuitOnLastWindowClosed()
{
    const bool tray = m_tray && m_tray->hasTrayIcon();
    QApplication::setQuitOnLastWindowClosed(!tray);
    m_appDelegate->setTrayAvailable(tray);
}
