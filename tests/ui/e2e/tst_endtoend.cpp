/*
 * Walks through one long session with the whole program: sign-in, a new folder, an upload, a
 * password-protected link, a sync mode, a run from the tray panel, then the trash and back. Each
 * step needs what the earlier ones left, so their order matters and a failure ends the walk. Most
 * results are checked twice, in the window and on the test server's disk or in the sync folder.
 * Actions finish through the event loop, so the checks poll with QTRY_ macros and do not expect
 * results at once.
 */
#include "storefixture.h"

#include "devserver.h"

#include "app/appdelegate.h"
#include "app/mainwindow.h"
#include "app/rootview.h"
#include "auth/loginview.h"
#include "main/filebrowser.h"
#include "main/filetablemodel.h"
#include "main/filetableview.h"
#include "main/mainsplitview.h"
#include "main/maintoolbar.h"
#include "main/pathbar.h"
#include "main/sidebarview.h"
#include "main/textalert.h"
#include "menubar/menubarbutton.h"
#include "menubar/menubarpanel.h"
#include "menubar/menubarview.h"
#include "menubar/traycontroller.h"
#include "sheets/sharesheetview.h"
#include "sheets/syncsetupdialog.h"

#include "sync/syncengine.h"
#include "sync/syncmode.h"
#include "../sheets/modepreviewprobe.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// In milliseconds, for waits on requests, transfers and sync runs. The QTRY_ macros without a
// timeout give up after five seconds.
constexpr int kTimeout = 15000;

// Searches the menu depth first for an entry with exactly this text. An entry that opens a submenu
// is itself compared before its contents are searched. Gives null when nothing matches.
QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction *inner = entry(action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

} // namespace

