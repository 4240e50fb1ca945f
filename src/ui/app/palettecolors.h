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

// Whether the selection highlight of group stands out from the view's base so strongly that a
// symbol on a selected row must take the selection's text colour (else a symbol in the accent
// colour vanishes into it). True for the highlight of an active view; for an inactive one (the
// window or the list without the focus) only where the palette keeps it strong, as many desktop
// palettes do; the pale inactive highlight of the program's own schemes keeps symbols in their
// own colours.
bool strongHighlight(const QPalette &palette, QPalette::ColorGroup group);

} // namespace PaletteColors
