#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks of a start (the program name and Qt's own options already
// removed). Unknown arguments are ignored: a desktop or file manager may pass its own.
struct LaunchOptions {
    // The start at login: no window when a tray icon shows the application.
    static constexpr const char *backgroundFlag = "--background";

    // The file manager's actions on one entry of the sync folder (see FileManagerActions):
    // "--share PATH", "--free-up PATH", "--keep-local PATH", "--open-in-app PATH".
    enum class Command { share, freeUp, keepLocal, openInApp };
    struct FileCommand {
        Command command = Command::openInApp;
        QString path; // as given: checked by whoever acts on it
    };

    bool background = false;
    std::optional<FileCommand> fileCommand;
    // Why the command line cannot be acted on (an action without its path, more than one action
    // or path); empty when it can.
    QString problem;

    static LaunchOptions parse(const QStringList &arguments);
    static QString flag(Command command);
    // The arguments with each action's path made absolute against workingDir: a later start
    // hands its arguments to the running one, which does not know the folder it was started in.
    // Absolute paths and "file:" addresses stay as they are.
    static QStringList withAbsolutePaths(QStringList arguments, const QString &workingDir);
};
