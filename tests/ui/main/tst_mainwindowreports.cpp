// What the main window reports while people work: failures in the status bar (and the tray
// panel), the question before the trash is emptied, the loading state of a folder being opened,
// and the columns each section shows.

#include "asynctest.h"
#include "main/filebrowser.h"
#include "main/filetablemodel.h"
#include "main/filetableview.h"
#include "main/mainsplitview.h"
#include "main/maintoolbar.h"
#include "app/palettecolors.h"
#include "main/pathbar.h"
#include "menubar/menubarview.h"
#include "uifixture.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

using namespace Qt::StringLiterals;

// Qt Test calls init() and cleanup() around every test function and data row, so no server state,
// settings or store carries over. A test puts files on the served disk first, opens the window
// with showView(), and adds a server fault only just before the request that is meant to fail or
// stall.
class TestMainWindowReports : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { m_f = std::make_unique<UiFixture>(); }
    void cleanup()
    {
        // The view was built on a raw pointer to the fixture's store, so it goes before the
        // fixture. Qt Test runs cleanup() after a failed test too, so the order holds there as
        // well.
        m_view.reset();
        m_f.reset();
    }

    void errorShownUntilTheNextReport();
    void panelShowsTheError();
    void emptyTrashAsksFirst_data();
    void emptyTrashAsksFirst();
    void openingAFolderShowsLoadingNotTheOldRows();
    void failedFolderLeavesNoOldRows();
    void failedSharedLinkIsShownAndRemovable();
    void syncColumnPerSection_data();
    void syncColumnPerSection();

private:
    // Call it once the files are in place and after any replacement of the fixture's store,
    // because the view is bound to the store held at that moment.
    void showView();

    std::unique_ptr<UiFixture> m_f;
    // Declared after m_f so that default member destruction also takes the view down before the
    // store.
    std::unique_ptr<MainSplitView> m_view;
};

void TestMainWindowReports::showView()
{
    m_view = std::make_unique<MainSplitView>(m_f->store.get());
    m_view->resize(980, 620);
    m_view->show();
    // A failed check here returns from showView() only; the calling test carries on with its next
    // line.
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    // This waits for the loading flag alone, so tests that depend on rows still wait for the
    // expected count themselves.
    QTRY_VERIFY(!m_f->store->isLoading());
}

void TestMainWindowReports::errorShownUntilTheNextReport()
{
    m_f->putFile(u"план.txt"_s);
    m_f->putFolder(u"Проекты"_s);
    showView();
    AppStore *store = m_f->store.get();
    QTRY_COMPARE(store->items().size(), 2);
    QVERIFY(!m_view->statusBar()->isVisible());

    // A folder that already exists: the service answers 409.
    runTask(store->createFolder(u"Проекты"_s));
    // Checked without polling: runTask() must not return before the operation has finished and its
    // error has been reported.
    QVERIFY(store->errorMessage().has_value());
    QVERIFY(m_view->statusBar()->isVisible());
    QVERIFY(m_view->statusShowsError());
    QCOMPARE(m_view->statusText()->text(), *store->errorMessage());
    // The expected red is derived from the view's own palette, so the check holds in light and
    // dark themes alike.
    QCOMPARE(m_view->statusText()->palette().color(QPalette::WindowText),
             PaletteColors::red(m_view->palette()));

    // The next action's outcome replaces it, in the plain style, even while the store still
    // holds the error (a favourite touches no listing).
    const DiskResource file = store->items().constLast();
    // The last of the two items is the file план.txt, as the message checked below confirms; the
    // folder Проекты is listed before it.
    store->toggleFavorite(file);
    // The old error is still set here, which proves that the status bar follows the latest report
    // and not merely the presence of an error.
    QVERIFY(store->errorMessage().has_value());
    QVERIFY(!m_view->statusShowsError());
    QCOMPARE(m_view->statusText()->text(), u"Добавлено в избранное: план.txt"_s);
    QVERIFY(m_view->statusText()->palette().color(QPalette::WindowText)
            != PaletteColors::red(m_view->palette()));

    // A second failure is shown again; a listing that clears the error brings the status back.
    m_f->server->addFault(u"PUT /v1/disk/resources"_s, DevServer::Fault{.status = 507});
    // The name is new, so this failure comes from the 507 fault and not from a 409 for an existing
    // folder.
    runTask(store->createFolder(u"Отчёты"_s));
    QVERIFY(m_view->statusShowsError());
    runTask(store->loadDirectory(store->currentPath()));
    QVERIFY(!m_view->statusShowsError());
    QCOMPARE(m_view->statusText()->text(), u"Добавлено в избранное: план.txt"_s);
}

