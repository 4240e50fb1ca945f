#pragma once

#include "panelstyle.h"

#include <QString>
#include <QWidget>

// One symbol ("cloud.fill", "arrow.up.circle", ...) drawn by the project's own icons in a colour
// role, at a fixed side; it re-tints itself when the palette changes.
class SymbolView : public QWidget
{
    Q_OBJECT
public:
    SymbolView(const QString &symbol, PanelStyle::Tone tone, int side, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    PanelStyle::Tone tone() const { return m_tone; }
    void setSymbol(const QString &symbol, PanelStyle::Tone tone);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    PanelStyle::Tone m_tone;
    int m_side;
};
