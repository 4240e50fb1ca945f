/*
 * Derives the program's text, accent and status colours from a palette at each call and keeps no
 * state. Dimmed text is a mix of the active text and window colours, while red, green and yellow
 * each come as a fixed pair chosen by isDark(). strongHighlight() is a contrast test on relative
 * luminance, not on lightness.
 */
#include "palettecolors.h"

#include <algorithm>
#include <cmath>

namespace {
bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QColor blend(const QColor &front, const QColor &back, double amount)
{
    return QColor::fromRgbF(float(front.redF() * amount + back.redF() * (1 - amount)),
                            float(front.greenF() * amount + back.greenF() * (1 - amount)),
                            float(front.blueF() * amount + back.blueF() * (1 - amount)));
}
} // namespace

namespace PaletteColors {

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor secondary(const QPalette &palette)
{
    return blend(palette.color(QPalette::Active, QPalette::WindowText),
                 palette.color(QPalette::Active, QPalette::Window), 0.62);
}

QColor tertiary(const QPalette &palette)
{
    return blend(palette.color(QPalette::Active, QPalette::WindowText),
                 palette.color(QPalette::Active, QPalette::Window), 0.38);
}

QColor brandRed()
{
    return QColor::fromRgbF(0.93f, 0.0f, 0.21f);
}

QColor red(const QPalette &palette)
{
    return isDark(palette) ? QColor(0xff, 0x5f, 0x57) : QColor(0xd7, 0x26, 0x1e);
}

namespace {

double luminance(const QColor &color)
{
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

} // namespace

bool strongHighlight(const QPalette &palette, QPalette::ColorGroup group)
{
    if (group == QPalette::Active)
        return true;
    const double highlight = luminance(palette.color(group, QPalette::Highlight));
    const double base = luminance(palette.color(group, QPalette::Base));
    // The ratio is the same whichever colour is lighter. On a white base (1.0), a highlight of
    // luminance 0.4 gives 1.05 / 0.45 = 2.33 and counts as strong; 0.5 gives 1.91 and does not.
    const double contrast = (std::max(highlight, base) + 0.05) / (std::min(highlight, base) + 0.05);
    return contrast >= 2.0;
}

QColor green(const QPalette &palette)
{
    return isDark(palette) ? QColor(0x32, 0xd7, 0x4b) : QColor(0x1f, 0x9d, 0x3a);
}

QColor yellow(const QPalette &palette)
{
    return isDark(palette) ? QColor(0xff, 0xd6, 0x0a) : QColor(0xf2, 0xb7, 0x05);
}

} // namespace PaletteColors
