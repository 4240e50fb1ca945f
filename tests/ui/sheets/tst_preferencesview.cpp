/*
 * Drives the preferences window through its widgets and checks that the sync engine, the stored
 * settings and the window agree afterwards. Tests that need a window build a StoreFixture, take a
 * store from it and open a PreferencesView on that store, in that order, so the view is destroyed
 * before the fixture. Widgets are found by object name, which makes those names part of the
 * contract with the view. The fixture's desktop answers the folder panel and records what was
 * opened, so a test sets the answer before it clicks. Results arriving through the event loop are
 * awaited with QTRY macros.
 */
#include "storefixture.h"

#include "devserver.h"

#include "sheets/elidedlabel.h"
#include "sheets/ignoreruleseditor.h"
#include "sheets/preferencesview.h"

#include "app/appearance.h"
#include "auth/oauthmanager.h"
#include "sync/syncengine.h"
#include "sync/syncmode.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <QCoroTask>

using namespace Qt::StringLiterals;

namespace {

// Chooses an entry the way a person would, by its visible text. A failed QVERIFY2 returns from
// this helper alone: the test is marked as failed, but the caller goes on with its next line.
void pick(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
    // Qt emits activated() for a user's choice and not for setCurrentIndex(), so it is sent by
    // hand; otherwise a slot connected to it would not run.
    Q_EMIT combo->activated(index);
}

// Returns the paths of the override rows from top to bottom, read from each row's "path" property,
// so that tests can compare both the content and the displayed order.
QStringList overridePaths(const PreferencesView &view)
{
    QStringList paths;
    const auto rows = view.findChildren<QWidget *>(u"overrideRow"_s);
    // Children in layout order, from the layout rather than the object tree.
    QList<QWidget *> ordered(rows.cbegin(), rows.cend());
    std::sort(ordered.begin(), ordered.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    for (QWidget *row : ordered) {
        // isHidden() tells whether the row itself was hidden, not whether its window is on screen,
        // so the helper also works on a view that was not shown.
        if (!row->isHidden())
            paths << row->property("path").toString();
    }
    return paths;
}

} // namespace

class TestPreferencesView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. Test mode moves the settings and data locations reported by
    // QStandardPaths away from the user's own; the home and temporary folders stay the real ones.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs after every test function and data row, failed ones included. The colour scheme belongs
    // to the whole application, so a forced one would otherwise leak into the next test.
    void cleanup() { Appearance::apply(u"system"_s); }

    void tabs()
    {
        StoreFixture fixture;
        PreferencesView view(fixture.createStore());
        QStringList labels;
        for (int i = 0; i < view.tabs()->count(); ++i)
            labels << view.tabs()->tabText(i);
        QCOMPARE(labels, QStringList({u"Основные"_s, u"Синхронизация"_s, u"Аккаунт"_s, u"Сеть"_s, u"О программе"_s}));
    }

    // Follows one pattern list through its four places: the list in the sheet, the summary label
    // in the window, the engine's rules and the stored settings. An edit has to reach them without
    // the sheet being closed.
    void exclusionsAreEditedAndKept()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createStore();
        SyncEngine *engine = store->syncEngine();
        PreferencesView view(store);
        auto *summary = view.findChild<QLabel *>(u"exclusionsSummary"_s);
        QVERIFY(summary);
        QCOMPARE(summary->text(), IgnoreRulesEditor::summaryText(IgnoreRules::defaultPatterns().size()));
        // The sheet is looked up right after click() returns, so it has to open without blocking;
        // a modal exec() here would hang the test.
        view.findChild<QPushButton *>(u"editExclusionsButton"_s)->click();
        auto *sheet = view.findChild<QDialog *>(u"exclusionsSheet"_s);
        QVERIFY(sheet);
        QCOMPARE(sheet->windowTitle(), u"Исключения"_s);
        auto *list = sheet->findChild<QListWidget *>(u"ignorePatternList"_s);
        auto *field = sheet->findChild<QLineEdit *>(u"ignorePatternField"_s);
        auto *editor = sheet->findChild<IgnoreRulesEditor *>();
        auto *problem = sheet->findChild<QLabel *>(u"ignorePatternProblem"_s);
        QVERIFY(list && field && editor && problem);
        // The built-in list until the user edits it.
        QCOMPARE(list->count(), IgnoreRules::defaultPatterns().size());
        // Showing the built-in list must not write it: the key stays absent until the first edit.
        QVERIFY(!fixture.settings().contains(u"SyncExcludePatterns"_s));

