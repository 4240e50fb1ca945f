/*
 * Drives the tray panel widget over a real store and an in-process server, checking the texts,
 * tones and visibility it shows and what its controls do to the store, the sync engine and the
 * desktop fake. A test that needs a store builds a fixture first and the view after it, so the
 * view is destroyed before the fixture. Widgets are found by object name and action rows by title,
 * which makes both part of what is tested. Results that pass through the network or the event loop
 * are awaited with the QTRY macros; those compared directly must hold as soon as the call returns.
 */
#include "storefixture.h"

#include "devserver.h"

#include "menubar/menubarbutton.h"
#include "menubar/menubarview.h"
#include "menubar/statusdot.h"
#include "menubar/tonelabel.h"

#include "auth/oauthmanager.h"
#include "sync/syncengine.h"
#include "sync/syncmode.h"
#include "../sheets/modepreviewprobe.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using PanelStyle::Tone;

// Lets a tone be a column of the syncStateTexts table, whose values travel through Qt's meta-type
// system. It has to stand at global scope because it specialises a Qt template.
Q_DECLARE_METATYPE(PanelStyle::Tone)

namespace {

// Compares the whole title and also finds hidden rows, since findChildren ignores visibility.
// Callers use the result directly, so the title they pass must match a row exactly.
MenuBarButton *actionRow(QWidget *view, const QString &title)
{
    const auto rows = view->findChildren<MenuBarButton *>();
    for (MenuBarButton *row : rows) {
        if (row->title() == title)
            return row;
    }
    return nullptr;
}

// Picks the entry of combo with text as a person would (activated is what the view reacts to).
void pick(QComboBox *combo, const QString &text)
{
    // findText gives -1 for a text the picker lacks. The two pickers word their entries
    // differently, so the text must be the one used by this combo.
    const int index = combo->findText(text);
    // A failed check returns from this helper only; the calling test carries on and fails at its
    // own next check.
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand after the index has changed.
    Q_EMIT combo->activated(index);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot whose name ends in
// _data fills the table for the test of the same name, which then runs once for each row.
class TestMenuBarView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the first test, so that standard paths already point at Qt's test locations when
    // a store is created and the user's own files stay untouched.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void layoutAndRows()
    {
        StoreFixture fixture;
        MenuBarView view(fixture.createStore());
        QCOMPARE(view.width(), MenuBarView::panelWidth);
        QStringList titles;
        // The search takes in hidden rows as well, so the list below fixes the full set of titles
        // and their order, whatever the current state shows.
        for (MenuBarButton *row : view.findChildren<MenuBarButton *>())
            titles << row->title();
        QCOMPARE(titles, QStringList({u"Открыть Nimbrel"_s, u"Синхронизировать сейчас"_s,
                                      u"Приостановить синхронизацию"_s, u"Возобновить синхронизацию"_s,
                                      u"Подтвердить удаление"_s, u"Удалить вернувшиеся файлы и в облаке"_s,
                                      u"Оставить вернувшиеся файлы"_s, u"Загрузить файлы…"_s,
                                      u"Показать папку синхронизации"_s, u"Настройки"_s}));
        // Shown only while a run holds deletions back.
        QVERIFY(view.findChild<MenuBarButton *>(u"confirmDeletionsButton"_s)->isHidden());
        // Shown only while files deleted here came back from the cloud.
        QVERIFY(view.findChild<MenuBarButton *>(u"carryOverButton"_s)->isHidden());
        // The view is never shown in this test, so isVisible would be false for every child.
        // isHidden tells whether the widget itself is hidden, which is what matters here.
        QVERIFY(view.findChild<MenuBarButton *>(u"keepReturnedButton"_s)->isHidden());
        QVERIFY(view.findChild<QLabel *>(u"returnedLabel"_s)->isHidden());
        auto *mode = view.findChild<QComboBox *>(u"modePicker"_s);
        auto *root = view.findChild<QComboBox *>(u"rootModePicker"_s);
        // The same position is worded differently in the two pickers, so both texts are pinned
        // here; pick relies on these wordings.
        QCOMPARE(mode->count(), 3);
        QCOMPARE(mode->itemText(1), u"Только на компьютере"_s);
        QCOMPARE(root->itemText(1), u"На компьютере"_s);
    }

    void accountStates_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("footer");
        QTest::newRow("signed out") << false << u"Не авторизован"_s << u"Добавить аккаунт"_s;
        // Which account: the name the stand-in's disk information gives.
        QTest::newRow("signed in") << true << u"Nimbrel Dev · Подключён"_s << u"Выйти"_s;
    }

