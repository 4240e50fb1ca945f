#pragma once

#include <QColor>
#include <QPalette>

// Colours named by role, derived from a palette so they follow the light or dark scheme.
namespace PaletteColors {

// The accent (the palette's highlight).
QColor accent(const QPalette &palette);
// Dimmed text: captions, sizes, dates.
QColor secondary(const QPalette &palette);
// Most dimmed text: footnotes, placeholder symbols.
QColor tertiary(const QPalette &palette);
// The brand red, sRGB 0.93, 0, 0.21.
QColor brandRed();
// Status colours readable on the palette's window colour.
QColor red(const QPalette &palette);
QColor green(const QPalette &palette);
QColor yellow(const QPalette &palette);

} // namespace PaletteColors
