/*
 * Turns a failed read of the settings into a renamed file and a message for the person. The status
 * of the QSettings passed in decides whether anything happens; the file is then renamed within its
 * own folder, and the text returned depends on whether that worked.
 */
#include "settingsfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcSettingsFile, "nimbrel.settings")

namespace SettingsFile {

QString keepAsideIfDamaged(const QSettings &settings)
{
    if (settings.status() == QSettings::NoError)
        return {};
    const QString path = settings.fileName();
    // An error without a file on disk leaves nothing to preserve, so it gives no message either.
    if (!QFileInfo::exists(path))
        return {};
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    QString aside = path + u".damaged-"_s + stamp;
    // A second damaged file within the same second gets the suffix "-2", then "-3", so an earlier
    // copy keeps its name.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + u".damaged-"_s + stamp + u'-' + QString::number(n);
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFile::rename(path, aside)) {
        qCWarning(lcSettingsFile).noquote() << "cannot move the damaged settings file aside:" << path;
        return QCoreApplication::translate("SettingsFile",
                                           "Файл настроек «%1» повреждён или не читается, и отложить его не удалось. "
                                           "Nimbrel работает с настройками по умолчанию и не сохранит их изменения.")
            .arg(shown);
    }
    qCWarning(lcSettingsFile).noquote() << "damaged settings file moved aside:" << aside;
    return QCoreApplication::translate("SettingsFile", "Файл настроек «%1» повреждён или не читается, поэтому настройки сброшены. "
                                                       "Прежний файл сохранён рядом как «%2».")
        .arg(shown, QFileInfo(aside).fileName());
}

} // namespace SettingsFile
