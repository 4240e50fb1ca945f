/*
 * Colours a label by its tone. The constructor, setTone() and palette or parent changes all lead
 * to applyTone(), which writes the colour into the label's own palette.
 */
#include "captionlabel.h"

#include "palettecolors.h"

#include <QApplication>
#include <QEvent>

CaptionLabel::CaptionLabel(const QString &text, Tone tone, double fontScale, QWidget *parent)
    : QLabel(text, parent), m_tone(tone)
{
    // At 1.0 no font is set, so the label goes on following the inherited one.
    if (fontScale != 1.0) {
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * fontScale);
        setFont(f);
    }
    applyTone();
}

CaptionLabel::~CaptionLabel() = default;

void CaptionLabel::setTone(Tone tone)
{
    if (tone == m_tone)
        return;
    m_tone = tone;
    applyTone();
}

void CaptionLabel::applyTone()
{
    // The setPalette() call below sends a PaletteChange that returns here through changeEvent();
    // the flag stops that recursion.
    if (m_applying)
        return;
    m_applying = true;
    // The parent's palette is the source because the label's own already holds the last tone's
    // colour, and blending from that would dim the text again.
    const QPalette base = parentWidget() ? parentWidget()->palette() : QApplication::palette(this);
    QColor color;
    switch (m_tone) {
    case Tone::Primary:
        color = base.color(QPalette::WindowText);
        break;
    case Tone::Secondary:
        color = PaletteColors::secondary(base);
        break;
    case Tone::Tertiary:
        color = PaletteColors::tertiary(base);
        break;
    case Tone::Red:
        color = PaletteColors::red(base);
        break;
    case Tone::Accent:
        color = PaletteColors::accent(base);
        break;
    }
    QPalette own = palette();
    own.setColor(QPalette::WindowText, color);
    own.setColor(QPalette::Text, color);
    setPalette(own);
    m_applying = false;
}

void CaptionLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyTone();
}
