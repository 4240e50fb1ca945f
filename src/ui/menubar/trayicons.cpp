/*
 * Paints a status as a cloud symbol with an optional round badge over it. forStatus() calls draw()
 * once per pixel size; draw() maps the status to a badge and a cloud colour, and paintBadge() adds
 * the badge last so that it covers the cloud. Measures are fractions of the size, so the
 * proportions hold from 16 to 64 pixels.
 */
#include "trayicons.h"

#include "app/symbolicons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

using namespace Qt::StringLiterals;

namespace {

const QColor kGrey(0x8e, 0x8e, 0x93);
const QColor kBlue(0x0a, 0x84, 0xff);
const QColor kRed(0xff, 0x3b, 0x30);

enum class Badge { none, syncing, paused, error };

void paintBadge(QPainter &p, Badge badge, int size)
{
    if (badge == Badge::none)
        return;
    // At size 16 the badge is 8.96 pixels wide and starts at 7.04, which puts it against the right
    // and lower edges.
    const qreal d = size * 0.56;
    const QRectF circle(size - d, size - d, d, d);
    const QColor fill = badge == Badge::syncing ? kBlue : badge == Badge::paused ? kGrey : kRed;
    // The white outline sets the badge off from the cloud: 1 pixel wide at size 16, 4 at size 64.
    p.setPen(QPen(Qt::white, std::max(1.0, size / 16.0)));
    p.setBrush(fill);
    p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    const QPointF c = circle.center();
    // One eighth of the diameter, so the circle reaches 4u from its centre. The pause bars run
    // from -2.2u to -0.7u and from 0.7u to 2.2u, leaving a gap of 1.4u between them.
    const qreal u = d / 8.0;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    switch (badge) {
    case Badge::paused:
        p.drawRect(QRectF(c.x() - 2.2 * u, c.y() - 2.2 * u, 1.5 * u, 4.4 * u));
        p.drawRect(QRectF(c.x() + 0.7 * u, c.y() - 2.2 * u, 1.5 * u, 4.4 * u));
        break;
    case Badge::error:
        p.drawRect(QRectF(c.x() - 0.75 * u, c.y() - 2.8 * u, 1.5 * u, 3.6 * u));
        p.drawEllipse(QPointF(c.x(), c.y() + 2.2 * u), 0.85 * u, 0.85 * u);
        break;
    case Badge::syncing:
        SymbolIcons::tinted(u"arrow.triangle.2.circlepath"_s, Qt::white)
            .paint(&p, circle.adjusted(1.4 * u, 1.4 * u, -1.4 * u, -1.4 * u).toRect());
        break;
    case Badge::none:
        break;
    }
}

QPixmap draw(AppStatus::Kind kind, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    Badge badge = Badge::none;
    switch (kind) {
    case AppStatus::Kind::syncing:
        badge = Badge::syncing;
        break;
    case AppStatus::Kind::paused:
        badge = Badge::paused;
        break;
    case AppStatus::Kind::error:
    case AppStatus::Kind::returned: // waits for the person, as an error does
        badge = Badge::error;
        break;
    // A status not named above gets the plain cloud, and so would a newly added one until it has a
    // case here.
    default:
        break;
    }
    if (kind == AppStatus::Kind::offline) {
        SymbolIcons::tinted(u"cloud.slash"_s, kGrey).paint(&p, QRect(0, 0, size, size));
    } else {
        const QColor cloud = kind == AppStatus::Kind::paused ? kGrey : SymbolIcons::brandRed();
        SymbolIcons::tinted(u"cloud.fill"_s, cloud).paint(&p, QRect(0, 0, size, size));
    }
    paintBadge(p, badge, size);
    return pm;
}

} // namespace

namespace TrayIcons {

QIcon forStatus(AppStatus::Kind kind)
{
    QIcon icon;
    // Each size is painted on its own rather than scaled from a larger one, which keeps the
    // outline at least one pixel wide.
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(draw(kind, size));
    return icon;
}

QString toolTip(const AppStatus &status)
{
    return u"Nimbrel — "_s + status.text();
}

} // namespace TrayIcons
