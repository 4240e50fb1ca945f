#pragma once

#include <QColor>
#include <QFont>

#include <functional>

class QPalette;
class QPushButton;
class QWidget;

// The colour roles and text styles the panel, the task list and the sheets are drawn with.
// Colours are computed from the palette in use, so they follow a forced light or dark scheme.
namespace PanelStyle {

enum class Tone {
    Primary,   // the palette's text
    Secondary, // dimmed text
    Tertiary,  // most dimmed text
    Accent,    // the palette's highlight
    Brand,     // the brand red, sRGB 0.93, 0, 0.21
    Red,
    Green,
    Orange,
    Grey,
};

enum class TextStyle {
    Body,
    LargeTitle, // large, bold
    Title3,     // third-level title, bold
    Headline,   // body size, bold
    Subheadline,
    Caption,
    Caption2,   // the smallest caption
};

QColor color(Tone tone, const QPalette &palette);
QFont font(TextStyle style, const QFont &base);
// A thin horizontal line between sections.
QWidget *divider(QWidget *parent);
// The prominent filled button look in the brand red (white text), kept in step with the
// palette by a style sheet that names no palette-dependent colour.
void makeProminent(QPushButton *button);
// A destructive action's look: the label in red.
void makeDestructive(QPushButton *button);
// A quiet button's look: the label in the secondary colour.
void makeSecondary(QPushButton *button);
// Runs apply now and again whenever widget's palette changes (a forced light or dark scheme),
// for looks computed from the palette. apply may change widget's own palette.
void follow(QWidget *widget, std::function<void()> apply);

} // namespace PanelStyle
