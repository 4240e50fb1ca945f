#pragma once

#include <QStringList>

// What the command line asks of a start (the program name and Qt's own options already
// removed). Unknown arguments are ignored: a desktop or file manager may pass its own.
struct LaunchOptions {
    // The start at login: no window when a tray icon shows the application.
    static constexpr const char *backgroundFlag = "--background";

    bool background = false;

    static LaunchOptions parse(const QStringList &arguments);
};
