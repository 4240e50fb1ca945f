/*
 * Builds a dialog from a heading, an optional message, a line edit and two buttons, and passes the
 * field's text in and out. The buttons end it through QDialog's accept and reject, so a caller
 * learns the choice from QDialog's result or signals and then reads text().
 */
#include "textalert.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TextAlert::TextAlert(const QString &title, const QString &message, const QString &placeholder,
                     const QString &acceptText, QWidget *parent)
    : QDialog(parent), m_field(new QLineEdit(this))
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setObjectName(u"textAlert"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);

    auto *heading = new QLabel(title, this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.1);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    // An empty message adds no label, so the layout leaves no gap for it.
    if (!message.isEmpty()) {
        auto *messageLabel = new QLabel(message, this);
        messageLabel->setObjectName(u"alertMessage"_s);
        messageLabel->setWordWrap(true);
        messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(messageLabel);
    }

    m_field->setPlaceholderText(placeholder);
    m_field->setMinimumWidth(300);
    layout->addWidget(m_field);

    auto *buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(QCoreApplication::translate("TextAlert", "Отмена"), QDialogButtonBox::RejectRole);
    m_accept = buttons->addButton(acceptText, QDialogButtonBox::AcceptRole);
    // Cancel gives up autoDefault, which push buttons in a dialog have from the start; otherwise
    // it would become the default button on getting the focus, and Return would cancel.
    m_accept->setDefault(true);
    m_accept->setAutoDefault(true);
    m_cancel->setAutoDefault(false);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_field, &QLineEdit::textEdited, this, &TextAlert::textEdited);
    m_field->setFocus();
}

TextAlert::~TextAlert() = default;

QString TextAlert::text() const
{
    return m_field->text();
}

// Does not emit textEdited, because QLineEdit reports only edits by the user under that signal. A
// caller can restore its stored text without getting it back as an edit.
void TextAlert::setText(const QString &text)
{
    m_field->setText(text);
}
