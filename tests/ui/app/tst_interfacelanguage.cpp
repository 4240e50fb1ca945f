// Under an English locale the windows speak English; under the C locale, and after switching
// back, the Russian source texts are shown.

#include "../main/uifixture.h"
#include "../screenshotfolder.h"
#include "app/mainwindow.h"
#include "auth/loginview.h"
#include "app/rootview.h"
#include "main/browsertexts.h"
#include "main/filebrowser.h"
#include "main/filetablemodel.h"
#include "main/mainsplitview.h"
#include "main/sectiontexts.h"
#include "menubar/menubarview.h"
#include "platform/syncnotifications.h"
#include "sheets/ignoreruleseditor.h"
#include "sheets/preferencesview.h"
#include "store/cloudpaths.h"
#include "sync/syncdecision.h"
#include "sync/syncengine.h"
#include "sync/syncfolderwatcher.h"
#include "sync/syncitemstate.h"
#include "sync/syncpreview.h"
#include "util/bytecountformatter.h"
#include "util/interfacelanguage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTabWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using InterfaceLanguage::Language;

namespace {

// findChildren() searches the whole tree below the widget, so labels in nested containers count
// too, and so do hidden ones. The list also serves as the failure message, joined with " | ".
QStringList labelTexts(const QWidget *widget)
{
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

// Asking for the base class QAbstractButton catches push buttons, tool buttons and check boxes
// alike, so a check does not depend on which kind of button carries the text.
QStringList buttonTexts(const QWidget *widget)
{
    QStringList texts;
    for (const QAbstractButton *button : widget->findChildren<QAbstractButton *>())
        texts.append(button->text());
    return texts;
}

// Only menus below the menu bar are read, submenus included; a context menu owned by another
// widget would not be found. Separators are actions too and add empty strings, which do no harm to
// contains().
QStringList menuTexts(const QMainWindow &window)
{
    QStringList texts;
    for (const QMenu *menu : window.menuBar()->findChildren<QMenu *>()) {
        for (const QAction *action : menu->actions())
            texts.append(action->text());
    }
    return texts;
}

} // namespace

// The installed language belongs to the process, not to a test, and Qt Test runs the slots in the
// order they are declared. The first test installs English, the next two rely on it and check it
// on entry, and the last one switches to Russian. Moving the last test up, or running a middle one
// by itself, fails at that entry check.
class TestInterfaceLanguage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void englishLocaleGivesEnglishWindows();
    void preferencesInEnglishStoreTheLanguage();
    void mainWindowAndPanelInEnglish();
    void russianAgainWithoutTheCatalogue();

private:
    // Opened once in initTestCase(), before the first test saves a picture into it.
    ScreenshotFolder m_screenshots;
};

void TestInterfaceLanguage::initTestCase()
{
    m_screenshots.open();
}

void TestInterfaceLanguage::englishLocaleGivesEnglishWindows()
{
    // By the POSIX and gettext rules these three variables outrank LANG. They are removed so that
    // LANG alone decides, whatever the shell that starts the test has set.
    qunsetenv("LANGUAGE");
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", "en_US.UTF-8");
    // A file of its own in the temporary folder keeps the test away from the user's settings.
    // Writing "auto" also overwrites whatever an earlier run left in the same file, so the
    // environment decides.
    QSettings settings(u"%1/language.ini"_s.arg(QDir::tempPath()), QSettings::IniFormat);
    settings.setValue(QLatin1StringView(InterfaceLanguage::SettingKey), u"auto"_s);
    // Comes before the first window is built, so that the widgets below take their texts with
    // English already in force.
    QCOMPARE(InterfaceLanguage::install(&settings), Language::english);
    QCOMPARE(InterfaceLanguage::current(), Language::english);

    UiFixture f(false);
    LoginView login(f.store.get());
    login.show();
    QCOMPARE(login.signInButton()->text(), u"Sign in with the browser"_s);
    QVERIFY2(labelTexts(&login).contains(u"Sign in to sync your files"_s), qPrintable(labelTexts(&login).join(u" | "_s)));
    QVERIFY(m_screenshots.save(&login, u"login-english"_s));

    MainWindow window(f.store.get(), f.settings.get());
    const QStringList menu = menuTexts(window);
    QVERIFY2(menu.contains(u"Preferences…"_s) && menu.contains(u"Quit Nimbrel"_s), qPrintable(menu.join(u" | "_s)));
    QCOMPARE(SectionTexts::sidebarRow(SidebarItem::trash).text, u"Trash"_s);
    // The query goes in untouched, Cyrillic included; only the words and the quotation marks
    // around it follow the language. The Russian test expects «план» for the same call.
    QCOMPARE(SectionTexts::noMatches(u"план"_s).text, u"Nothing found for “план”"_s);
    // The units are decimal: 1,500,000 / 1,000,000 = 1.5. Dividing by 1024 * 1024 would give about
    // 1.4. The decimal sign follows the language as well, and Russian has a comma.
    QCOMPARE(ByteCountFormatter::format(1'500'000), u"1.5 MB"_s);
    QCOMPARE(BrowserTexts::objectCount(1), u"1 item"_s);
    // 21 is chosen because the two languages disagree on it: English uses the plural, Russian the
    // same form as for 1.
    QCOMPARE(BrowserTexts::objectCount(21), u"21 items"_s);
}

