#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// A small window-modal alert with a title, an optional message, one text field and two
// buttons: the action (default button, Return) and "Отмена" (cancel role, Escape). It only
// collects text: the caller keeps the text between showings and decides what the action does.
class TextAlert : public QDialog
{
    Q_OBJECT
public:
    TextAlert(const QString &title, const QString &message, const QString &placeholder,
              const QString &acceptText, QWidget *parent);
    ~TextAlert() override;

    QString text() const;
    void setText(const QString &text);

    QLineEdit *field() const { return m_field; }
    QPushButton *acceptButton() const { return m_accept; }
    QPushButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    // Every edit of the field, as typed.
    void textEdited(const QString &text);

private:
    QLineEdit *m_field;
    QPushButton *m_accept;
    QPushButton *m_cancel;
};
