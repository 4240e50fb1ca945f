/*
 * Keeps a label's palette and font derived from its parent's, or from the application's when it
 * has no parent. Construction, a new tone and the watched change events all end in applyTone(),
 * which recomputes both.
 */
#include "tonelabel.h"

#include <QApplication>
#include <QEvent>

ToneLabel::ToneLabel(const QString &text, PanelStyle::Tone tone, PanelStyle::TextStyle style, QWidget *parent)
    : QLabel(text, parent)
    , m_tone(tone)
    , m_style(style)
{
    applyTone();
}

void ToneLabel::setTone(PanelStyle::Tone tone)
{
    if (m_tone == tone)
        return;
    m_tone = tone;
    applyTone();
}

void ToneLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (!m_applying
        && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange
            || event->type() == QEvent::ParentChange || event->type() == QEvent::ApplicationFontChange))
        applyTone();
}

void ToneLabel::applyTone()
{
    // setPalette() below sends a PaletteChange back into changeEvent(); while the flag is set,
    // that event does not start applyTone() again.
    m_applying = true;
    // The surroundings' palette, not our own (which carries the tone already).
    const QPalette around = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    QPalette own = around;
    own.setColor(QPalette::WindowText, PanelStyle::color(m_tone, around));
    own.setColor(QPalette::Text, own.color(QPalette::WindowText));
    setPalette(own);
    const QFont base = parentWidget() ? parentWidget()->font() : QApplication::font();
    setFont(PanelStyle::font(m_style, base));
    m_applying = false;
}
