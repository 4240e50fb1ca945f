#pragma once

#include "panelstyle.h"

#include <QLabel>

// A label drawn in one of the panel's colour roles and text styles; it recomputes its colour
// whenever the palette around it changes (a forced light or dark scheme).
class ToneLabel : public QLabel
{
    Q_OBJECT
public:
    ToneLabel(const QString &text, PanelStyle::Tone tone, PanelStyle::TextStyle style, QWidget *parent = nullptr);

    PanelStyle::Tone tone() const { return m_tone; }
    void setTone(PanelStyle::Tone tone);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTone();

    PanelStyle::Tone m_tone;
    PanelStyle::TextStyle m_style;
    bool m_applying = false;
};
