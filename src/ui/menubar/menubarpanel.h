#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QSize>

class AppStore;
class MenuBarView;

// The tray panel's window: a frameless tool window holding MenuBarView. It behaves like a
// popup (it hides when another application's window or the desktop takes the focus, and on
// Escape) but, unlike a Qt::Popup, it can carry a window-modal sheet of its own (the sign-in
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

private:
    bool ownsActiveWindow() const;
    void focusLeft();

    MenuBarView *m_view;
    QElapsedTimer m_sinceFocusHide;
};