        // The outer spaces are trimmed and the slashes kept, so the pattern arrives as
        // "/Черновики/" in the engine, the list and the settings alike.
        field->setText(u"  /Черновики/  "_s);
        QVERIFY(editor->addPattern());
        QCOMPARE(engine->ignoreRules().patterns().last(), u"/Черновики/"_s);
        QCOMPARE(list->item(list->count() - 1)->text(), u"/Черновики/"_s);
        QCOMPARE(summary->text(), IgnoreRulesEditor::summaryText(IgnoreRules::defaultPatterns().size() + 1));
        QCOMPARE(IgnoreRules::storedPatterns(fixture.settings()).last(), u"/Черновики/"_s);
        // The pattern names the folder, yet a file below it counts as excluded too.
        QVERIFY(engine->isExcluded(u"disk:/Черновики/глава.odt"_s, false));
        QVERIFY(field->text().isEmpty());

        // A pattern that would exclude everything is refused with its reason.
        field->setText(u"/"_s);
        QVERIFY(!editor->addPattern());
        QVERIFY(!problem->isHidden());
        QVERIFY(!problem->text().isEmpty());
        // Still the defaults plus the one added above, so the refused "/" did not reach the
        // engine.
        QCOMPARE(engine->ignoreRules().patterns().size(), IgnoreRules::defaultPatterns().size() + 1);

