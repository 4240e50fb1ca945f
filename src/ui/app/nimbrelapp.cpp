#include "nimbrelapp.h"

#include "appdelegate.h"
#include "appearance.h"
#include "menubar/traycontroller.h"

#include <QApplication>
#include <QSettings>

using namespace Qt::StringLiterals;

NimbrelApp::NimbrelApp(int &argc, char **argv)
{
    QApplication::setOrganizationName(u"Nimbrel"_s);
    QApplication::setApplicationName(u"Nimbrel"_s);
    QApplication::setApplicationVersion(u"1.0"_s);
    m_application = std::make_unique<QApplication>(argc, argv);
    m_settings = std::make_unique<QSettings>();
    Appearance::apply(Appearance::storedValue(m_settings.get()));
    m_appDelegate = std::make_unique<AppDelegate>(m_settings.get());
}

NimbrelApp::~NimbrelApp() = default;

int NimbrelApp::run()
{
    m_appDelegate->applicationDidFinishLaunching();
    return m_application->exec();
}

void NimbrelApp::updateQuitOnLastWindowClosed()
{
}