void TestInterfaceLanguage::preferencesInEnglishStoreTheLanguage()
{
    QCOMPARE(InterfaceLanguage::current(), Language::english);
    UiFixture f(false);
    PreferencesView view(f.store.get());
    view.resize(640, 520);
    view.show();
    QStringList tabs;
    for (int i = 0; i < view.tabs()->count(); ++i)
        tabs.append(view.tabs()->tabText(i));
    // Comparing whole lists fixes the order and the number of the tabs, not only their names.
    QCOMPARE(tabs, (QStringList{u"General"_s, u"Sync"_s, u"Account"_s, u"Network"_s, u"About"_s}));
    QVERIFY(m_screenshots.save(&view, u"preferences-english"_s));
    {
        QDialog *exclusions = IgnoreRulesEditor::openSheet(f.store->syncEngine(), &view);
        QCOMPARE(exclusions->windowTitle(), u"Exclusions"_s);
        QVERIFY2(buttonTexts(exclusions).contains(u"Restore the Default List"_s),
                 qPrintable(buttonTexts(exclusions).join(u" | "_s)));
        QVERIFY(m_screenshots.save(exclusions, u"exclusions-english"_s));
        exclusions->close();
    }

    auto *picker = view.findChild<QComboBox *>(u"languagePicker"_s);
    QVERIFY(picker);
    // The item data is the language-independent value that gets stored; the item text is its
    // translation. With nothing chosen yet the picker stands on "auto".
    QCOMPARE(picker->currentData().toString(), u"auto"_s);
    QCOMPARE(picker->currentText(), u"As in the System"_s);
    // The Down key moves a closed combo box to its next item without opening the list, so this
    // relies on "ru" coming right after "auto". The setting is read straight afterwards, so the
    // picker has to store the choice at once, with no separate confirmation. The running interface
    // stays English, as the next test checks on entry.
    QTest::keyClick(picker, Qt::Key_Down);
    QCOMPARE(f.settings->value(QLatin1StringView(InterfaceLanguage::SettingKey)).toString(), u"ru"_s);
    // The stored choice wins over the English locale at the next start.
    QCOMPARE(InterfaceLanguage::choose(f.settings->value(QLatin1StringView(InterfaceLanguage::SettingKey)).toString(),
                                       InterfaceLanguage::environmentLanguages()),
             Language::russian);
}

