#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The program names its icons by symbol ("folder.fill", "doc.zipper", "arrow.clockwise"). This
// maps each symbol onto the desktop's freedesktop icon theme where the theme has a fitting icon,
// and onto the project's own monochrome SVG otherwise (resources ":/symbols/<symbol>").
namespace SymbolIcons {

// The freedesktop icon-theme name for a symbol, or an empty string where the program always
// draws its own.
QString themeName(const QString &symbol);

// The theme's icon when the theme has it, else the project's own drawing in the application
// palette's text colour. An unknown symbol gives a null icon.
QIcon icon(const QString &symbol);

// The theme's icon when the theme has it, else the project's own drawing in fallbackTint.
QIcon icon(const QString &symbol, const QColor &fallbackTint);

// Always the project's own drawing, in the given colour (used where a colour is prescribed:
// the brand red, the yellow favourite star, green and red task states). The disabled mode is
// drawn at reduced opacity.
QIcon tinted(const QString &symbol, const QColor &color);

// True when the project has its own drawing of the symbol.
bool hasOwnDrawing(const QString &symbol);

// The application icons "AppIcon" (light) and "AppIconDark"; a null icon when the resource is
// missing.
QIcon appIcon(const QString &name);

// The brand red (sRGB 0.93, 0, 0.21).
QColor brandRed();

} // namespace SymbolIcons
