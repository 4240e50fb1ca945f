#pragma once

#include <QString>

// How the application names itself to the desktop. The install rules (packaging/) write the
// same names into the desktop entry: its file name is desktopFileName() + ".desktop" (Wayland
// compositors match windows by it) and its StartupWMClass is applicationName(), which Qt puts
// into the windows' X11 WM_CLASS.
namespace AppIdentity {
inline QString organizationName() { return QStringLiteral("Nimbrel"); }
inline QString applicationName() { return QStringLiteral("Nimbrel"); }
inline QString desktopFileName() { return QStringLiteral("nimbrel"); }
} // namespace AppIdentity
