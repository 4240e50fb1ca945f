/*
 * Draws a ring with a turning arc over it. A timer advances the angle and asks for a repaint, and
 * the show and hide handlers run that timer only while the widget is shown.
 */
#include "busyindicator.h"

#include "palettecolors.h"

#include <QPainter>
#include <QTimer>

BusyIndicator::BusyIndicator(int diameter, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_timer(new QTimer(this))
{
    m_timer->setInterval(40);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 30 degrees every 40 ms makes 12 steps, so a full turn takes about 480 ms.
        m_angle = (m_angle + 30) % 360;
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

BusyIndicator::~BusyIndicator() = default;

QSize BusyIndicator::sizeHint() const
{
    return {m_diameter, m_diameter};
}

bool BusyIndicator::isAnimating() const
{
    return m_timer->isActive();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is a ninth of the diameter but at least 2: 36 gives 4, while 16 would give 1.78
    // and gets 2.
    const qreal width = qMax(2.0, m_diameter / 9.0);
    const QRectF box = QRectF(rect()).adjusted(width, width, -width, -width);
    QPen track(PaletteColors::tertiary(palette()), width);
    track.setCapStyle(Qt::RoundCap);
    p.setPen(track);
    p.drawEllipse(box);
    QPen arc(PaletteColors::secondary(palette()), width);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    // QPainter counts sixteenths of a degree counter-clockwise, so the negated angle turns the arc
    // clockwise.
    p.drawArc(box, -m_angle * 16, 100 * 16);
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    m_timer->start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}
