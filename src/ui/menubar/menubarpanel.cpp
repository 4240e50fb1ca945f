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
    // Like a popup, the panel goes away when the focus it had goes to another application or
    // the desktop. The focus moving to another window of this application is no dismissal (a
    // window manager hands it back to the window the panel was opened from, or never gives it
    // to the panel): a click there is.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
        if (isVisible() && m_hadFocus && !focus)
            focusLeft();
    });
    qApp->installEventFilter(this);
}

bool MenuBarPanel::eventFilter(QObject *watched, QEvent *event)
{
    // A menu of the panel (the pause lengths, a picker's list) closing leaves the focus with
    // no window of the application: without taking it back, keys and the next tray click
    // would find a panel that no longer knows it is in front.
    if (event->type() == QEvent::Hide && isVisible() && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget != this && widget->isWindow() && widget->windowType() == Qt::Popup && belongsToPanel(widget)) {
            m_sinceOwnPopupHid.start();
            QTimer::singleShot(0, this, &MenuBarPanel::takeFocusBack);
        }
    }
    // A click in one of the application's other windows is a click outside the panel.
    if (event->type() == QEvent::MouseButtonPress && isVisible() && watched->isWidgetType()) {
        QWidget *target = static_cast<QWidget *>(watched)->window();
        if (!belongsToPanel(target)) {
            hide();
            m_sinceFocusHide.start();
        }
    }
    return QFrame::eventFilter(watched, event);
}

bool MenuBarPanel::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        m_hadFocus = true;
    return QFrame::event(event);
}

void MenuBarPanel::showEvent(QShowEvent *event)
{
    m_hadFocus = false;
    QFrame::showEvent(event);
}

bool MenuBarPanel::belongsToPanel(QWidget *window) const
{
    // Its sheets, dialogs and menus are parented to it (a menu's parent is the row it opens from).
    for (QWidget *w = window; w; w = w->parentWidget()) {
        if (w == this)
            return true;
    }
    return false;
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
    // The window manager may still be busy handing the focus back to the window the panel was
    // opened from (its menu closing): ask once more when that is done.
    QTimer::singleShot(150, this, [this] {
        if (isVisible() && !ownsActiveWindow())
            activateWindow();
    });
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
    return belongsToPanel(QApplication::activeWindow());
}

void MenuBarPanel::takeFocusBack()
{
    if (!isVisible() || QApplication::activePopupWidget())
        return;
    raise();
    activateWindow();
}

void MenuBarPanel::focusLeft()
{
    if (m_sinceOwnPopupHid.isValid() && m_sinceOwnPopupHid.elapsed() < 500) {
        takeFocusBack();
        return;
    }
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
