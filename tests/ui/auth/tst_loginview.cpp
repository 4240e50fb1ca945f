/*
 * Drives the sign-in view through its real widgets, on its own, in a plain dialog, and as the
 * sheet of the main window or the tray panel. Each test builds a UiFixture, whose store the views
 * share and whose recorded tokens, opened addresses, clipboard and server requests are then
 * checked. Text typed in the field goes to the store as it is, and the token is picked out of it
 * only on sign-in. UiFixture f(false) starts signed out; the default one starts signed in. The
 * fixture is declared before the views, so they are destroyed while its store still exists.
 */
#include "../main/uifixture.h"
#include "auth/loginview.h"
#include "auth/oauthmanager.h"
#include "main/filetablemodel.h"
#include "main/filebrowser.h"
#include "main/mainsplitview.h"
#include "menubar/menubarview.h"

#include <QApplication>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

class TestLoginView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void signsInThroughTheSheet();
    void continueNeedsText_data();
    void continueNeedsText();
    void browserButtonLeavesTheField();
    void showsTheStoresError();
    void addressToCopyAfterTheBrowserButton();
    void signOutFromThePanelShowsOneSheet();
};

void TestLoginView::addressToCopyAfterTheBrowserButton()
{
    UiFixture f(false);
    LoginView login(f.store.get());
    login.show();
    QVERIFY(!login.addressField()->isVisible());
    QTest::mouseClick(login.signInButton(), Qt::LeftButton);
    // Whether or not a browser came up, the address is there to copy.
    QVERIFY(login.addressField()->isVisible());
    // The expected address is built from the store's own configuration, so the test holds whatever
    // identifier is set there.
    const QString address = OAuthManager::authorizeURL(f.store->config()).toString();
    QCOMPARE(login.addressField()->text(), address);
    QVERIFY(login.addressField()->isReadOnly());
    QTest::mouseClick(login.copyAddressButton(), Qt::LeftButton);
    QCOMPARE(f.desktop.clipboard, address);
}

void TestLoginView::signOutFromThePanelShowsOneSheet()
{
    UiFixture f;
    MainSplitView window(f.store.get());
    window.resize(980, 620);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MenuBarView panel(f.store.get());
    panel.show();
    // Signing out waits until the first loading is over, so a late answer cannot mix with it.
    QTRY_VERIFY(!f.store->isLoading());

    auto *account = panel.findChild<QPushButton *>(u"accountButton"_s);
    account->click(); // "Выйти", then "Выйти" in the question
    // Looked up straight after the click with no wait, so the question has to open without
    // blocking click().
    auto *question = panel.findChild<QMessageBox *>(u"signOutQuestion"_s);
    QVERIFY(question);
    question->findChild<QPushButton *>(u"signOutButton"_s)->click();
    QVERIFY(!f.store->isSignedIn());
    QTRY_VERIFY(LoginView::presentedSheet());
    // A second sheet could come up a little later than the first; the pause gives it time to
    // appear before the count.
    QTest::qWait(50);
    int shown = 0;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // QMessageBox is a QDialog too, so the LoginView inside is what tells a sign-in sheet from
        // the question.
        if (qobject_cast<QDialog *>(top) && top->isVisible() && top->findChild<LoginView *>())
            ++shown;
    }
    QCOMPARE(shown, 1);
    // The panel's sheet, where the click was.
    QVERIFY(panel.loginSheet() && panel.loginSheet()->isVisible());
    // Both windows are visible and share the signed-out store, yet only one of them may hold the
    // sheet.
    QVERIFY(!window.loginSheet());

    // The panel goes away with its sheet; the main window, activated, shows the sign-in now.
    panel.hide();
    QTRY_VERIFY(!LoginView::presentedSheet());
    // Activation is the cue for the main window to raise its own sheet, once no other one is
    // presented.
    window.activateWindow();
    QTRY_VERIFY(window.loginSheet() && window.loginSheet()->isVisible());
}

void TestLoginView::initTestCase()
{
    // Keeps QStandardPaths away from the user's real folders; it has to be set before any fixture
    // is built.
    QStandardPaths::setTestModeEnabled(true);
}

