#pragma once

#include <QString>

// The program's version as the build names it (the CMake project version): the one text the
// About box, the preferences and the application object show.
namespace AppVersion {

QString text();

} // namespace AppVersion