void TestMainWindowReports::panelShowsTheError()
{
    AppStore *store = m_f->store.get();
    MenuBarView panel(store);
    panel.show();
    QTRY_VERIFY(!store->isLoading());
    auto *error = panel.findChild<QLabel *>(u"errorLabel"_s);
    QVERIFY(error);
    QVERIFY(!error->isVisible());

    // Both waits let the first refresh run out. A listing that succeeded after the failure below
    // would clear the error before it could be checked.
    QTRY_VERIFY(store->diskInfo().has_value());
    QTRY_VERIFY(!store->isLoading());
    m_f->server->addFault(u"PUT /v1/disk/resources"_s, DevServer::Fault{.status = 507});
    runTask(store->createFolder(u"Новая"_s));
    QVERIFY(store->errorMessage().has_value());
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), *store->errorMessage());

    // A listing that works clears the store's error, and the line goes with it.
    runTask(store->loadDirectory(store->currentPath()));
    QVERIFY(!store->errorMessage().has_value());
    QVERIFY(!error->isVisible());
}

void TestMainWindowReports::emptyTrashAsksFirst_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
}

void TestMainWindowReports::emptyTrashAsksFirst()
{
    QFETCH(bool, confirm);
    for (const QString &name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s})
        m_f->putFile(name);
    showView();
    AppStore *store = m_f->store.get();
    QTRY_COMPARE(store->items().size(), 3);
    // The loop runs over a copy of the list, since each move to the trash can change the store's
    // items while the loop is still going.
    for (const DiskResource &item : QList<DiskResource>(store->items()))
        runTask(store->moveToTrash(item));
    store->selectSidebar(SidebarItem::trash);
    QTRY_COMPARE(store->trashItems().size(), 3);

    // trigger() has to return with the question still open, because the test inspects it next; a
    // dialog run with a blocking exec() would hold the test here.
    m_view->toolBar()->emptyTrashAction()->trigger();
    QMessageBox *question = m_view->emptyTrashQuestion();
    QVERIFY(question);
    QTRY_VERIFY(question->isVisible());
    // The count is worded with the Russian plural form for 2 to 4, hence "3 объекта".
    QCOMPARE(question->text(), u"Удалить навсегда 3 объекта из Корзины?"_s);
    // Nothing is deleted while the question is open.
    QTest::qWait(50);
    QCOMPARE(m_f->server->requestCount(u"DELETE /v1/disk/trash/resources"_s), 0);
    // Escape and Return both keep the trash: the safe answer is the default.
    QCOMPARE(question->escapeButton(), static_cast<QAbstractButton *>(question->defaultButton()));

    auto *button = question->findChild<QAbstractButton *>(u"confirmButton"_s);
    QVERIFY(button);
    if (confirm)
        button->click();
    else
        question->escapeButton()->click();
    // Either answer must make the accessor return null again. It is polled because the dialog may
    // be destroyed only once the event loop runs.
    QTRY_VERIFY(!m_view->emptyTrashQuestion());
    if (confirm) {
        // One request empties the whole trash: three items, a count of 1, not three separate
        // deletions.
        QTRY_COMPARE(m_f->server->requestCount(u"DELETE /v1/disk/trash/resources"_s), 1);
        QTRY_VERIFY(store->trashItems().isEmpty());
    } else {
        // An absent request cannot be polled for, as a count of 0 would pass at once. The fixed
        // wait gives a wrong request time to arrive.
        QTest::qWait(100);
        QCOMPARE(m_f->server->requestCount(u"DELETE /v1/disk/trash/resources"_s), 0);
        QCOMPARE(store->trashItems().size(), 3);
    }
}

void TestMainWindowReports::openingAFolderShowsLoadingNotTheOldRows()
{
    m_f->putFile(u"Проекты/план.txt"_s);
    m_f->putFile(u"Проекты/смета.txt"_s);
    m_f->putFile(u"корень.txt"_s);
    showView();
    FileBrowser *browser = m_view->browser();
    QTRY_COMPARE(browser->model()->rowCount(), 2);

    // The fault is added after the root listing has arrived, so it holds back the folder's listing
    // for 600 ms and leaves time to see the loading page.
    m_f->server->addFault(u"GET /v1/disk/resources"_s, DevServer::Fault{.delayMs = 600});
    // A copy, because opening the folder empties the model this resource comes from.
    const DiskResource folder = *browser->model()->resourceAt(0);
    QCOMPARE(folder.displayName(), u"Проекты"_s);
    m_f->store->open(folder);
    // At once, before the listing comes: the new name, no rows of the old folder.
    QCOMPARE(m_view->pathBar()->title()->toolTip(), u"Nimbrel › Проекты"_s);
    QCOMPARE(browser->model()->rowCount(), 0);
    QCOMPARE(browser->page(), FileBrowser::Page::Loading);
    // Polling starts while the delayed reply is pending; the two rows are план.txt and смета.txt,
    // the first being checked below.
    QTRY_COMPARE_WITH_TIMEOUT(browser->model()->rowCount(), 2, 5000);
    QCOMPARE(browser->page(), FileBrowser::Page::Table);
    QCOMPARE(browser->model()->index(0, 0).data().toString(), u"план.txt"_s);

    // Back to the root, then into an empty folder: an unchanged (empty) listing ends the wait.
    m_f->putFolder(u"Пустая"_s);
    m_f->store->goBack();
    // The root now holds two folders and one file: Проекты, Пустая and корень.txt.
    QTRY_COMPARE(browser->model()->rowCount(), 3);
    // The store's second item is looked up by path, so the test doesn't assume that store
    // positions equal table rows. The name check that follows guards the choice of item.
    const int emptyRow = browser->model()->rowOf(m_f->store->items().at(1).path);
    QCOMPARE(browser->model()->resourceAt(emptyRow)->displayName(), u"Пустая"_s);
    m_f->store->open(*browser->model()->resourceAt(emptyRow));
    // Checked right after open() with no wait, so the page must switch before the reply is
    // handled.
    QCOMPARE(browser->page(), FileBrowser::Page::Loading);
    QTRY_COMPARE(browser->page(), FileBrowser::Page::Empty);
    QCOMPARE(browser->emptyMessage()->text(), u"Папка пуста"_s);
}

