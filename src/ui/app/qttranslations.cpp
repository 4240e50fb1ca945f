/*
 * Loads Qt's Russian texts and installs them on the application. Success is remembered in a
 * static, so later calls return at once; a failed load is not, so a later call tries again.
 */
#include "qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcTranslations, "nimbrel.app.translations", QtInfoMsg)

namespace QtTranslations {

bool install()
{
    static QTranslator *installed = nullptr;
    if (installed)
        return true;
    // The application must already exist. installTranslator() takes no ownership, so the parent is
    // what deletes the translator.
    auto *translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), u"qtbase"_s, u"_"_s, folder)) {
        qCWarning(lcTranslations) << "Qt's Russian translation is missing in" << folder;
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

} // namespace QtTranslations
