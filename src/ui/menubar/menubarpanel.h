#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QSize>

class AppStore;
class MenuBarView;

// The tray panel's window: a frameless tool window holding MenuBarView. It behaves like a
// popup: it stays until the person dismisses it — Escape, "Закрыть", a click in another of the
// application's windows, or, once it had the focus, the focus going to another application or
// the desktop (the focus moving to another window of this application alone does not close it). Unlike a Qt::Popup it can carry a window-modal sheet of its own (the sign-in
// sheet), which does not hide it.
class MenuBarPanel : public QFrame
{
    Q_OBJECT
public:
    // store is not owned and must outlive the panel.
    explicit MenuBarPanel(AppStore *store, QWidget *parent = nullptr);
    ~MenuBarPanel() override;

    MenuBarView *view() const { return m_view; }
    // True shortly after the panel hid itself because the focus went elsewhere: a click on the
    // tray icon takes the focus first, and must then close the panel rather than reopen it.
    bool hidJustNow() const;

    // Shows the panel next to the tray icon (iconGeometry, when it is not empty), else next to
    // pointer, inside the screen's available area, and gives it the focus.
    void popUp(const QRect &iconGeometry, const QPoint &pointer);

    // Where a panel of panelSize goes: under the icon (or over it, when the icon is in the
    // lower half of the screen), centred on it; without an icon, with a corner at pointer,
    // opening towards the middle of the screen. Always kept inside available.
    static QPoint placement(const QSize &panelSize, const QRect &iconGeometry, const QPoint &pointer,
                            const QRect &available);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool ownsActiveWindow() const;
    // window is the panel or one of its own (sheets, dialogs, menus).
    bool belongsToPanel(QWidget *window) const;
    void focusLeft();

    MenuBarView *m_view;
    QElapsedTimer m_sinceFocusHide;
    bool m_hadFocus = false; // activated since it was last shown
    // One of the panel's own menus closed: the focus it took comes back to the panel, and the
    // focus passing through nothing meanwhile is no dismissal.
    QElapsedTimer m_sinceOwnPopupHid;
    void takeFocusBack();
};
