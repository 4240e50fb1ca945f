/*
 * Wraps Qt's Fusion style and changes two marks: check boxes get a frame stroked over what the
 * base drew, and menu separators without text are drawn in place of the base's. Both take their
 * colour from markColor(), so they follow the palette carried by the style option. Other elements
 * go straight to the base.
 */
#include "nimbrelstyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

using namespace Qt::StringLiterals;

NimbrelStyle::NimbrelStyle() : QProxyStyle(QStyleFactory::create(u"Fusion"_s))
{
    setObjectName(u"nimbrel-fusion"_s);
}

NimbrelStyle::~NimbrelStyle() = default;

// amount is the text colour's share, from 0 (window) to 1 (text). Black text on a white window at
// 0.28 gives 0.72 in each channel, a light grey.
QColor NimbrelStyle::markColor(const QPalette &palette, double amount)
{
    const QColor front = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor back = palette.color(QPalette::Active, QPalette::Window);
    return QColor::fromRgbF(float(front.redF() * amount + back.redF() * (1 - amount)),
                            float(front.greenF() * amount + back.greenF() * (1 - amount)),
                            float(front.blueF() * amount + back.blueF() * (1 - amount)));
}

void NimbrelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    // The base draws first so that the frame ends up on top of its box.
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorItemViewItemCheck)
        return;
    // A frame that reads on the field of either scheme.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    QColor frame = markColor(option->palette, 0.5);
    // Disabled boxes get a fainter frame: for black on white, channels of 0.7 instead of 0.5.
    if (!(option->state & State_Enabled))
        frame = markColor(option->palette, 0.3);
    painter->setPen(QPen(frame, 1.0));
    // The half-pixel inset puts the 1 pixel pen on pixel centres, which keeps the straight edges
    // sharp and inside the option's rectangle.
    const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->drawRoundedRect(box, 2.0, 2.0);
    painter->restore();
}

void NimbrelStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    if (element == CE_MenuItem) {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        // A separator with text goes on to the base, since the plain line would lose its title.
        // The cast gives null when the option is of another type.
        if (item && item->menuItemType == QStyleOptionMenuItem::Separator && item->text.isEmpty()) {
            painter->save();
            const int y = item->rect.center().y();
            painter->setPen(QPen(markColor(item->palette, 0.28), 1.0));
            painter->drawLine(item->rect.left() + 8, y, item->rect.right() - 8, y);
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