void TestMainWindowReports::failedFolderLeavesNoOldRows()
{
    m_f->putFile(u"Проекты/план.txt"_s);
    m_f->putFile(u"корень.txt"_s);
    showView();
    FileBrowser *browser = m_view->browser();
    QTRY_COMPARE(browser->model()->rowCount(), 2);
    m_f->server->addFault(u"GET /v1/disk/resources"_s, DevServer::Fault{.status = 500});
    m_f->store->open(*browser->model()->resourceAt(0));
    QTRY_VERIFY(m_f->store->errorMessage().has_value());
    // A failed listing must also end the loading state: the page becomes Empty, with neither the
    // spinner page nor the root's two rows left behind.
    QTRY_COMPARE(browser->page(), FileBrowser::Page::Empty);
    QCOMPARE(browser->model()->rowCount(), 0);
    QVERIFY(m_view->statusShowsError());
}

void TestMainWindowReports::failedSharedLinkIsShownAndRemovable()
{
    // A stored link whose resource the service no longer has.
    const QString link = ServiceConfig::forOrigin(m_f->server->origin()).publicLinkPrefix + u"нет-такого"_s;
    m_f->settings->setValue(u"PublicLinks"_s, QStringList{link});
    // The fixture's first store was created before the link was saved, so a second one is made
    // that starts with it. This must come before showView(), which binds the view to the current
    // store.
    m_f->store = std::make_unique<AppStore>(ServiceConfig::forOrigin(m_f->server->origin()),
                                            m_f->settings.get(), &m_f->tokens, &m_f->desktop);
    showView();
    AppStore *store = m_f->store.get();
    store->selectSidebar(SidebarItem::files);
    QTRY_VERIFY(store->isFailedPublicLink(link));
    FileBrowser *browser = m_view->browser();
    // The broken link keeps its row, so that the user can see the reason and remove it.
    QTRY_COMPARE(browser->model()->rowCount(), 1);
    const QModelIndex row = browser->model()->index(0, FileTableModel::NameColumn);
    QVERIFY(row.data(FileTableModel::FailedRole).toBool());
    QCOMPARE(row.data(Qt::ToolTipRole).toString(), *store->publicLinkError(link));
    // The error text takes the place of the modification date, and matches the tooltip.
    QCOMPARE(browser->model()->index(0, FileTableModel::ModifiedColumn).data().toString(),
             *store->publicLinkError(link));

    // The test owns the menu even though a parent widget is passed. It is deleted when the
    // function ends, before cleanup() destroys the view, and a deleted child detaches itself from
    // its parent.
    std::unique_ptr<QMenu> menu(browser->contextMenuForRow(0, m_view.get()));
    QVERIFY(menu);
    QAction *remove = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == u"Убрать из «Доступные мне»"_s)
            remove = action;
    }
    QVERIFY(remove);
    remove->trigger();
    QTRY_COMPARE(browser->model()->rowCount(), 0);
    QVERIFY(store->publicItems().isEmpty());
    QCOMPARE(browser->page(), FileBrowser::Page::Empty);
}

void TestMainWindowReports::syncColumnPerSection_data()
{
    QTest::addColumn<SidebarItem>("section");
    QTest::addColumn<bool>("shown");
    QTest::newRow("disk") << SidebarItem::disk << true;
    QTest::newRow("recents") << SidebarItem::recents << true;
    QTest::newRow("favorites") << SidebarItem::favorites << true;
    QTest::newRow("trash") << SidebarItem::trash << false;
    QTest::newRow("links shared by others") << SidebarItem::files << false;
}

void TestMainWindowReports::syncColumnPerSection()
{
    QFETCH(SidebarItem, section);
    QFETCH(bool, shown);
    showView();
    m_f->store->selectSidebar(section);
    // Read straight after the selection: the columns must follow the section at once, not when its
    // listing arrives.
    QCOMPARE(!m_view->browser()->table()->isColumnHidden(FileTableModel::SyncColumn), shown);
    m_f->store->selectSidebar(SidebarItem::disk);
    // Returning to the disk section proves that a column hidden for the trash or shared links is
    // shown again.
    QVERIFY(!m_view->browser()->table()->isColumnHidden(FileTableModel::SyncColumn));
}

QTEST_MAIN(TestMainWindowReports)
#include "tst_mainwindowreports.moc"
