#pragma once

#include <QString>

// Starting Nimbrel at login, the freedesktop way: a desktop entry in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart/nimbrel.desktop) whose Exec starts this program with
// --background. Nothing else is kept: the file's presence is the setting.
//
// A separate settings profile (NIMBREL_SETTINGS_DIR, as the demo and a second computer's tests
// use) never touches the user's autostart folder: a login would start the main profile, not
// this one, and the program may be a build tree that is gone tomorrow. There the option is
// unavailable (unavailableReason()), and the entry's place is inside the profile's folder.
namespace Autostart {

// Where the entry lives for the current user (inside the profile's folder under a separate
// profile).
QString entryPath();

// Why the option cannot be used in this process (a Russian text), or an empty string.
QString unavailableReason();

// True when the entry exists and is not switched off in it (Hidden=true, or the GNOME key
// X-GNOME-Autostart-enabled=false, which desktops write when the user turns it off there).
bool isEnabled();

// Writes (atomically) or removes the entry. program is the executable to start, by default the
// running one. On failure (the option unavailable included) returns false and sets error (a
// Russian text for the user).
bool setEnabled(bool enabled, QString *error = nullptr, const QString &program = QString());

// The entry's text for program (exposed for tests).
QString entryText(const QString &program);

// program quoted as one argument of a desktop entry's Exec key, or an empty string when it
// cannot be written there (control characters).
QString quotedExecArgument(const QString &program);

} // namespace Autostart
