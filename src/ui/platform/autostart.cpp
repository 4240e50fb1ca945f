/*
 * Turns start at login on and off by writing or deleting one desktop entry, and reads the state
 * back from that same file. entryPath() and unavailableReason() both depend on the environment
 * variable, read anew on each call. setEnabled() checks that the option is available and that the
 * program path can be quoted before entryText() builds the content.
 */
#include "autostart.h"

#include "app/appidentity.h"
#include "app/launchoptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcAutostart, "nimbrel.autostart")

namespace Autostart {

namespace {

QString separateProfile()
{
    // An unset variable and an empty one give the same result: the main profile.
    return qEnvironmentVariable("NIMBREL_SETTINGS_DIR");
}

} // namespace

QString entryPath()
{
    if (const QString profile = separateProfile(); !profile.isEmpty())
        return QDir(profile).filePath(u"autostart/"_s + AppIdentity::desktopFileName() + u".desktop"_s);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/autostart/"_s
           + AppIdentity::desktopFileName() + u".desktop"_s;
}

QString unavailableReason()
{
    if (separateProfile().isEmpty())
        return QString();
    return QCoreApplication::translate("Autostart",
                                       "Nimbrel запущен с отдельной папкой настроек (например, демонстрация), "
                                       "поэтому автозапуск здесь не включается: при входе в систему "
                                       "запускается только основной профиль.");
}

bool isEnabled()
{
    const QString path = entryPath();
    if (!QFileInfo::exists(path))
        return false;
    QSettings entry(path, QSettings::IniFormat);
    entry.beginGroup(u"Desktop Entry"_s);
    // A missing Hidden key reads as an empty string and a missing GNOME key defaults to true, so
    // an entry with neither counts as enabled.
    if (entry.value(u"Hidden"_s).toString().compare(u"true"_s, Qt::CaseInsensitive) == 0)
        return false;
    return entry.value(u"X-GNOME-Autostart-enabled"_s, u"true"_s).toString().compare(u"false"_s, Qt::CaseInsensitive)
           != 0;
}

QString quotedExecArgument(const QString &program)
{
    for (QChar c : program) {
        // A line break would end the Exec line early and let the rest be read as further keys, so
        // the whole path is refused.
        if (c.category() == QChar::Other_Control)
            return QString();
    }
    // Inside double quotes the desktop entry format escapes ", `, $ and \ with a backslash;
    // field codes start with %, written %%. Each backslash is then doubled once more, because
    // the key's value is itself a string with backslash escapes.
    QString quoted;
    for (QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    // Must follow the loop, so that the backslashes added there are doubled too: $ becomes \$ and
    // then \\$, and a single backslash ends up as four. A percent sign is written %% and is not
    // affected.
    quoted.replace(u"\\"_s, u"\\\\"_s);
    return u'"' + quoted + u'"';
}

QString entryText(const QString &program)
{
    // The quoting result is not checked here; setEnabled() rejects a path that cannot be quoted
    // before it calls this.
    return u"[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Nimbrel\n"
           "Comment=Синхронизация папки с облачным диском\n"
           "Comment[en]=Syncs a folder with the cloud disk\n"
           "Exec="_s
           + quotedExecArgument(program) + u' ' + QLatin1String(LaunchOptions::backgroundFlag)
           + u"\n"
             "Icon=nimbrel\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n"_s;
}

bool setEnabled(bool enabled, QString *error, const QString &program)
{
    const QString path = entryPath();
    auto fail = [&](const QString &why) {
        qCWarning(lcAutostart).noquote() << path << why;
        if (error)
            *error = QCoreApplication::translate("Autostart", "Не удалось изменить автозапуск: %1").arg(why);
        return false;
    };
    // Applies to turning off as well as on. The reason is a full sentence already, so it bypasses
    // fail() and its prefix.
    if (const QString reason = unavailableReason(); !reason.isEmpty()) {
        if (error)
            *error = reason;
        return false;
    }
    if (!enabled) {
        // An entry that is already absent counts as success.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return fail(QCoreApplication::translate("Autostart", "файл не удаляется"));
        return true;
    }
    const QString executable = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    // The first test is needed because an empty program quotes to a pair of quotation marks, which
    // is not an empty string.
    if (executable.isEmpty() || quotedExecArgument(executable).isEmpty())
        return fail(QCoreApplication::translate("Autostart", "путь к программе нельзя записать"));
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(QCoreApplication::translate("Autostart", "папка автозапуска не создаётся"));
    // The new text replaces the old file as a whole at commit(), so a Hidden or GNOME key that had
    // switched the entry off is gone afterwards. Until then the earlier entry stays intact, and a
    // failed write also shows up as a failed commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return fail(file.errorString());
    file.write(entryText(executable).toUtf8());
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace Autostart
