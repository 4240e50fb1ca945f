/*
 * Switches the whole application between a forced light or dark look and the system's own. apply
 * turns the setting's text into an optional scheme: a scheme saves the system's style name and
 * palette, then installs NimbrelStyle and a palette built here, while no scheme restores the saved
 * style and clears the palette. The state lives in dynamic properties of qApp, so the application
 * object must exist before apply, currentForcedScheme or systemPalette is called. apply does not
 * read the settings itself; its caller passes the value, such as the one from storedValue.
 */
#include "appearance.h"

#include "nimbrelstyle.h"

#include <QApplication>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// Saved on the application object, so they live exactly as long as it does.
constexpr char kSystemStyleProperty[] = "nimbrel.systemStyle";
constexpr char kSystemPaletteProperty[] = "nimbrel.systemPalette";
// Holds the forced ColorScheme as an int; while it is absent, the system's look is followed.
constexpr char kForcedProperty[] = "nimbrel.forcedScheme";

// Fills one colour group from a few base colours and derives the bevel shades from button.
// darker(130) divides the brightness by 1.3: the light palette's button, with 247 as its brightest
// channel, gives about 190 for Mid and about 154 for Dark.
void setGroup(QPalette &p, QPalette::ColorGroup group, const QColor &window, const QColor &text,
              const QColor &base, const QColor &alternateBase, const QColor &button,
              const QColor &highlight, const QColor &highlightedText, const QColor &placeholder,
              const QColor &link)
{
    p.setColor(group, QPalette::Window, window);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Base, base);
    p.setColor(group, QPalette::AlternateBase, alternateBase);
    p.setColor(group, QPalette::ToolTipBase, base);
    p.setColor(group, QPalette::ToolTipText, text);
    p.setColor(group, QPalette::PlaceholderText, placeholder);
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::Button, button);
    p.setColor(group, QPalette::ButtonText, text);
    p.setColor(group, QPalette::BrightText, Qt::red);
    p.setColor(group, QPalette::Highlight, highlight);
    p.setColor(group, QPalette::HighlightedText, highlightedText);
    p.setColor(group, QPalette::Link, link);
    p.setColor(group, QPalette::LinkVisited, link.darker(120));
    p.setColor(group, QPalette::Light, button.lighter(150));
    p.setColor(group, QPalette::Midlight, button.lighter(125));
    p.setColor(group, QPalette::Mid, button.darker(130));
    p.setColor(group, QPalette::Dark, button.darker(160));
    p.setColor(group, QPalette::Shadow, Qt::black);
}

// Called before forcing a scheme: while nothing is forced, the current style and palette are
// the system's.
void rememberSystem()
{
    // Going straight from light to dark must keep the first snapshot, because the current style
    // and palette are then the forced ones.
    if (qApp->property(kForcedProperty).isValid())
        return;
    // The name is saved rather than the pointer, since QApplication::setStyle deletes the style it
    // replaces.
    qApp->setProperty(kSystemStyleProperty, QApplication::style()->name());
    qApp->setProperty(kSystemPaletteProperty, QVariant::fromValue(QApplication::palette()));
}

} // namespace

