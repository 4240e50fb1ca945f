#pragma once

#include <QPalette>
#include <QString>

#include <optional>

class QSettings;

// The "Appearance" setting ("light", "dark", anything else: follow the system) and the palettes
// it forces on the application's windows.
//
// A forced scheme switches every window of the application at once to the Fusion style with an
// explicit light or dark palette (all three colour groups set). Following the system restores
// the style and palette the application had before the first forcing.
namespace Appearance {

enum class ColorScheme { Light, Dark };

// The settings key, "Appearance".
QString settingsKey();
// The stored value, "system" when none is stored.
QString storedValue(QSettings *settings);

// Exact comparison with "light", then "dark"; any other value forces nothing.
std::optional<ColorScheme> forcedScheme(const QString &value);

QPalette lightPalette();
QPalette darkPalette();

// Applies the scheme of value to the whole application (idempotent). Call it after writing the
// setting; the preferences window does.
void apply(const QString &value);

// The scheme currently forced by apply(), if any.
std::optional<ColorScheme> currentForcedScheme();

// The palette the application had before any scheme was forced (the system's), or the current
// palette while nothing has been forced.
QPalette systemPalette();

} // namespace Appearance
