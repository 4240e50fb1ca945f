#include "menubarpanel.h"

#include "menubarview.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

MenuBarPanel::MenuBarPanel(AppStore *store, QWidget *parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_view(new MenuBarView(store, this))
{
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_view);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(QStringLiteral("menuBarPanel"));
    // The actions that lead to another window close the panel first.
    connect(m_view, &MenuBarView::showMainWindowRequested, this, &QWidget::hide);
    connect(m_view, &MenuBarView::showPreferencesRequested, this, &QWidget::hide);
}

MenuBarPanel::~MenuBarPanel() = default;

void MenuBarPanel::popUp(const QRect &iconGeometry, const QPoint &pointer)
{
    adjustSize();
    const QPoint probe = iconGeometry.isEmpty() ? pointer : iconGeometry.center();
    QScreen *screen = QGuiApplication::screenAt(probe);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), sizeHint());
    move(placement(size(), iconGeometry, pointer, available));
    show();
    raise();
    activateWindow();
}

QPoint MenuBarPanel::placement(const QSize &panelSize, const QRect &iconGeometry, const QPoint &pointer,
                               const QRect &available)
{
    QPoint topLeft;
    if (!iconGeometry.isEmpty()) {
        const bool iconInUpperHalf = iconGeometry.center().y() < available.center().y();
        topLeft.setX(iconGeometry.center().x() - panelSize.width() / 2);
        topLeft.setY(iconInUpperHalf ? iconGeometry.bottom() + 1 : iconGeometry.top() - panelSize.height());
    } else {
        const bool pointerLeft = pointer.x() < available.center().x();
        const bool pointerUp = pointer.y() < available.center().y();
        topLeft.setX(pointerLeft ? pointer.x() : pointer.x() - panelSize.width());
        topLeft.setY(pointerUp ? pointer.y() : pointer.y() - panelSize.height());
    }
    // Inside the available area; a panel larger than the area keeps its top-left corner visible.
    topLeft.setX(qMax(available.left(), qMin(topLeft.x(), available.right() + 1 - panelSize.width())));
    topLeft.setY(qMax(available.top(), qMin(topLeft.y(), available.bottom() + 1 - panelSize.height())));
    return topLeft;
}

bool MenuBarPanel::ownsActiveWindow() const
{
    for (QWidget *w = QApplication::activeWindow(); w; w = w->parentWidget()) {
        if (w == this)
            return true;
    }
    return false;
}

void MenuBarPanel::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || isActiveWindow())
        return;
    // The focus moves on after the event: decide once it has landed. A sheet or a dialog of
    // the panel keeps it open.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && !isActiveWindow() && !ownsActiveWindow() && !QApplication::activeModalWidget())
            hide();
    });
}

void MenuBarPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QFrame::keyPressEvent(event);
}