void TestInterfaceLanguage::mainWindowAndPanelInEnglish()
{
    QCOMPARE(InterfaceLanguage::current(), Language::english);
    UiFixture f;
    f.server->populateDemo();
    // Set before the window exists, so the folder is already excluded when its row first appears;
    // the Sync column is read below without a further wait.
    f.store->syncEngine()->setIgnorePatterns({u"Проекты/"_s});
    MainWindow window(f.store.get(), f.settings.get());
    window.setWindowTitle(u"Nimbrel"_s);
    window.resize(980, 620);
    window.show();
    FileBrowser *browser = window.rootView()->splitView()->browser();
    // Rows can appear while the store is still loading. Both waits are needed because the checks
    // after them read the table and the labels once, without retrying.
    QTRY_VERIFY_WITH_TIMEOUT(browser->model()->rowCount() > 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.store->isLoading(), 10000);
    QStringList headers;
    for (int column = 0; column < browser->model()->columnCount(); ++column)
        headers.append(browser->model()->headerData(column, Qt::Horizontal).toString());
    QVERIFY2(headers.contains(u"Name"_s) && headers.contains(u"Sync"_s), qPrintable(headers.join(u" | "_s)));
    QVERIFY2(labelTexts(&window).contains(u"Disk Space"_s), qPrintable(labelTexts(&window).join(u" | "_s)));
    const int excluded = browser->model()->rowOf(u"disk:/Проекты"_s);
    // Guards the index() call below: without a row for this path the test stops here and not with
    // a misleading empty text.
    QVERIFY(excluded >= 0);
    QCOMPARE(browser->model()->index(excluded, FileTableModel::SyncColumn).data().toString(), u"Excluded"_s);
    QVERIFY(m_screenshots.save(&window, u"main-english"_s));

    MenuBarView panel(f.store.get());
    panel.show();
    panel.adjustSize();
    QVERIFY2(buttonTexts(&panel).contains(u"Sync Now"_s), qPrintable(buttonTexts(&panel).join(u" | "_s)));
    QVERIFY(m_screenshots.save(&panel, u"panel-english"_s));

    // Counted and composed texts of the sheets, notifications and states.
    QCOMPARE(IgnoreRulesEditor::summaryText(1), u"1 pattern"_s);
    QCOMPARE(IgnoreRulesEditor::summaryText(16), u"16 patterns"_s);
    // The first argument is the direction: false gives the uploaded wording, true the downloaded
    // one, as in the Russian test.
    QCOMPARE(SyncNotifications::doneSummary(false, 21), u"Uploaded 21 files"_s);
    // Three names are spelled out and the rest are counted: five names leave 5 - 3 = 2.
    QCOMPARE(SyncNotifications::listText({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}), u"a, b, c and 2 more"_s);
    QCOMPARE(syncItemStateText(SyncItemState::excluded), u"Excluded"_s);
    // The addition goes before the extension, so the copy keeps its file type.
    QCOMPARE(CloudPaths::copyName(u"report.pdf"_s), u"report copy.pdf"_s);
    QCOMPARE(CloudPaths::nameProblem(u"a/b"_s), u"The name cannot contain “/”"_s);
    QCOMPARE(fileCountText(1), u"1 file"_s);
    QCOMPARE(fileCountText(3), u"3 files"_s);
    QCOMPARE(SyncFolderWatcher::statusText(true, 2), u"Watching for changes: limited (2 folders not watched)"_s);
    QCOMPARE(keepReasonText(SyncPreview::KeepReason::excluded), u"excluded"_s);
    const QDateTime when(QDate(2027, 1, 3), QTime(10, 0));
    // The time 10:00 is written as 10-00-00, which keeps colons out of the file name, and the mark
    // stands before the extension.
    QCOMPARE(conflictName(u"a.txt"_s, when), u"a (conflict 2027-01-03 10-00-00).txt"_s);
}

void TestInterfaceLanguage::russianAgainWithoutTheCatalogue()
{
    // Names the language directly, so neither the stored setting nor LANG, which still says en_US
    // here, has a say.
    QVERIFY(InterfaceLanguage::installLanguage(Language::russian));
    UiFixture f(false);
    LoginView login(f.store.get());
    QCOMPARE(login.signInButton()->text(), u"Войти через браузер"_s);
    QCOMPARE(SectionTexts::sidebarRow(SidebarItem::trash).text, u"Корзина"_s);
    QCOMPARE(SectionTexts::noMatches(u"план"_s).text, u"Ничего не найдено по запросу «план»"_s);
    QCOMPARE(ByteCountFormatter::format(1'500'000), u"1,5 МБ"_s);
    // Russian has three plural forms, chosen by the last digits: 21 goes with 1 (объект), 22 with
    // 2 to 4 (шаблона), 16 with the many form (шаблонов).
    QCOMPARE(BrowserTexts::objectCount(21), u"21 объект"_s);
    QCOMPARE(IgnoreRulesEditor::summaryText(16), u"16 шаблонов"_s);
    QCOMPARE(IgnoreRulesEditor::summaryText(22), u"22 шаблона"_s);
    QCOMPARE(SyncNotifications::doneSummary(true, 21), u"Скачан 21 файл"_s);
    // 12 ends in 2 but takes the many form, since 11 to 14 are exceptions to the last-digit rule.
    QCOMPARE(SyncNotifications::doneSummary(false, 12), u"Загружено 12 файлов"_s);
    QCOMPARE(SyncNotifications::listText({u"a"_s, u"b"_s, u"c"_s, u"d"_s}), u"a, b, c и ещё 1"_s);
    QCOMPARE(syncItemStateText(SyncItemState::excluded), u"исключён"_s);
    QCOMPARE(CloudPaths::copyName(u"report.pdf"_s), u"report — копия.pdf"_s);
    QCOMPARE(SyncFolderWatcher::statusText(true, 5), u"Отслеживание изменений: ограничено (5 папок без наблюдения)"_s);
    QCOMPARE(fileCountText(22), u"22 файла"_s);
}

// The class with Q_OBJECT lives in this .cpp, so the generated moc file has to be included after
// it; without that the program does not link.
QTEST_MAIN(TestInterfaceLanguage)
#include "tst_interfacelanguage.moc"
