#pragma once

#include "panelstyle.h"

#include <QWidget>

// The 8 x 8 filled circle of the panel's status line, in a colour role.
class StatusDot : public QWidget
{
    Q_OBJECT
public:
    explicit StatusDot(QWidget *parent = nullptr);

    PanelStyle::Tone tone() const { return m_tone; }
    void setTone(PanelStyle::Tone tone);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PanelStyle::Tone m_tone = PanelStyle::Tone::Secondary;
};
