/*
 * Paints the dot with a colour worked out from the palette at paint time, so setTone needs to
 * request a repaint just for a changed tone.
 */
#include "statusdot.h"

#include <QPainter>

StatusDot::StatusDot(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(8, 8);
}

void StatusDot::setTone(PanelStyle::Tone tone)
{
    if (m_tone == tone)
        return;
    m_tone = tone;
    update();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PanelStyle::color(m_tone, palette()));
    painter.drawEllipse(QRectF(rect()));
}
