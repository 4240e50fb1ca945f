#pragma once

#include "menubar/tonelabel.h"

// A one-line label that shortens its text in the middle when it is too long, keeping the
// beginning and the end (for a folder: its last component) visible, in the secondary colour.
// The full text is the tool tip.
class ElidedLabel : public ToneLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    QString fullText() const { return m_fullText; }
    void setFullText(const QString &text);

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateElision();

    QString m_fullText;
};
