/*
 * Turns colour roles and text styles into concrete colours and fonts, derived from the palette or
 * base font passed in. Widgets that store such a colour would go stale when the palette changes,
 * so follow applies the look once and attaches an event filter that applies it again. The
 * secondary and destructive button looks go through follow; the prominent one is a fixed style
 * sheet.
 */
#include "panelstyle.h"

#include "app/symbolicons.h"

#include <QEvent>
#include <QFrame>
#include <QPalette>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace PanelStyle {

QColor color(Tone tone, const QPalette &palette);

namespace {

// share is the weight of a: black over white at 0.62 gives 0.38 in each channel, a dark grey.
// Alpha is not carried over, so the result is opaque.
QColor mix(const QColor &a, const QColor &b, double share)
{
    return QColor::fromRgbF(float(a.redF() * share + b.redF() * (1 - share)),
                            float(a.greenF() * share + b.greenF() * (1 - share)),
                            float(a.blueF() * share + b.blueF() * (1 - share)));
}

// Re-applies a palette-dependent look after each palette change of the widget it watches.
class PaletteFollower : public QObject
{
public:
    // The follower is a child of the widget it watches, so it lives exactly as long as needed and
    // callers keep no pointer to it.
    PaletteFollower(QWidget *widget, std::function<void()> apply)
        : QObject(widget)
        , m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        // setPalette sends a nested PaletteChange before it returns; without the flag, apply would
        // call itself endlessly.
        if (event->type() == QEvent::PaletteChange && !m_applying) {
            m_applying = true; // the look may set the widget's palette itself
            m_apply();
            m_applying = false;
        }
        // The event is not consumed, so the widget still handles the palette change itself.
        return false;
    }

private:
    std::function<void()> m_apply;
    bool m_applying = false;
};

// Changes ButtonText alone. The tones used here do not depend on ButtonText, so applying the look
// repeatedly does not dim the label further.
void setButtonText(QPushButton *button, Tone tone)
{
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, color(tone, p));
    button->setPalette(p);
}

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

} // namespace

QColor color(Tone tone, const QPalette &palette)
{
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    const bool dark = isDark(palette);
    switch (tone) {
    case Tone::Primary:
        return text;
    case Tone::Secondary:
        return mix(text, window, 0.62);
    case Tone::Tertiary:
        return mix(text, window, 0.38);
    case Tone::Accent:
        return palette.color(QPalette::Highlight);
    case Tone::Brand:
        return SymbolIcons::brandRed();
    case Tone::Red:
        return dark ? QColor(0xff, 0x45, 0x3a) : QColor(0xd7, 0x26, 0x1e);
    case Tone::Green:
        return dark ? QColor(0x32, 0xd7, 0x4b) : QColor(0x1e, 0x9e, 0x3e);
    case Tone::Orange:
        return dark ? QColor(0xff, 0x9f, 0x0a) : QColor(0xe6, 0x80, 0x00);
    case Tone::Grey:
        return QColor(0x8e, 0x8e, 0x93);
    }
    return text;
}

QFont font(TextStyle style, const QFont &base)
{
    QFont f = base;
    // pointSizeF is -1 for a font sized in pixels; 10 points then serve as the base.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    // Shifts the size but keeps a floor: Caption on a 10 point base gives 8.5, on an 8 point base
    // 7.5 instead of 6.5.
    auto sized = [&](qreal delta, qreal minimum) { f.setPointSizeF(qMax(minimum, size + delta)); };
    switch (style) {
    case TextStyle::Body:
        break;
    case TextStyle::LargeTitle:
        sized(10, 18);
        f.setBold(true);
        break;
    case TextStyle::Title3:
        sized(4, 12);
        f.setBold(true);
        break;
    case TextStyle::Headline:
        f.setBold(true);
        break;
    case TextStyle::Subheadline:
        sized(-0.5, 8);
        break;
    case TextStyle::Caption:
        sized(-1.5, 7.5);
        break;
    case TextStyle::Caption2:
        sized(-2, 7);
        break;
    }
    return f;
}

QWidget *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

void makeProminent(QPushButton *button)
{
    const QColor red = SymbolIcons::brandRed();
    button->setStyleSheet(
        u"QPushButton { background-color: %1; color: white; border: none; border-radius: 5px;"
        " padding: 5px 14px; font-weight: bold; }"
        "QPushButton:pressed { background-color: %2; }"
        "QPushButton:disabled { background-color: %3; }"_s
            .arg(red.name(), red.darker(125).name(), red.lighter(150).name()));
}

void makeDestructive(QPushButton *button)
{
    follow(button, [button] { setButtonText(button, Tone::Red); });
}

void makeSecondary(QPushButton *button)
{
    follow(button, [button] { setButtonText(button, Tone::Secondary); });
}

// apply has to run before it is moved into the follower, as the moved-from function must not be
// called. A second follow on the same widget adds another follower and does not replace the first.
void follow(QWidget *widget, std::function<void()> apply)
{
    apply();
    new PaletteFollower(widget, std::move(apply));
}

} // namespace PanelStyle