void TestLoginView::signsInThroughTheSheet()
{
    UiFixture f(false);
    // Put on the server before sign-in, so the table has exactly one row to show at the end.
    f.putFile(u"файл.txt"_s);
    MainSplitView view(f.store.get());
    view.resize(980, 620);
    view.show();
    // No token: the first appearance raises the sign-in sheet.
    QTRY_VERIFY(view.loginSheet());
    QTRY_VERIFY(view.loginSheet()->isVisible());
    LoginView *login = view.loginView();
    QVERIFY(login);
    // Plain words: no protocol terms and no application identifier anywhere on the screen.
    QStringList shown;
    for (const QLabel *label : login->findChildren<QLabel *>())
        shown << label->text();
    // The placeholder is read and not the text, since the field is still empty here.
    for (const QLineEdit *field : login->findChildren<QLineEdit *>())
        shown << field->placeholderText();
    for (const QPushButton *button : login->findChildren<QPushButton *>())
        shown << button->text();
    const QString all = shown.join(u'\n');
    for (const QString &jargon : {u"OAuth"_s, u"access_token"_s, u"Client ID"_s, u"токен"_s,
                                  f.store->config().oauthClientID})
        QVERIFY2(!all.contains(jargon, Qt::CaseInsensitive), qPrintable(jargon));
    QVERIFY(all.contains(u"код входа"_s));
    // Raising the sheet alone must not reach the server.
    QCOMPARE(f.server->requests().size(), 0);

    // The whole address the browser landed on, with blanks around it.
    const QString pasted = u"  "_s + f.server->origin().toString() + u"/authorize#access_token="_s
                           + UiFixture::token + u"&token_type=bearer&expires_in=31536000\n"_s;
    login->tokenField()->setFocus();
    // Inserted in one piece, as a paste is, and not key by key.
    login->tokenField()->insert(pasted);
    // The store holds the raw text, blanks and line break included; trimming here would change
    // what the person sees in the field.
    QCOMPARE(f.store->pasteToken(), pasted);
    QVERIFY(login->continueButton()->isEnabled());
    QTest::keyClick(login->tokenField(), Qt::Key_Return);

    // Only the value between "access_token=" and the next "&" is saved, without the address, the
    // other parameters or the blanks.
    QCOMPARE(f.tokens.stored, std::optional<QString>(UiFixture::token));
    QVERIFY(f.store->isSignedIn());
    // A successful sign-in empties the pasted text, so the token does not stay in the field's
    // state.
    QCOMPARE(f.store->pasteToken(), QString());
    QTRY_VERIFY(!view.loginSheet());
    QTRY_COMPARE(view.browser()->model()->rowCount(), 1);
}

void TestLoginView::continueNeedsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty") << QString() << false;
    // Text made only of white space counts as empty, although its length is not zero.
    QTest::newRow("blanks and line breaks") << u" \t\n  \r\n"_s << false;
    QTest::newRow("a token") << u"abc"_s << true;
    QTest::newRow("a token between blanks") << u"\n abc \n"_s << true;
}

void TestLoginView::continueNeedsText()
{
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    UiFixture f(false);
    // A real dialog is needed here, because it is QDialog that turns Return in a field into a
    // press of the default button. It also owns the view.
    QDialog sheet;
    auto *login = new LoginView(f.store.get(), &sheet);
    sheet.show();
    f.store->setPasteToken(text);
    QCOMPARE(login->tokenField()->text(), text);
    QCOMPARE(login->continueButton()->isEnabled(), enabled);
    QVERIFY(login->signInButton()->isEnabled());
    QTest::keyClick(login->tokenField(), Qt::Key_Return);
    // Return presses the default button only while it is enabled; the text goes on untrimmed.
    QCOMPARE(f.store->isSignedIn(), enabled);
    // The count shows that the refused rows saved nothing and the accepted ones saved once. For
    // "\n abc \n" the saved token is "abc".
    QCOMPARE(f.tokens.saves, enabled ? 1 : 0);
    if (enabled)
        QCOMPARE(f.tokens.stored, std::optional<QString>(text.trimmed()));
}

void TestLoginView::browserButtonLeavesTheField()
{
    UiFixture f(false);
    LoginView login(f.store.get());
    login.show();
    f.store->setPasteToken(u"начато"_s);
    QTest::mouseClick(login.signInButton(), Qt::LeftButton);
    // Comparing the whole list also proves that one click opens one page.
    QCOMPARE(f.desktop.openedUrls, QList<QUrl>{OAuthManager::authorizeURL(f.store->config())});
    QCOMPARE(f.store->pasteToken(), u"начато"_s);
    QCOMPARE(login.tokenField()->text(), u"начато"_s);
    QVERIFY(!f.store->isSignedIn());
}

void TestLoginView::showsTheStoresError()
{
    UiFixture f(false);
    LoginView login(f.store.get());
    login.show();
    // No message: the line is absent.
    QVERIFY(!login.errorLabel()->isVisible());
    // Blanks passed straight to login() get past the disabled button, so the store itself has to
    // refuse them and set the message.
    f.store->login(u"   "_s);
    QCOMPARE(f.store->errorMessage(), std::optional<QString>(u"Не удалось распознать токен"_s));
    QVERIFY(login.errorLabel()->isVisible());
    QCOMPARE(login.errorLabel()->text(), u"Не удалось распознать токен"_s);
    // Only the red part is checked, against 150 out of 255, so the exact shade may change with the
    // theme.
    QVERIFY(login.errorLabel()->palette().color(QPalette::WindowText).red() > 150);

    // A message set before the sheet opens is shown at once.
    LoginView second(f.store.get());
    // This view was built after the message was set, so it cannot rely on a change signal and has
    // to read the store's present state.
    second.show();
    QVERIFY(second.errorLabel()->isVisible());
}

QTEST_MAIN(TestLoginView)
#include "tst_loginview.moc"
