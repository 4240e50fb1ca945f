#pragma once

#include <QString>

class QSettings;

namespace SettingsFile {

// A settings file that could not be read or parsed leaves settings at their defaults. Then the
// damaged file is moved aside, next to itself as "<name>.damaged-<time>", so that nothing
// written from now on replaces it, and the returned text says so to the person. Returns an
// empty text when the file was read fine (or does not exist yet). The caller makes a new
// QSettings for the same file afterwards: the one passed in still carries the error.
QString keepAsideIfDamaged(const QSettings &settings);

} // namespace SettingsFile