// Drives the program as a person would, against the stand-in server: the main window with its
// sheets, toolbar and context menus, and the tray panel.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private:
    StoreFixture *m_fixture = nullptr;
    // Set once the main window exists. The helpers below use it unchecked, so they must not be
    // called earlier.
    MainSplitView *m_split = nullptr;

    FileBrowser *browser() const { return m_split->browser(); }

    int rowOf(const QString &path)
    {
        return browser()->model()->rowOf(path);
    }

    // The row must be in the table already, so callers first wait until rowOf() is no longer
    // negative. visualRect() gives viewport coordinates, which is why the events go to the
    // viewport and not to the table.
    void doubleClickRow(int row)
    {
        FileTableView *table = browser()->table();
        const QPoint at = table->visualRect(browser()->model()->index(row, 0)).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    }

    // Chooses the context-menu entry text of the row showing path.
    bool choose(const QString &path, const QString &text)
    {
        // A missing row, menu or entry gives false, so the QVERIFY at the call fails there and not
        // at some later step.
        const int row = rowOf(path);
        if (row < 0)
            return false;
        // The menu is not shown; its action is triggered directly. The pointer owns the menu and
        // deletes it on return, after trigger() has come back.
        std::unique_ptr<QMenu> menu(browser()->contextMenuForRow(row, m_split));
        QAction *action = menu ? entry(menu.get(), text) : nullptr;
        if (!action)
            return false;
        action->trigger();
        return true;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void aPersonUsesTheProgram()
    {
        // Declared before the delegate and the tray, so it is destroyed after them. Sync starts
        // enabled, which the run from the panel and the later single click on the sync switch both
        // rely on.
        StoreFixture fixture(StoreFixture::Options{.syncEnabled = true});
        m_fixture = &fixture;
        AppStore *store = fixture.createStore();
        AppDelegate delegate(&fixture.settings());
        delegate.setStore(store);
        TrayController tray(store);
        connect(&tray, &TrayController::showMainWindowRequested, &delegate, &AppDelegate::showMainWindow);

        delegate.applicationDidFinishLaunching();
        QTRY_VERIFY(delegate.mainWindow() && delegate.mainWindow()->isVisible());
        m_split = delegate.mainWindow()->rootView()->splitView();

        // Sign in through the sheet with the stand-in's token.
        QTRY_VERIFY(m_split->loginView() && m_split->loginSheet()->isVisible());
        LoginView *login = m_split->loginView();
        // With nothing typed the button is off; the token typed next has to turn it on.
        QVERIFY(!login->continueButton()->isEnabled());
        QTest::keyClicks(login->tokenField(), fixture.serverToken());
        QVERIFY(login->continueButton()->isEnabled());
        QTest::mouseClick(login->continueButton(), Qt::LeftButton);
        QTRY_VERIFY(store->isSignedIn());
        QTRY_VERIFY(!m_split->loginSheet());
        // The first sign-in's sync step: skipped, the default stays.
        QTRY_VERIFY(SyncSetupDialog::presented() && SyncSetupDialog::presented()->isVisible());
        SyncSetupDialog::presented()->skipButton()->click();
        QTRY_VERIFY(!SyncSetupDialog::presented());
        QTRY_VERIFY_WITH_TIMEOUT(store->diskInfo().has_value(), kTimeout);

        // Create a folder from the toolbar.
        const QString folder = u"disk:/Reports 2024"_s;
        m_split->toolBar()->newFolderAction()->trigger();
        QTRY_VERIFY(m_split->openAlert());
        QTest::keyClicks(m_split->openAlert()->field(), u"Reports 2024"_s);
        m_split->openAlert()->acceptButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(folder) >= 0, kTimeout);
        // The row alone could come from the program's own state; this shows that the server made
        // the folder.
        QVERIFY(fixture.existsOnDisk(u"Reports 2024"_s));

        // Open it and upload a file into it.
        doubleClickRow(rowOf(folder));
        QTRY_VERIFY(store->currentPath().endsWith(u"/Reports 2024"_s));
        const QString file = folder + u"/notes.txt"_s;
        // The upload action takes its files from here and opens no file chooser, so the list must
        // be filled before the action is triggered.
        fixture.desktop().filesToUpload = {fixture.makeLocalFile(u"notes.txt"_s, "written by a person")};
        m_split->toolBar()->uploadAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(file) >= 0, kTimeout);
        QVERIFY(fixture.existsOnDisk(u"Reports 2024/notes.txt"_s));

        // Publish it with a password.
        QVERIFY(choose(file, u"Настроить общий доступ"_s));
        QTRY_VERIFY(m_split->shareSheet() && m_split->shareSheet()->isVisible());
        ShareSheetView *sheet = m_split->shareSheet();
        QTest::keyClicks(sheet->findChild<QLineEdit *>(u"passwordField"_s), u"pw-e2e"_s);
        QTest::mouseClick(sheet->findChild<QPushButton *>(u"shareButton"_s), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->findChild<QWidget *>(u"linkRow"_s)->isVisible(), kTimeout);
        // Looks at what reached the server, since the sheet could show a link without having sent
        // the password.
        QVERIFY(fixture.server().publicSettingsFor(file).contains("pw-e2e"));
        // The link lands on the clipboard with no copy button pressed.
        QTRY_COMPARE(fixture.desktop().clipboard, sheet->findChild<QLineEdit *>(u"linkField"_s)->text());
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!store->showShareSheet());

        // Back at the top, keep the folder everywhere.
        QTest::mouseClick(m_split->pathBar()->backButton(), Qt::LeftButton);
        // The folder's row is back only when the top level has been listed again, and choose()
        // needs that row.
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(folder) >= 0, kTimeout);
        QVERIFY(choose(folder, u"Везде"_s));
        // The sheet first says what the change brings down, then the person confirms.
        QString figures;
        QVERIFY(answerModePreview(true, true, &figures));
        QVERIFY2(figures.startsWith(u"Будет скачано: "_s), qPrintable(figures));
        QTRY_COMPARE(store->syncEngine()->mode(folder), SyncMode::everywhere);

        // Run a sync from the tray panel and find the file in the sync folder.
        tray.showPanel();
        QTRY_VERIFY(tray.panel()->isVisible());
        MenuBarView *panel = tray.panelView();
        const auto rows = panel->findChildren<MenuBarButton *>();
        // The panel's rows are told apart by title. The end check below has to come before the
        // iterator is dereferenced.
        auto syncRow = std::find_if(rows.cbegin(), rows.cend(),
                                    [](MenuBarButton *b) { return b->title() == u"Синхронизировать сейчас"_s; });
        QVERIFY(syncRow != rows.cend());
        // The folder's own mode is enough, under the whole disk's "Только в облаке".
        QCOMPARE(store->syncEngine()->policy().wholeDiskMode(), SyncMode::cloudOnly);
        // The mode change may have started a run of its own. Waiting for an idle engine keeps the
        // click from falling into it.
        QTRY_VERIFY_WITH_TIMEOUT(!store->syncEngine()->isRunning(), kTimeout);
        QTest::mouseClick(*syncRow, Qt::LeftButton);
        // The sync folder mirrors the disk's tree, so "disk:/Reports 2024/notes.txt" is expected
        // at "Reports 2024/notes.txt" below it.
        const QString local = store->syncEngine()->syncFolderPath() + u"/Reports 2024/notes.txt"_s;
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(local), kTimeout);
        QFile downloaded(local);
        QVERIFY(downloaded.open(QIODevice::ReadOnly));
        QCOMPARE(downloaded.readAll(), QByteArray("written by a person"));
        // The file can be in place before its run has ended, and sync is switched off only after
        // that.
        QTRY_VERIFY_WITH_TIMEOUT(!store->syncEngine()->isRunning(), kTimeout);
        // Sync off from the panel, so no run puts the local copy back while it is in the trash.
        panel->findChild<QCheckBox *>(u"syncToggle"_s)->click();
        QVERIFY(!store->syncEngine()->isSyncEnabled());
        tray.panel()->hide();

        // Move the file to the trash and restore it.
        doubleClickRow(rowOf(folder));
        // The listing of the opened folder arrives later than the double click.
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(file) >= 0, kTimeout);
        QVERIFY(choose(file, u"Переместить в Корзину"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.existsOnDisk(u"Reports 2024/notes.txt"_s), kTimeout);
        QTRY_VERIFY(rowOf(file) < 0);

        QListWidget *sections = m_split->sidebar()->list();
        // The section is found by its visible name, and the next line makes sure that the name is
        // not ambiguous.
        const auto trash = sections->findItems(u"Корзина"_s, Qt::MatchExactly);
        QCOMPARE(trash.size(), 1);
        QTest::mouseClick(sections->viewport(), Qt::LeftButton, {}, sections->visualItemRect(trash.first()).center());
        QTRY_COMPARE(store->sidebarSelection(), SidebarItem::trash);
        // Only one file was deleted in this session, so a single row means that the trash has
        // loaded and row 0 is that file.
        QTRY_VERIFY_WITH_TIMEOUT(browser()->model()->rowCount() == 1, kTimeout);
        // The path is read from the row, not assumed to be the one the file had before.
        const QString trashed = browser()->model()->resourceAt(0)->path;
        QVERIFY(choose(trashed, u"Восстановить"_s));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.existsOnDisk(u"Reports 2024/notes.txt"_s), kTimeout);
        // A restored file also has to leave the trash listing.
        QTRY_VERIFY(browser()->model()->rowCount() == 0);
        m_fixture = nullptr;
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
