/*
 * Builds the sign-in form as one fixed-width column and ties it to the AppStore, which holds the
 * pasted text and the error message. Typing is written to the store, and the store's change
 * signals lead back to refreshToken() and refreshError(), which update the field, the button and
 * the error line. The login is started with the store's text rather than the field's, so the store
 * stays the one source. The browser button opens the authorisation address and reveals the row
 * where it can be copied by hand.
 */
#include "loginview.h"

#include "app/captionlabel.h"
#include "app/palettecolors.h"
#include "app/symbolicons.h"
#include "auth/oauthmanager.h"
#include "platform/desktopservices.h"
#include "store/appstore.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

LoginView::LoginView(AppStore *store, QWidget *parent)
    : QWidget(parent), m_store(store)
{
    setObjectName(u"loginView"_s);
    setFixedWidth(420);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);

    auto *icon = new QLabel(this);
    // The pixmap is requested for the screen's pixel ratio, so the symbol stays sharp on a scaled
    // display.
    icon->setPixmap(SymbolIcons::tinted(u"cloud.circle.fill"_s, PaletteColors::brandRed())
                        .pixmap(QSize(64, 64), devicePixelRatioF()));
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    auto *title = new QLabel(u"Nimbrel"_s, this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2.0);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title, 0, Qt::AlignHCenter);

    layout->addWidget(new CaptionLabel(tr("Войдите, чтобы синхронизировать файлы"),
                                       CaptionLabel::Tone::Secondary, 1.0, this),
                      0, Qt::AlignHCenter);

    m_signIn = new QPushButton(tr("Войти через браузер"), this);
    m_signIn->setObjectName(u"signInButton"_s);
    m_signIn->setIcon(SymbolIcons::tinted(u"person.crop.circle"_s, Qt::white));
    m_signIn->setIconSize(QSize(18, 18));
    // Inside a QDialog a push button is auto-default unless told otherwise and would take over
    // Return while it has the focus. Switching this off here and on the copy button leaves Return
    // to the continue button.
    m_signIn->setAutoDefault(false);
    m_signIn->setMinimumHeight(36);
    m_signIn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The view's width less both side margins: 420 - 56 = 364, the full width of the column.
    m_signIn->setMinimumWidth(420 - 2 * 28);
    {
        // A filled button in the brand colour.
        QPalette tinted = m_signIn->palette();
        // The brand red is the same in light and dark schemes, so the text is fixed to white too,
        // matching the white symbol set above.
        tinted.setColor(QPalette::Button, PaletteColors::brandRed());
        tinted.setColor(QPalette::ButtonText, Qt::white);
        m_signIn->setPalette(tinted);
        QFont bold = m_signIn->font();
        bold.setWeight(QFont::DemiBold);
        m_signIn->setFont(bold);
    }
    layout->addWidget(m_signIn);

    auto *tokenGroup = new QVBoxLayout;
    tokenGroup->setSpacing(8);
    tokenGroup->addWidget(new CaptionLabel(tr("Вставьте код входа"), CaptionLabel::Tone::Secondary,
                                           0.9, this));
    m_tokenField = new QLineEdit(this);
    m_tokenField->setObjectName(u"tokenField"_s);
    m_tokenField->setPlaceholderText(tr("Код со страницы входа или весь адрес из браузера"));
    tokenGroup->addWidget(m_tokenField);
    auto *hint = new CaptionLabel(tr("Войдите через браузер и разрешите доступ, затем скопируйте код со страницы или весь адрес из строки браузера и вставьте сюда."),
                                  CaptionLabel::Tone::Secondary, 0.82, this);
    hint->setWordWrap(true);
    tokenGroup->addWidget(hint);
    layout->addLayout(tokenGroup);

    m_continue = new QPushButton(tr("Продолжить"), this);
    m_continue->setObjectName(u"continueButton"_s);
    m_continue->setDefault(true);
    m_continue->setAutoDefault(true);
    layout->addWidget(m_continue, 0, Qt::AlignHCenter);

    m_addressRow = new QWidget(this);
    m_addressRow->setObjectName(u"addressRow"_s);
    {
        auto *addressLayout = new QVBoxLayout(m_addressRow);
        addressLayout->setContentsMargins(0, 0, 0, 0);
        addressLayout->setSpacing(6);
        auto *addressHint = new CaptionLabel(tr("Если браузер не открылся, откройте этот адрес в нём сами:"),
                                             CaptionLabel::Tone::Secondary, 0.82, m_addressRow);
        addressHint->setWordWrap(true);
        addressLayout->addWidget(addressHint);
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        m_address = new QLineEdit(m_addressRow);
        m_address->setObjectName(u"addressField"_s);
        m_address->setReadOnly(true);
        // Filled once, from the configuration at the time the view is built, whereas the browser
        // button asks for the address again at each click.
        m_address->setText(OAuthManager::authorizeURL(store->config()).toString());
        // Shows a long address from its beginning, as setText() leaves the cursor at the end.
        m_address->setCursorPosition(0);
        m_copyAddress = new QPushButton(tr("Копировать"), m_addressRow);
        m_copyAddress->setObjectName(u"copyAddressButton"_s);
        m_copyAddress->setAutoDefault(false);
        line->addWidget(m_address, 1);
        line->addWidget(m_copyAddress);
        addressLayout->addLayout(line);
    }
    // Hidden until revealAddress() is called; nothing in this class hides it again.
    m_addressRow->setVisible(false);
    layout->addWidget(m_addressRow);

    m_error = new CaptionLabel(QString(), CaptionLabel::Tone::Red, 0.9, this);
    m_error->setObjectName(u"errorLabel"_s);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignHCenter);
    // Plain text makes the label show a message literally, even if it contains something that
    // looks like markup.
    m_error->setTextFormat(Qt::PlainText);
    layout->addWidget(m_error);


    connect(m_signIn, &QPushButton::clicked, this, [this] {
        if (m_store->desktopServices())
            m_store->desktopServices()->openUrl(OAuthManager::authorizeURL(m_store->config()));
        // Runs whether or not desktop services exist, so the address can still be reached when no
        // browser could be asked to open it.
        revealAddress();
    });
    connect(m_copyAddress, &QPushButton::clicked, this, [this] {
        if (m_store->desktopServices())
            m_store->desktopServices()->setClipboardText(m_address->text());
        m_copyAddress->setText(tr("Скопировано"));
    });
    // textEdited reports only changes made by the person, not those from setText(). So when
    // refreshToken() writes the store's text into the field, it is not sent back to the store.
    connect(m_tokenField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_store->setPasteToken(text);
    });
    connect(m_continue, &QPushButton::clicked, this, [this] {
        // The untrimmed text: the store recognises and trims.
        if (m_continue->isEnabled())
            m_store->login(m_store->pasteToken());
    });
    connect(store, &AppStore::pasteTokenChanged, this, &LoginView::refreshToken);
    connect(store, &AppStore::errorMessageChanged, this, &LoginView::refreshError);
    // The signals report later changes only, so both refreshes run once here to show what the
    // store already holds, such as a text pasted earlier in another sign-in view.
    refreshToken();
    refreshError();
}