    // The view is built after the store has reached its state, so this covers what a new panel
    // shows. How an open panel follows a change is left to signOutAndAddAccount.
    void accountStates()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, header);
        QFETCH(QString, footer);
        StoreFixture fixture;
        AppStore *store = signedIn ? fixture.createSignedIn() : fixture.createStore();
        MenuBarView view(store);
        view.show();
        QCOMPARE(view.findChild<QLabel *>(u"accountLabel"_s)->text(), header);
        QCOMPARE(view.findChild<QPushButton *>(u"accountButton"_s)->text(), footer);
        // Opening the panel signed out presents the sign-in sheet over it.
        QCOMPARE(view.showLogin(), !signedIn);
        // The sheet object must exist as soon as the panel is shown signed out, and must not exist
        // when signed in. Its becoming visible may need the event loop, hence the wait below.
        QCOMPARE(view.loginSheet() != nullptr, !signedIn);
        if (!signedIn)
            QTRY_VERIFY(view.loginSheet()->isVisible());
    }

    // One button serves both ways: it signs out when an account is there and adds one when there
    // is none. The steps run as cancel, confirm, dismiss, add, and each starts from the state the
    // step before it left behind.
    void signOutAndAddAccount()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createSignedIn();
        MenuBarView view(store);
        view.show();
        auto *account = view.findChild<QPushButton *>(u"accountButton"_s);
        // "Выйти" asks first, naming the account; "Отмена" keeps it.
        account->click();
        // click returns while the question is still open, so the box has to be shown without
        // blocking. A nested exec would keep the test from reaching this line.
        QMessageBox *question = view.findChild<QMessageBox *>(u"signOutQuestion"_s);
        QVERIFY(question);
        QTRY_VERIFY(question->isVisible());
        QCOMPARE(question->text(), u"Выйти из аккаунта «Nimbrel Dev»?"_s);
        QVERIFY(store->isSignedIn());
        question->findChild<QPushButton *>(u"cancelButton"_s)->click();
        // The first box must be gone before the button is clicked again, or the next findChild
        // could return the old box instead of the new one.
        QTRY_VERIFY(!view.findChild<QMessageBox *>(u"signOutQuestion"_s));
        QVERIFY(store->isSignedIn());
        account->click();
        question = view.findChild<QMessageBox *>(u"signOutQuestion"_s);
        QVERIFY(question);
        question->findChild<QPushButton *>(u"signOutButton"_s)->click();
        // Signing out takes effect within the click: neither the store's state nor the button's
        // text is awaited.
        QVERIFY(!store->isSignedIn());
        QCOMPARE(account->text(), u"Добавить аккаунт"_s);
        // Signing out raises the store's sheet flag, which the panel follows.
        QTRY_VERIFY(view.loginSheet() && view.loginSheet()->isVisible());

        // Dismissing the sheet clears showLogin; "Добавить аккаунт" opens the page and the sheet.
        view.loginSheet()->reject();
        // Rejecting the sheet has to reset the flag as well, otherwise the panel would still count
        // as showing the sign-in and the last check of showLogin would prove nothing.
        QVERIFY(!view.showLogin());
        // Emptied first, so that the comparison after the click proves that this click alone
        // opened exactly one page.
        fixture.desktop().openedUrls.clear();
        account->click();
        QCOMPARE(fixture.desktop().openedUrls, QList<QUrl>{OAuthManager::authorizeURL(store->config())});
        QVERIFY(view.showLogin());
        QTRY_VERIFY(view.loginSheet() && view.loginSheet()->isVisible());
    }

    // The scenario column is a keyword that the test turns into a token, a server fault or a
    // stopped server; the other two columns are what the panel has to settle on.
    void syncStateTexts_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Tone>("tone");
        QTest::newRow("idle") << u"idle"_s << u"Готово"_s << Tone::Secondary;
        QTest::newRow("syncing") << u"syncing"_s << u"Идёт синхронизация"_s << Tone::Orange;
        QTest::newRow("success") << u"success"_s << u"Синхронизирован"_s << Tone::Green;
        QTest::newRow("rejected token") << u"unauthorized"_s << u"Не авторизован"_s << Tone::Red;
        QTest::newRow("no server") << u"offline"_s << u"Нет соединения"_s << Tone::Grey;
    }

    void syncStateTexts()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, text);
        QFETCH(Tone, tone);
        StoreFixture fixture;
        AppStore *store = nullptr;
        if (scenario == u"unauthorized"_s) {
            // A token is stored, but not the one the server expects, so this row covers a rejected
            // token and not a missing one.
            store = fixture.createStore(u"not-the-server-token-0000"_s);
            store->bootstrap();
        } else {
            store = fixture.createSignedIn();
        }
        // The fault and the stopped server come after the sign-in, whose first refresh needs a
        // working server, and before sync is switched on, so that the run meets them. The delay of
        // 2 s keeps the run in progress long enough to be seen.
        if (scenario == u"syncing"_s)
            fixture.server().addFault(u"GET /v1/disk/*"_s, DevServer::Fault{.delayMs = 2000});
        if (scenario == u"offline"_s)
            fixture.server().stop();
        MenuBarView view(store);
        auto *label = view.findChild<ToneLabel *>(u"statusLabel"_s);
        auto *dot = view.findChild<StatusDot *>();
        // Everything kept everywhere, so that a run talks to the service.
        store->syncEngine()->setGlobalMode(SyncMode::everywhere);
        // Switching sync on comes last, when the server, the view and the mode are all in place.
        // The idle row leaves it off and so sees the resting text.
        if (scenario != u"idle"_s)
            store->syncEngine()->setSyncEnabled(true);
        // Only the text is awaited. The tone is compared once straight afterwards, so the label
        // and the dot have to change together.
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), text, 10000);
        QCOMPARE(dot->tone(), tone);
    }

    void switchingSyncOffShowsIdle()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createSignedIn();
        MenuBarView view(store);
        auto *toggle = view.findChild<QCheckBox *>(u"syncToggle"_s);
        auto *label = view.findChild<QLabel *>(u"statusLabel"_s);
        QVERIFY(!toggle->isChecked());
        toggle->click();
        QVERIFY(store->syncEngine()->isSyncEnabled());
        // Waits for a finished run, so that the text has really left its idle value before sync is
        // switched off again.
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), u"Синхронизирован"_s, 10000);
        toggle->click();
        QVERIFY(!store->syncEngine()->isSyncEnabled());
        // No waiting here: the label and the dot must be back at idle by the time the second click
        // returns.
        QCOMPARE(label->text(), u"Готово"_s);
        QCOMPARE(view.findChild<StatusDot *>()->tone(), Tone::Secondary);
    }

    // A fraction needs both sizes and a total above zero: 25 of 100 gives 0.25, and the other rows
    // give 0.0. With a total of zero the plain division would be 0/0, which is not a number.
    void usedFraction_data()
    {
        QTest::addColumn<std::optional<qint64>>("used");
        QTest::addColumn<std::optional<qint64>>("total");
        QTest::addColumn<double>("fraction");
        using O = std::optional<qint64>;
        QTest::newRow("quarter") << O(25) << O(100) << 0.25;
        QTest::newRow("no total") << O(25) << O() << 0.0;
        QTest::newRow("total zero") << O(0) << O(0) << 0.0;
        QTest::newRow("no used") << O() << O(100) << 0.0;
    }

    void usedFraction()
    {
        QFETCH(std::optional<qint64>, used);
        QFETCH(std::optional<qint64>, total);
        QFETCH(double, fraction);
        QCOMPARE(MenuBarView::usedFraction(used, total), fraction);
    }

    void usageLine()
    {
        StoreFixture fixture;
        // Before any disk information: neither the line nor the bar.
        MenuBarView signedOut(fixture.createStore());
        signedOut.show();
        // This view has been shown, so isVisible is meaningful here, unlike in layoutAndRows.
        QVERIFY(!signedOut.findChild<QLabel *>(u"usageLabel"_s)->isVisible());
        QVERIFY(!signedOut.findChild<QProgressBar *>(u"usageBar"_s)->isVisible());

        // The quota and the file are set before the sign-in, so that the disk information fetched
        // by the first refresh already includes them.
        fixture.server().setQuota(4'000'000'000);
        fixture.putFile(u"big.bin"_s, QByteArray(1'000'000, 'x'));
        AppStore *store = fixture.createSignedIn();
        MenuBarView view(store);
        view.show();
        auto *line = view.findChild<QLabel *>(u"usageLabel"_s);
        auto *bar = view.findChild<QProgressBar *>(u"usageBar"_s);
        QVERIFY(line->isVisible());
        QVERIFY(bar->isVisible());
        QCOMPARE(line->text(), store->formattedUsed() + u" из "_s + store->formattedTotal());
        // 4'000'000'000 bytes read as 4 ГБ, so the sizes are counted in thousands and not in steps
        // of 1024.
        QVERIFY(line->text().endsWith(u" из 4 ГБ"_s));
        const double expected = MenuBarView::usedFraction(store->diskInfo()->usedSpace, store->diskInfo()->totalSpace);
        // The expected value is scaled by the bar's own maximum, so the test does not depend on
        // the range the bar uses, only on rounding to the nearest step.
        QCOMPARE(bar->value(), qRound(expected * bar->maximum()));
    }

    void pickersChangeTheEngine()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createSignedIn();
        SyncEngine *engine = store->syncEngine();
        MenuBarView view(store);
        auto *mode = view.findChild<QComboBox *>(u"modePicker"_s);
        auto *root = view.findChild<QComboBox *>(u"rootModePicker"_s);
        QCOMPARE(mode->currentText(), label(engine->policy().globalMode));

        pick(mode, u"Только на компьютере"_s);
        // A pick does not reach the engine by itself: the mode preview has to be answered first,
        // and the policy is awaited after that.
        QVERIFY(answerModePreview(true));
        QTRY_COMPARE(engine->policy().globalMode, SyncMode::computerOnly);

        // The whole-disk picker stores an override of "/", which is the whole disk's mode: both
        // lines say the same.
        pick(root, u"В облаке"_s);
        QVERIFY(answerModePreview(true));
        // The fallback is a mode other than the expected one, so a missing override for "/" fails
        // the comparison instead of passing by default.
        QTRY_COMPARE(engine->policy().pathModes.value(u"/"_s, SyncMode::everywhere), SyncMode::cloudOnly);
        QCOMPARE(root->currentText(), u"В облаке"_s);
        QCOMPARE(mode->currentText(), u"Только в облаке"_s);

        // A default mode chosen elsewhere replaces the root's override and reaches both pickers.
        engine->setGlobalMode(SyncMode::everywhere);
        // Set on the engine directly, the mode needs no preview. The override must be gone and
        // both pickers refreshed before setGlobalMode returns, as nothing is awaited.
        QVERIFY(!engine->policy().pathModes.contains(u"/"_s));
        QCOMPARE(mode->currentText(), u"Везде"_s);
        QCOMPARE(root->currentText(), u"Везде"_s);
    }

    void actionRows()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createSignedIn();
        MenuBarView view(store);
        // These two rows are judged by the signals they emit, one for each click, so the test
        // needs neither window.
        QSignalSpy mainWindow(&view, &MenuBarView::showMainWindowRequested);
        QSignalSpy preferences(&view, &MenuBarView::showPreferencesRequested);
        QTest::mouseClick(actionRow(&view, u"Открыть Nimbrel"_s), Qt::LeftButton);
        QTest::mouseClick(actionRow(&view, u"Настройки"_s), Qt::LeftButton);
        QCOMPARE(mainWindow.count(), 1);
        QCOMPARE(preferences.count(), 1);

        // The sync folder is created, then opened.
        const QString folder = store->syncEngine()->syncFolderPath();
        // The folder must not exist yet, otherwise its presence after the click would not show
        // that the row creates it.
        QVERIFY(!QDir(folder).exists());
        actionRow(&view, u"Показать папку синхронизации"_s)->click();
        QVERIFY(QDir(folder).exists());
        QCOMPARE(fixture.desktop().openedPaths, QStringList{folder});

        // Upload: a cancelled panel uploads nothing; chosen files land in the open folder.
        const int uploadsBefore = fixture.server().requestCount(u"GET /v1/disk/resources/upload"_s);
        // No files have been set on the desktop fake yet, so this click plays the part of a
        // cancelled panel.
        actionRow(&view, u"Загрузить файлы…"_s)->click();
        QTRY_COMPARE(fixture.desktop().uploadPanels, 1);
        // An upload that must not happen cannot be awaited, so a wrong one gets 50 ms to reach the
        // server before the requests are counted again.
        QTest::qWait(50);
        QCOMPARE(fixture.server().requestCount(u"GET /v1/disk/resources/upload"_s), uploadsBefore);
        fixture.desktop().filesToUpload = {fixture.makeLocalFile(u"a.txt"_s), fixture.makeLocalFile(u"b.txt"_s)};
        actionRow(&view, u"Загрузить файлы…"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.existsOnDisk(u"a.txt"_s) && fixture.existsOnDisk(u"b.txt"_s), 10000);
    }

    void syncNowRow()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createSignedIn();
        SyncEngine *engine = store->syncEngine();
        engine->setGlobalMode(SyncMode::everywhere);
        engine->setSyncEnabled(true);
        // The first run has to be over before the new file appears in the cloud, or that run might
        // fetch it and the row would prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(engine->state().kind(), SyncState::Kind::success, 10000);
        // The success state alone is not enough: the run itself must have ended too, so that the
        // click below starts a new one.
        QTRY_VERIFY(!engine->isRunning());

        // A file that appears in the cloud afterwards comes down through the row's run.
        fixture.putFile(u"Фото/cat.jpg"_s, "meow");
        MenuBarView view(store);
        actionRow(&view, u"Синхронизировать сейчас"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(engine->syncFolderPath() + u"/Фото/cat.jpg"_s), 10000);
        // The file takes its name before the run records it: the run ends here, not after the
        // store is gone (an abandoned run goes on to its next step, which needs the event loop).
        QTRY_VERIFY_WITH_TIMEOUT(!engine->isRunning(), 10000);
    }
};

// Provides a main function with a QApplication, which widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMenuBarView)
#include "tst_menubarview.moc"