namespace Appearance {

QString settingsKey()
{
    return u"Appearance"_s;
}

// Missing settings and a missing key both give "system", which forces nothing.
QString storedValue(QSettings *settings)
{
    if (!settings)
        return u"system"_s;
    return settings->value(settingsKey(), u"system"_s).toString();
}

// The match is exact and case-sensitive; "system" and any unknown text give std::nullopt, so a
// damaged setting falls back to the system's look.
std::optional<ColorScheme> forcedScheme(const QString &value)
{
    if (value == u"light"_s)
        return ColorScheme::Light;
    if (value == u"dark"_s)
        return ColorScheme::Dark;
    return std::nullopt;
}

QPalette lightPalette()
{
    QPalette p;
    const QColor window(0xef, 0xf0, 0xf1), text(0x1d, 0x1d, 0x1f), base(Qt::white);
    const QColor highlight(0x30, 0x7a, 0xe0), link(0x1f, 0x6f, 0xd6);
    for (auto group : {QPalette::Active, QPalette::Inactive})
        setGroup(p, group, window, text, base, QColor(0xf5, 0xf6, 0xf7), QColor(0xf6, 0xf6, 0xf7),
                 highlight, Qt::white, QColor(0x8a, 0x8a, 0x8e), link);
    // Must follow the loop, which gives the inactive group the active highlight. The paler
    // selection of an unfocused window needs dark text instead of white.
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xc8, 0xd8, 0xf0));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
    // Base and alternate base are the same colour here, so alternating rows look alike in a
    // disabled view.
    setGroup(p, QPalette::Disabled, window, QColor(0xa0, 0xa0, 0xa4), QColor(0xf4, 0xf4, 0xf5),
             QColor(0xf4, 0xf4, 0xf5), QColor(0xee, 0xee, 0xef), QColor(0xb8, 0xc6, 0xd8),
             QColor(0xf0, 0xf0, 0xf0), QColor(0xbb, 0xbb, 0xbf), QColor(0x8f, 0xa8, 0xcc));
    return p;
}

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2c, 0x30), text(0xec, 0xec, 0xee), base(0x1f, 0x20, 0x23);
    const QColor highlight(0x3a, 0x82, 0xe8), link(0x6a, 0xa9, 0xff);
    for (auto group : {QPalette::Active, QPalette::Inactive})
        setGroup(p, group, window, text, base, QColor(0x27, 0x28, 0x2c), QColor(0x38, 0x39, 0x3e),
                 highlight, Qt::white, QColor(0x8e, 0x8e, 0x93), link);
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x3c, 0x4a, 0x60));
    // Replaces the derived Light of the active group with a slightly darker shade; the inactive
    // group keeps button.lighter(150).
    p.setColor(QPalette::Active, QPalette::Light, QColor(0x50, 0x52, 0x58));
    setGroup(p, QPalette::Disabled, window, QColor(0x75, 0x76, 0x7a), QColor(0x26, 0x27, 0x2a),
             QColor(0x26, 0x27, 0x2a), QColor(0x33, 0x34, 0x38), QColor(0x3a, 0x45, 0x55),
             QColor(0x9a, 0x9a, 0x9e), QColor(0x60, 0x60, 0x64), QColor(0x4a, 0x6a, 0x90));
    return p;
}

void apply(const QString &value)
{
    const std::optional<ColorScheme> scheme = forcedScheme(value);
    // Skips only a scheme that is already forced. Without a forced scheme the property is invalid,
    // so "system" goes on to the restore steps below.
    if (scheme == currentForcedScheme() && qApp->property(kForcedProperty).isValid())
        return;
    if (scheme) {
        // Has to run before the style, the palette and the forced property change, or the snapshot
        // would be skipped or hold the forced look.
        rememberSystem();
        // Switching between light and dark keeps the installed style and changes the palette
        // alone.
        if (!qobject_cast<NimbrelStyle *>(QApplication::style()))
            QApplication::setStyle(new NimbrelStyle);
        QApplication::setPalette(*scheme == ColorScheme::Dark ? darkPalette() : lightPalette());
        qApp->setProperty(kForcedProperty, int(*scheme));
        return;
    }
    // Setting an invalid QVariant removes the property, so the next forced scheme takes a fresh
    // snapshot of the system's look.
    qApp->setProperty(kForcedProperty, QVariant());
    const QVariant style = qApp->property(kSystemStyleProperty);
    if (!style.isValid())
        return; // never forced: already following the system
    // Style names are compared without case, as QStyleFactory does, to avoid replacing a style
    // with itself.
    if (QApplication::style()->name().compare(style.toString(), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(style.toString()));
    // A palette with no roles set resolves entirely to the platform's, so later changes of the
    // system palette are followed again.
    QApplication::setPalette(QPalette());
}

std::optional<ColorScheme> currentForcedScheme()
{
    const QVariant forced = qApp->property(kForcedProperty);
    if (!forced.isValid())
        return std::nullopt;
    return ColorScheme(forced.toInt());
}

// While a scheme is forced this is the snapshot taken beforehand, which does not follow later
// system changes; otherwise it is the live application palette.
QPalette systemPalette()
{
    const QVariant saved = qApp->property(kSystemPaletteProperty);
    if (currentForcedScheme() && saved.isValid())
        return saved.value<QPalette>();
    return QApplication::palette();
}

} // namespace Appearance
