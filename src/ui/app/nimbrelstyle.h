#pragma once

#include <QProxyStyle>

// The Fusion style as the forced light and dark schemes use it, with two marks drawn so they
// stand out on either background: the frame of a check box (Fusion's own is nearly black on a
// dark field) and menu separators (nearly invisible on a dark menu). Everything else is Fusion.
class NimbrelStyle : public QProxyStyle
{
    Q_OBJECT
public:
    // Takes a new Fusion style as its base.
    NimbrelStyle();
    ~NimbrelStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;

    // The colour of those marks on a palette: the text colour well blended into the window.
    static QColor markColor(const QPalette &palette, double amount);
};