        // Removing the selection; then the defaults come back.
        list->clearSelection();
        // The selection was cleared first so that exactly these two rows go. With N defaults and
        // one added pattern the list held N + 1 entries, and N + 1 - 2 leaves the N - 1 checked
        // below.
        list->item(0)->setSelected(true);
        list->item(1)->setSelected(true);
        editor->removeSelected();
        QCOMPARE(list->count(), IgnoreRules::defaultPatterns().size() - 1);
        QVERIFY(!engine->ignoreRules().patterns().contains(IgnoreRules::defaultPatterns().first()));
        // Restoring replaces the whole list: the two removed defaults return and the added
        // "/Черновики/" goes, which is why complete lists are compared.
        editor->restoreDefaults();
        QCOMPARE(IgnoreRules::storedPatterns(fixture.settings()), IgnoreRules::defaultPatterns());
        QCOMPARE(list->count(), IgnoreRules::defaultPatterns().size());
        sheet->close();
    }

    // The rows cover the Russian plural forms. 1 takes "шаблон", 3 and 22 take "шаблона", 11 and
    // 18 take "шаблонов"; 11 shows that the last digit alone does not decide, and zero has a
    // wording of its own.
    void exclusionCountAgrees_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << u"Нет шаблонов"_s;
        QTest::newRow("1") << 1 << u"1 шаблон"_s;
        QTest::newRow("3") << 3 << u"3 шаблона"_s;
        QTest::newRow("11") << 11 << u"11 шаблонов"_s;
        QTest::newRow("18") << 18 << u"18 шаблонов"_s;
        QTest::newRow("22") << 22 << u"22 шаблона"_s;
    }

    void exclusionCountAgrees()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(IgnoreRulesEditor::summaryText(count), text);
    }

    // An invalid QVariant stands for a key that is not stored at all, and an empty text for a
    // picker with nothing selected.
    void themeFromStoredValue_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing stored") << QVariant() << u"Как в системе"_s;
        QTest::newRow("light") << QVariant(u"light"_s) << u"Светлая"_s;
        QTest::newRow("dark") << QVariant(u"dark"_s) << u"Тёмная"_s;
        QTest::newRow("unknown value") << QVariant(u"sepia"_s) << QString();
    }

    void themeFromStoredValue()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        StoreFixture fixture;
        // The value is written before the store and the view exist, because the test is about what
        // the picker shows from the start.
        if (stored.isValid())
            fixture.settings().setValue(u"Appearance"_s, stored);
        PreferencesView view(fixture.createStore());
        auto *picker = view.findChild<QComboBox *>(u"themePicker"_s);
        QCOMPARE(picker->currentText(), shown);
        // Checks both directions: "sepia" has to leave the picker at index -1 instead of falling
        // back to another theme, and the remaining rows have to select a real entry.
        QCOMPARE(picker->currentIndex() == -1, shown.isEmpty());
    }

    // A choice must take effect on three levels: the stored value, the forced scheme and the
    // palettes of widgets that already exist, including one outside the preferences window.
    void choosingAThemeRecoloursTheApplication()
    {
        StoreFixture fixture;
        PreferencesView view(fixture.createStore());
        QWidget other; // any other window of the application
        auto *picker = view.findChild<QComboBox *>(u"themePicker"_s);

        pick(picker, u"Тёмная"_s);
        // Lets pending events be handled first, so that the palettes read below are the updated
        // ones.
        QCoreApplication::processEvents();
        QCOMPARE(fixture.settings().value(u"Appearance"_s).toString(), u"dark"_s);
        QCOMPARE(Appearance::currentForcedScheme(), std::optional(Appearance::ColorScheme::Dark));
        // lightnessF() runs from 0 for black to 1 for white, so a window background below 0.5
        // counts as dark.
        QVERIFY(other.palette().color(QPalette::Window).lightnessF() < 0.5);
        QVERIFY(view.palette().color(QPalette::Window).lightnessF() < 0.5);

        // Colours computed from the palette follow as well (the secondary text of the folder).
        auto *folder = view.findChild<ElidedLabel *>(u"folderLabel"_s);
        // Text is light on a dark background, so this value is the higher one; the same label must
        // give a lower value once the light theme is chosen.
        const double darkText = folder->palette().color(QPalette::WindowText).lightnessF();

        pick(picker, u"Светлая"_s);
        QCoreApplication::processEvents();
        QVERIFY(other.palette().color(QPalette::Window).lightnessF() > 0.5);
        QVERIFY(folder->palette().color(QPalette::WindowText).lightnessF() < darkText);

        pick(picker, u"Как в системе"_s);
        QCOMPARE(fixture.settings().value(u"Appearance"_s).toString(), u"system"_s);
        // "system" is stored as a choice like the others, but it means that no scheme is forced,
        // hence the empty optional.
        QCOMPARE(Appearance::currentForcedScheme(), std::nullopt);
    }

    // Overrides may be changed from the engine or from a row's button, and the list has to follow
    // both. The label for an empty list is there at the start and has to come back after the last
    // removal.
    void overridesListedAndRemoved()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createStore();
        SyncEngine *engine = store->syncEngine();
        PreferencesView view(store);
        view.show();
        QVERIFY(view.findChild<QLabel *>(u"noOverridesLabel"_s));

        engine->setMode(SyncMode::everywhere, u"/Фото"_s);
        engine->setMode(SyncMode::cloudOnly, u"/Документы/2024"_s);
        // The rows are sorted by path and not by the time they were set: "/Фото" was set first but
        // comes second.
        QCOMPARE(overridePaths(view), QStringList({u"/Документы/2024"_s, u"/Фото"_s}));
        // Kept as raw bytes, so that a rewrite of the stored policy with different content would
        // show in the comparison after the removal.
        const QByteArray saved = fixture.settings().value(u"SyncPolicyStore"_s).toByteArray();

        // Removing changes the policy in memory only; the stored copy waits for the next save.
        const auto rows = view.findChildren<QWidget *>(u"overrideRow"_s);
        // The row is found by its path and not by its position, so the click cannot hit another
        // override if the order changes.
        QWidget *first = *std::find_if(rows.cbegin(), rows.cend(), [](QWidget *row) {
            return row->property("path").toString() == u"/Документы/2024"_s;
        });
        first->findChild<QToolButton *>(u"removeOverrideButton"_s)->click();
        // The row may disappear only after the event loop has run, so the list is polled. The
        // engine is checked after that.
        QTRY_COMPARE(overridePaths(view), QStringList{u"/Фото"_s});
        QVERIFY(!engine->policy().pathModes.contains(u"/Документы/2024"_s));
        QCOMPARE(fixture.settings().value(u"SyncPolicyStore"_s).toByteArray(), saved);

        engine->removeOverride(u"/Фото"_s);
        QTRY_VERIFY(view.findChild<QLabel *>(u"noOverridesLabel"_s));
        QCOMPARE(overridePaths(view), QStringList());
    }

    // The label shows a folder name for a person instead of the raw path. "/" becomes "Весь Диск",
    // "disk:/Документы" loses its prefix, and "disk:/Документы/2024/" loses the prefix and the
    // closing slash but keeps its parent.
    void overridesAreNamedAsFolders()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createStore();
        PreferencesView view(store);
        store->syncEngine()->setMode(SyncMode::everywhere, u"/"_s);
        store->syncEngine()->setMode(SyncMode::computerOnly, u"disk:/Документы"_s);
        store->syncEngine()->setMode(SyncMode::cloudOnly, u"disk:/Документы/2024/"_s);
        QStringList names;
        // The outer loop fixes the displayed order and the inner one finds the row belonging to
        // each path, so the names come out in the order of the rows.
        for (const QString &path : overridePaths(view)) {
            const auto rows = view.findChildren<QWidget *>(u"overrideRow"_s);
            for (QWidget *row : rows) {
                if (!row->isHidden() && row->property("path").toString() == path)
                    names << row->findChild<QLabel *>(u"overridePath"_s)->text();
            }
        }
        QCOMPARE(names, (QStringList{u"Весь Диск"_s, u"Документы"_s, u"Документы/2024"_s}));
    }

    void generalTabDrivesTheEngine()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createStore();
        SyncEngine *engine = store->syncEngine();
        PreferencesView view(store);
        auto *toggle = view.findChild<QCheckBox *>(u"syncToggle"_s);
        QCOMPARE(toggle->isChecked(), engine->isSyncEnabled());
        toggle->click();
        // Compared with the toggle's new state and not with a fixed value, so the test does not
        // depend on whether sync starts enabled.
        QCOMPARE(engine->isSyncEnabled(), toggle->isChecked());

        auto *mode = view.findChild<QComboBox *>(u"defaultModePicker"_s);
        pick(mode, u"Только на компьютере"_s);
        QCOMPARE(engine->policy().globalMode, SyncMode::computerOnly);
        // The opposite direction: a mode set on the engine has to appear in the open picker
        // without the view being rebuilt.
        engine->setGlobalMode(SyncMode::everywhere);
        QCOMPARE(mode->currentText(), u"Везде"_s);
    }

    // The view is not shown here, so the button at the end is tested with isHidden(); isVisible()
    // would be false in a window that is not on screen, whatever the button's own state.
    void deletionSettingAndConfirmation()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createStore();
        SyncEngine *engine = store->syncEngine();
        PreferencesView view(store);
        auto *propagate = view.findChild<QCheckBox *>(u"propagateDeletesToggle"_s);
        QVERIFY(!propagate->isChecked()); // off by default
        propagate->click();
        QVERIFY(engine->propagateDeletes());
        QCOMPARE(fixture.settings().value(u"SyncPropagateDeletes"_s).toBool(), true);
        // The confirmation shows only while deletions wait.
        QVERIFY(view.findChild<QPushButton *>(u"confirmDeletionsButton"_s)->isHidden());
    }

    // Covers a cancelled panel, an accepted folder, the shortened label and opening the folder.
    // The window is given a modest width so that the long path chosen later cannot fit in its row.
    void folderChooser()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createStore();
        PreferencesView view(store);
        view.resize(520, 420);
        view.show();
        auto *folder = view.findChild<ElidedLabel *>(u"folderLabel"_s);
        auto *change = view.findChild<QPushButton *>(u"changeFolderButton"_s);
        const QString before = store->syncEngine()->syncFolderPath();
        QCOMPARE(folder->fullText(), before);

        // No answer has been set on the desktop yet, so the panel returns without a folder. Its
        // counter proves that it was really asked, which an unchanged path alone would not.
        change->click(); // cancelled
        QTRY_COMPARE(fixture.desktop().folderPanels, 1);
        QCOMPARE(store->syncEngine()->syncFolderPath(), before);

        const QString chosen = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                   .filePath(u"очень-длинное-имя-папки/ещё-одна-вложенная-папка/и-ещё/Последняя папка"_s);
        fixture.desktop().folder = chosen;
        change->click();
        // The engine holds the path in its cleaned form, so the expected value goes through
        // cleanPath() as well.
        QTRY_COMPARE(store->syncEngine()->syncFolderPath(), QDir::cleanPath(chosen));
        QCOMPARE(folder->fullText(), QDir::cleanPath(chosen));
        // Too long for the row: shortened in the middle, beginning and last component kept.
        const QString shown = folder->text();
        QVERIFY2(shown.contains(u'…'), qPrintable(shown));
        QVERIFY(shown.endsWith(u"Последняя папка"_s));
        // The first four characters are enough to show that the beginning survived, for example
        // "/tmp" when that is the temporary folder.
        QVERIFY(shown.startsWith(chosen.left(4)));

        view.findChild<QPushButton *>(u"revealFolderButton"_s)->click();
        QCOMPARE(fixture.desktop().openedPaths, QStringList{store->syncEngine()->syncFolderPath()});
    }

    // The second column is a fragment that the message must contain, not the whole sentence. The
    // home folder is asked for at run time because it differs between machines.
    void folderChooserRefuses_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("problem");
        QTest::newRow("root") << u"/"_s << u"Корень"_s;
        QTest::newRow("home") << QDir::homePath() << u"Домашнюю папку"_s;
        QTest::newRow("system") << u"/etc"_s << u"«/etc»"_s;
        QTest::newRow("relative") << u"Nimbrel"_s << u"полным путём"_s;
    }

    // A refused folder has to leave the engine and the stored path as they were and say why; the
    // next valid choice has to remove that message.
    void folderChooserRefuses()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, problem);
        StoreFixture fixture;
        AppStore *store = fixture.createStore();
        PreferencesView view(store);
        view.show();
        auto *change = view.findChild<QPushButton *>(u"changeFolderButton"_s);
        auto *reason = view.findChild<QLabel *>(u"folderProblemLabel"_s);
        QVERIFY(reason->isHidden());
        const QString before = store->syncEngine()->syncFolderPath();
        fixture.desktop().folder = chosen;
        change->click();
        QTRY_VERIFY(!reason->isHidden());
        QVERIFY2(reason->text().contains(problem), qPrintable(reason->text()));
        QCOMPARE(store->syncEngine()->syncFolderPath(), before);
        QCOMPARE(fixture.settings().value(u"SyncFolderPath"_s).toString(), before);

        // A good choice afterwards clears the reason.
        fixture.desktop().folder = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                       .filePath(u"новая-папка"_s);
        change->click();
        QTRY_VERIFY(reason->isHidden());
        QCOMPARE(store->syncEngine()->syncFolderPath(), *fixture.desktop().folder);
    }

    // Files already in the chosen folder lead to a question, and the sync folder changes only
    // after it is confirmed. Rejecting keeps the old folder, and choosing the same folder again
    // asks again.
    void folderWithFilesAsksFirst()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createStore();
        PreferencesView view(store);
        view.show();
        // The X characters are replaced by random ones, and the folder is deleted when dir goes
        // out of scope. It lies below the home folder, which is accepted although the home folder
        // itself is refused.
        QTemporaryDir dir(QDir::homePath() + u"/chosen-XXXXXX"_s);
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(u"отчёт.txt"_s));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("mine") == 4);
        // Closing flushes the four bytes, so the file has its content on disk before the folder is
        // examined.
        file.close();
        const QString before = store->syncEngine()->syncFolderPath();
        fixture.desktop().folder = dir.path();
        auto *change = view.findChild<QPushButton *>(u"changeFolderButton"_s);

        change->click();
        QTRY_VERIFY(view.folderQuestion());
        QVERIFY(view.folderQuestion()->text().contains(dir.path()));
        QCOMPARE(store->syncEngine()->syncFolderPath(), before); // nothing until answered
        view.folderQuestion()->reject();
        QTRY_VERIFY(!view.folderQuestion());
        QCOMPARE(store->syncEngine()->syncFolderPath(), before);

        change->click();
        QTRY_VERIFY(view.folderQuestion());
        view.folderQuestion()->findChild<QPushButton *>(u"confirmButton"_s)->click();
        QTRY_COMPARE(store->syncEngine()->syncFolderPath(), dir.path());
        // The file object is closed, so size() asks the file system, and 4 means that "mine" was
        // neither emptied nor replaced by a file of another length.
        QCOMPARE(file.size(), 4); // its files stay as they are
        QTRY_VERIFY(!view.folderQuestion());

        // An empty folder is taken without a question.
        QTemporaryDir empty(QDir::homePath() + u"/empty-XXXXXX"_s);
        fixture.desktop().folder = empty.path();
        change->click();
        QTRY_COMPARE(store->syncEngine()->syncFolderPath(), empty.path());
        QVERIFY(!view.folderQuestion());
    }

    void accountTab()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createSignedIn();
        PreferencesView view(store);
        auto *pages = view.findChild<QStackedWidget *>(u"accountPages"_s);
        QCOMPARE(pages->currentWidget()->objectName(), u"signedInPage"_s);
        // Which account, in plain words: its name, no application identifier.
        auto *name = view.findChild<QLabel *>(u"accountNameLabel"_s);
        QCOMPARE(name->text(), u"Nimbrel Dev"_s);
        view.show();
        // isVisible() needs the account page to be the current tab. The stack's parent is that
        // page, and setCurrentWidget() accepts only a page of the tab widget.
        view.findChild<QTabWidget *>()->setCurrentWidget(pages->parentWidget());
        QTRY_VERIFY(name->isVisible());
        const auto labels = pages->currentWidget()->findChildren<QLabel *>();
        QVERIFY(std::none_of(labels.cbegin(), labels.cend(), [&](QLabel *l) {
            return l->text().contains(store->config().oauthClientID) || l->text().contains(u"Client ID"_s);
        }));
        // Without a name from the service the row is not shown (nothing made up).
        DevServer::Fault nameless;
        // The fault answers with status 200 and a valid body that has no user entry, so this is a
        // successful reply without a name and not a failed request.
        nameless.status = 200;
        nameless.body = R"({"total_space":1000,"used_space":10})";
        fixture.server().addFault(u"GET /v1/disk/"_s, nameless);
        QCoro::waitFor(store->loadDiskInfo());
        // Shows that the nameless reply was really loaded; without this the hidden name below
        // could have another cause.
        QCOMPARE(store->diskInfo()->totalSpace, std::optional<qint64>(1000));
        QVERIFY(!name->isVisible());

        // Signing out asks first; only "Выйти" signs out.
        view.findChild<QPushButton *>(u"logoutButton"_s)->click();
        // Found directly after the click, so the question too is opened without blocking.
        // Cancelling must leave the account signed in.
        auto *question = view.findChild<QMessageBox *>(u"signOutQuestion"_s);
        QVERIFY(question);
        QCOMPARE(question->text(), u"Выйти из аккаунта?"_s);
        question->findChild<QPushButton *>(u"cancelButton"_s)->click();
        QVERIFY(store->isSignedIn());
        view.findChild<QPushButton *>(u"logoutButton"_s)->click();
        view.findChild<QMessageBox *>(u"signOutQuestion"_s)->findChild<QPushButton *>(u"signOutButton"_s)->click();
        QVERIFY(!store->isSignedIn());
        QCOMPARE(pages->currentWidget()->objectName(), u"signedOutPage"_s);

        // "Добавить аккаунт" opens the page and asks the main window for the sign-in sheet.
        store->setShowLoginSheet(false);
        view.findChild<QPushButton *>(u"addAccountButton"_s)->click();
        QCOMPARE(fixture.desktop().openedUrls, QList<QUrl>{OAuthManager::authorizeURL(store->config())});
        QVERIFY(store->showLoginSheet());
        QCOMPARE(pages->currentWidget()->objectName(), u"signedOutPage"_s);
    }
};

// Generates main() with an application object and runs the test class. Q_OBJECT is used inside a
// .cpp, so the generated .moc has to be included after the class.
QTEST_MAIN(TestPreferencesView)
#include "tst_preferencesview.moc"
