/*
 * Paints one tinted icon into a fixed square; setSymbol() stores a new name and tone and schedules
 * the repaint in which paintEvent() reads them.
 */
#include "symbolview.h"

#include "app/symbolicons.h"

#include <QPainter>

SymbolView::SymbolView(const QString &symbol, PanelStyle::Tone tone, int side, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_tone(tone)
    , m_side(side)
{
    setFixedSize(side, side);
}

void SymbolView::setSymbol(const QString &symbol, PanelStyle::Tone tone)
{
    // An unchanged pair returns early, so repeated calls with the same state cause no repaint.
    if (m_symbol == symbol && m_tone == tone)
        return;
    m_symbol = symbol;
    m_tone = tone;
    update();
}

QSize SymbolView::sizeHint() const
{
    return {m_side, m_side};
}

void SymbolView::paintEvent(QPaintEvent *)
{
    // Painted on each frame from the current palette, so a scheme change re-tints it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolIcons::tinted(m_symbol, PanelStyle::color(m_tone, palette())).paint(&painter, rect());
}
