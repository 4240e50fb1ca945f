/*
 * Draws a clickable row with a symbol and a title, and runs the given action when clicked.
 * QAbstractButton handles mouse and keyboard, and its clicked signal leads to the stored action.
 * sizeHint() and paintEvent() share the constants below, so the space asked for matches what is
 * drawn.
 */
#include "menubarbutton.h"

#include "app/symbolicons.h"
#include "panelstyle.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

constexpr int kInsetX = 12;
constexpr int kInsetY = 6;
constexpr int kIconFrame = 16;
constexpr int kSpacing = 10;

} // namespace

MenuBarButton::MenuBarButton(QString icon, QString title, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(std::move(icon))
    , m_title(std::move(title))
    , m_action(std::move(action))
{
    setText(m_title);
    setAccessibleName(m_title);
    // Focus comes by Tab and not by a click, so using the mouse does not bring up the focus frame.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // An empty std::function throws when called, so a row without an action ignores the click.
        if (m_action)
            m_action();
    });
}

QSize MenuBarButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // The taller of icon and text sets the height: a font 18 high gives 18 + 12 = 30, while one 14
    // high gives 16 + 12 = 28.
    const int height = qMax(kIconFrame, fm.height()) + 2 * kInsetY;
    const int width = 2 * kInsetX + kIconFrame + kSpacing + fm.horizontalAdvance(m_title);
    return {width, height};
}

void MenuBarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect inner = rect().adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);

    const int side = qMin(kIconFrame, inner.height());
    // QRect::center() rounds down for even heights, and the 1 makes up for it: an inner area from
    // 6 to 21 has its centre at 13, and 13 - 8 + 1 puts the icon at 6 again.
    const QRect iconRect(inner.left(), inner.center().y() - side / 2 + 1, kIconFrame, side);
    SymbolIcons::tinted(m_icon, PanelStyle::color(PanelStyle::Tone::Secondary, palette()))
        .paint(&painter, iconRect, Qt::AlignCenter);

    QRect textRect = inner;
    textRect.setLeft(inner.left() + kIconFrame + kSpacing);
    // Names the colour group itself, so the title does not fade when the window is inactive.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);

    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(2, 1, -2, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
