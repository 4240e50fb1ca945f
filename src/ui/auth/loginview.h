#pragma once

#include <QWidget>

class AppStore;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in screen, shown by its presenter inside a window-modal sheet (a QDialog, which makes
// "Продолжить" the default button answering Return). It opens the
// authorisation page in the browser, edits the store's pasteToken and calls the store's
// login() with it ("Продолжить", also Return, enabled while the trimmed text is not empty). It
// shows the store's errorMessage, in red, while there is one. It speaks of a "код входа", never
// of tokens or client identifiers, which say nothing to a person. It has
// no state of its own and no cancel button: the presenter closes it when the store's
// showLoginSheet turns false.
//
// Whether a browser really opened cannot be known, so after "Войти через браузер" the screen
// also shows the authorisation address, selectable, with "Копировать" to put it on the
// clipboard.
//
// One sign-in screen is on screen at a time: the tray panel and the main window both follow
// showLoginSheet, and each presents its sheet only while no other one is shown
// (presentedSheet()).
class LoginView : public QWidget
{
    Q_OBJECT
public:
    // store is not owned and must outlive the view.
    explicit LoginView(AppStore *store, QWidget *parent = nullptr);
    ~LoginView() override;

    QPushButton *signInButton() const { return m_signIn; }
    QLineEdit *tokenField() const { return m_tokenField; }
    QPushButton *continueButton() const { return m_continue; }
    QLabel *errorLabel() const { return m_error; }
    QLineEdit *addressField() const { return m_address; }
    QPushButton *copyAddressButton() const { return m_copyAddress; }
    // Shows the authorisation address with its copy button (done by "Войти через браузер").
    void revealAddress();

    // The visible top-level dialog holding a sign-in screen, if any.
    static QDialog *presentedSheet();

private:
    void refreshToken();
    void refreshError();
    void refreshEnabled();

    AppStore *m_store;
    QPushButton *m_signIn;
    QLineEdit *m_tokenField;
    QPushButton *m_continue;
    QLabel *m_error;
    QWidget *m_addressRow;
    QLineEdit *m_address;
    QPushButton *m_copyAddress;
};
