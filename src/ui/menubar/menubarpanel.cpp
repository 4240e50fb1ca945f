#include "menubarpanel.h"

#include "menubarview.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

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
    // Like a popup, the panel goes away when the focus goes to a window that is not its own.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
        if (isVisible() && (!focus || !ownsActiveWindow()))
            focusLeft();
    });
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

bool MenuBarPanel::hidJustNow() const
{
    return m_sinceFocusHide.isValid() && m_sinceFocusHide.elapsed() < 400;
}

bool MenuBarPanel::ownsActiveWindow() const
{
    for (QWidget *w = QApplication::activeWindow(); w; w = w->parentWidget()) {
        if (w == this)
            return true;
    }
    return false;
}

void MenuBarPanel::focusLeft()
{
    // The focus moves on in steps (a sheet closing hands it back to the panel): decide once it
    // has landed. The panel's own sheets and dialogs keep it open.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && !ownsActiveWindow()) {
            hide();
            m_sinceFocusHide.start();
        }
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
