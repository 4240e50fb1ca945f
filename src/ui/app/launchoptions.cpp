/*
 * Turns command-line arguments into a LaunchOptions value and back into flag texts. Both parse and
 * withAbsolutePaths recognise actions through commandOf and treat the argument after an action as
 * its path, so the two must keep pairing arguments the same way. The relative paths have to be
 * made absolute before parse if the result is to be used outside the starting folder.
 */
#include "launchoptions.h"

#include <QCoreApplication>
#include <QDir>

using namespace Qt::StringLiterals;

namespace {

// commandOf searches only this list, so a new Command must be added here as well as in flag, or
// parse ignores it.
constexpr LaunchOptions::Command kCommands[] = {LaunchOptions::Command::share, LaunchOptions::Command::freeUp,
                                                LaunchOptions::Command::keepLocal,
                                                LaunchOptions::Command::openInApp};

std::optional<LaunchOptions::Command> commandOf(const QString &argument)
{
    for (LaunchOptions::Command command : kCommands) {
        if (argument == LaunchOptions::flag(command))
            return command;
    }
    return std::nullopt;
}

} // namespace

QString LaunchOptions::flag(Command command)
{
    switch (command) {
    case Command::share:
        return u"--share"_s;
    case Command::freeUp:
        return u"--free-up"_s;
    case Command::keepLocal:
        return u"--keep-local"_s;
    case Command::openInApp:
        return u"--open-in-app"_s;
    }
    return {};
}

// A problem always clears fileCommand, so a caller never gets both. "--share a --free-up b" counts
// two commands and is refused, and "--share a b" stops at the second path. "--share a
// --background" is accepted, because what follows the path starts with "--".
LaunchOptions LaunchOptions::parse(const QStringList &arguments)
{
    LaunchOptions options;
    int commands = 0;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String(backgroundFlag)) {
            options.background = true;
            continue;
        }
        const std::optional<Command> command = commandOf(argument);
        if (!command)
            continue;
        ++commands;
        if (i + 1 >= arguments.size()) {
            options.problem = QCoreApplication::translate("LaunchOptions", "После %1 нужен путь к файлу или папке").arg(argument);
            break;
        }
        // The next argument is the path, whatever it looks like (a file may be named "--x").
        options.fileCommand = FileCommand{*command, arguments.at(++i)};
        // One entry at a time: a second path (several files chosen) is not guessed at.
        if (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(u"--"_s)) {
            options.problem = QCoreApplication::translate("LaunchOptions", "Выберите один файл или папку");
            break;
        }
    }
    if (commands > 1 && options.problem.isEmpty())
        options.problem = QCoreApplication::translate("LaunchOptions", "Укажите одно действие");
    if (!options.problem.isEmpty())
        options.fileCommand.reset();
    return options;
}

QStringList LaunchOptions::withAbsolutePaths(QStringList arguments, const QString &workingDir)
{
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (!commandOf(arguments.at(i)))
            continue;
        // Stepping over the path keeps a file named "--share" from being read as another action.
        // An empty path is left empty, since joining it would name the working folder itself. With
        // "/home/u" as that folder, "a.txt" becomes "/home/u/a.txt".
        QString &path = arguments[++i];
        if (!path.isEmpty() && !path.startsWith(u'/') && !path.startsWith(u"file:"_s))
            path = QDir(workingDir).absoluteFilePath(path);
    }
    return arguments;
}