LoginView::~LoginView() = default;

void LoginView::revealAddress()
{
    m_addressRow->setVisible(true);
}

QDialog *LoginView::presentedSheet()
{
    // Searches the application's top-level windows instead of remembering a pointer, so it finds a
    // sheet whichever presenter opened it and cannot return one already destroyed. Hidden dialogs
    // are passed over; with none visible the result is null.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(window);
        if (dialog && dialog->isVisible() && dialog->findChild<LoginView *>())
            return dialog;
    }
    return nullptr;
}

void LoginView::refreshToken()
{
    // Writing the text only when it differs keeps the cursor in place while someone types in the
    // middle of the field, because setText() would move it to the end.
    if (m_tokenField->text() != m_store->pasteToken())
        m_tokenField->setText(m_store->pasteToken());
    // The button is updated even when the field already matches, which is the usual case after
    // typing.
    refreshEnabled();
}

void LoginView::refreshEnabled()
{
    // Looks at the store's text, not the field's: three spaces leave the button disabled, while "
    // abc " enables it and is passed to login() with its spaces.
    m_continue->setEnabled(!m_store->pasteToken().trimmed().isEmpty());
}

void LoginView::refreshError()
{
    const std::optional<QString> &message = m_store->errorMessage();
    // Clears the old text when there is no message. Visibility follows the presence of a message,
    // not its length, so an empty but present one still shows the label.
    m_error->setText(message.value_or(QString()));
    // Absent, it takes no space.
    m_error->setVisible(message.has_value());
}
