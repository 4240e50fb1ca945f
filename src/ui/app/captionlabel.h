#pragma once

#include <QLabel>

// A label in a colour named by role (secondary, tertiary, red, accent) and an optional font
// scale (captions). The colour is derived from the inherited palette and follows it when the
// light or dark scheme changes.
class CaptionLabel : public QLabel
{
    Q_OBJECT
public:
    enum class Tone { Primary, Secondary, Tertiary, Red, Accent };

    CaptionLabel(const QString &text, Tone tone, double fontScale, QWidget *parent = nullptr);
    ~CaptionLabel() override;

    Tone tone() const { return m_tone; }
    void setTone(Tone tone);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTone();

    Tone m_tone;
    bool m_applying = false;
};
