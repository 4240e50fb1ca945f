/*
 * Drives the main window against a dev server and checks that sidebar, toolbar, path bar, file
 * list, alerts and menus keep in step with one store. A test first puts files on the server, then
 * calls showView(), then acts on the window or on the store and looks at the other side. Work that
 * reaches the server ends later, so its results are polled with the QTRY_ macros, while changes
 * expected at once are compared directly. Outcomes are read from the store, from request counts
 * per route, from files under the fixture's folder and from what the fake desktop recorded.
 */
#include "asynctest.h"
#include "main/filebrowser.h"
#include "main/filetablemodel.h"
#include "main/filetableview.h"
#include "main/mainsplitview.h"
#include "main/maintoolbar.h"
#include "main/pathbar.h"
#include "main/resourcecontextmenu.h"
#include "main/sectiontexts.h"
#include "main/sidebarview.h"
#include "main/textalert.h"
#include "menubar/tasksview.h"
#include "sheets/sharesheetview.h"
#include "sync/syncengine.h"
#include "uifixture.h"
#include "util/async.h"
#include "../sheets/modepreviewprobe.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Builds a record without any listing, so a test can use a path the server does not hold, or leave
// the name empty as renameAlert() does.
DiskResource fileResource(const QString &path, const QString &name)
{
    DiskResource r;
    r.path = path;
    r.name = name;
    r.type = ResourceType::File;
    r.size = 1;
    return r;
}

// The entries of a menu: texts, "-" for a divider, "name>" for a submenu.
QStringList entries(const QMenu *menu)
{
    QStringList out;
    for (QAction *action : menu->actions()) {
        // Separators are tested first; otherwise they would add their own, usually empty, text to
        // the list.
        if (action->isSeparator())
            out.append(u"-"_s);
        else if (action->menu())
            out.append(action->text() + u'>');
        else
            out.append(action->text());
    }
    return out;
}

// Searches depth first for an exact text and returns the first match, or nullptr. "Только на
// компьютере" is thus found inside "Синхронизация" without naming the submenu. Several callers use
// the result unchecked, so a changed menu text would crash them rather than fail a comparison.
QAction *entry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
        // The submenu's own title was compared just above, so asking for "Синхронизация" gives the
        // parent action, and its menu() leads to the modes.
        if (action->menu()) {
            if (QAction *inner = entry(action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

// visualRect() is in viewport coordinates, so the events go to the viewport and not to the table.
// A plain click is sent first, as with a real mouse, so that the view has already seen a press on
// this row when the double click arrives.
void doubleClickRow(FileTableView *table, int row)
{
    const QPoint point = table->visualRect(table->model()->index(row, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, point);
}

} // namespace

// Qt Test calls init() and cleanup() around every data row, so no row sees the files, settings or
// request counts of another. A function ending in _data fills the table for the test of the same
// name.
class TestMainSplitView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void sidebarShowsSixSectionsAndUsage();
    void opensFolderByDoubleClickAndGoesBack();
    void selectionIsBoundToTheStore();
    void toolbarItemsFollowTheSection_data();
    void toolbarItemsFollowTheSection();
    void tasksSectionReplacesTheBrowser();
    void breadcrumb_data();
    void breadcrumb();
    void emptyStates_data();
    void emptyStates();
    void spinnerOnlyWhileNothingToShow();
    void alertsKeepOrClearTheirText_data();
    void alertsKeepOrClearTheirText();
    void renameAlert();
    void contextMenuEntriesPerSection_data();
    void contextMenuEntriesPerSection();
    void contextMenuActions_data();
    void contextMenuActions();
    void sharedLinkEntries();
    void dropOfTwoFilesUploadsBoth();
    void dropOfWebLinksIsRefused();
    void uploadButtonUsesTheOpenPanel_data();
    void uploadButtonUsesTheOpenPanel();
    void emptyTrashAndGlobalMode();

private:
    // Until this is called m_view is null; tests that only need the store or a menu never call it.
    void showView();

    // Declared before m_view, so that the window is destroyed first even without cleanup(): it
    // works on a store that the fixture owns.
    std::unique_ptr<UiFixture> m_f;
    std::unique_ptr<MainSplitView> m_view;
};

void TestMainSplitView::initTestCase()
{
    // Points QStandardPaths at test locations instead of the user's own folders. It has to happen
    // before the first fixture is built.
    QStandardPaths::setTestModeEnabled(true);
}

void TestMainSplitView::init()
{
    // A new server each time means request counts start from zero, which the comparisons with
    // exact counts rely on.
    m_f = std::make_unique<UiFixture>();
}

void TestMainSplitView::cleanup()
{
    // The window goes before the fixture. The other way round it would be left holding a pointer
    // to a deleted store.
    m_view.reset();
    m_f.reset();
}

// Files the first listing should contain have to be on the server before this call. A failed
// QVERIFY here leaves only this function, so the calling test goes on with a window that was not
// exposed.
void TestMainSplitView::showView()
{
    m_view = std::make_unique<MainSplitView>(m_f->store.get());
    m_view->resize(980, 620);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void TestMainSplitView::sidebarShowsSixSectionsAndUsage()
{
    // One file of 1,000,000 bytes in a quota of 4,000,000 fills a quarter, enough for the usage
    // bar to stand clearly above zero.
    m_f->server->setQuota(4'000'000);
    m_f->putFile(u"a.txt"_s, QByteArray(1'000'000, 'x'));
    showView();
    QListWidget *list = m_view->sidebar()->list();
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows.append(list->item(i)->text());
    // This order also fixes the row numbers used further down: 0 is the disk, 2 the recent files,
    // 4 the trash.
    QCOMPARE(rows, (QStringList{u"Nimbrel"_s, u"Доступные мне"_s, u"Недавние"_s, u"Избранное"_s,
                                u"Корзина"_s, u"Задачи"_s}));
    QCOMPARE(list->currentRow(), 0);

    // The usage block appears with the first disk information.
    QTRY_VERIFY(m_f->store->diskInfo().has_value());
    QVERIFY(m_view->sidebar()->usageBlock()->isVisible());
    QCOMPARE(m_view->sidebar()->usageText()->text(),
             m_f->store->formattedUsed() + u" / "_s + m_f->store->formattedTotal());
    QVERIFY(m_view->sidebar()->usageBar()->value() > 0);

    // Choosing the row already selected reloads nothing.
    QTRY_COMPARE(m_view->browser()->model()->rowCount(), 1);
    // The count is taken after the first listing has arrived; a listing still on its way would
    // look like a reload.
    const int listings = m_f->server->requestCount(u"GET /v1/disk/resources"_s);
    list->setCurrentRow(0);
    const QPoint first = list->visualItemRect(list->item(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first);
    // That nothing happens can't be polled for, so the test gives a wrong reload 50 ms to reach
    // the server.
    QTest::qWait(50);
    QCOMPARE(m_f->server->requestCount(u"GET /v1/disk/resources"_s), listings);

    // Clicking another row selects that section in the store.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(4)).center());
    QCOMPARE(m_f->store->sidebarSelection(), SidebarItem::trash);
    // A change made elsewhere moves the highlight.
    m_f->store->selectSidebar(SidebarItem::recents);
    QCOMPARE(list->currentRow(), 2);
    m_f->store->selectSidebar(SidebarItem::screenshots);
    // Screenshots is a section of the store without a row in the sidebar, so the highlight has to
    // disappear instead of staying on the recent files.
    QVERIFY(list->selectedItems().isEmpty());
}

void TestMainSplitView::opensFolderByDoubleClickAndGoesBack()
{
    m_f->putFolder(u"Документы"_s);
    m_f->putFile(u"Документы/план.txt"_s);
    m_f->putFile(u"readme.txt"_s);
    showView();
    FileTableModel *model = m_view->browser()->model();
    QTRY_COMPARE(model->rowCount(), 2);
    // The folder must come before the file, since doubleClickRow() below opens whatever is in row
    // 0.
    QCOMPARE(model->index(0, 0).data().toString(), u"Документы"_s);
    QVERIFY(!m_view->pathBar()->backButton()->isEnabled());
    QCOMPARE(m_view->pathBar()->title()->toolTip(), u"Nimbrel"_s);

    doubleClickRow(m_view->browser()->table(), 0);
    QTRY_COMPARE(model->rowCount(), 1);
    QCOMPARE(model->index(0, 0).data().toString(), u"план.txt"_s);
    QCOMPARE(m_view->pathBar()->title()->toolTip(), u"Nimbrel › Документы"_s);
    // Only the end of the path is compared, which leaves open whether it starts with "disk:/" or
    // "/".
    QVERIFY(m_f->store->currentPath().endsWith(u"/Документы"_s));
    QVERIFY(m_view->pathBar()->backButton()->isEnabled());

    QTest::mouseClick(m_view->pathBar()->backButton(), Qt::LeftButton);
    QTRY_COMPARE(model->rowCount(), 2);
    QCOMPARE(m_f->store->currentPath(), u"/"_s);
    QCOMPARE(m_view->pathBar()->title()->toolTip(), u"Nimbrel"_s);
    QVERIFY(!m_view->pathBar()->backButton()->isEnabled());

    // In the trash the back button is disabled whatever the history.
    doubleClickRow(m_view->browser()->table(), 0);
    // The stack now holds the root and the folder, so there is somewhere to go back to. The
    // disabled button after the switch can then come only from the section.
    QTRY_COMPARE(m_f->store->pathStack().size(), 2);
    QVERIFY(m_view->pathBar()->backButton()->isEnabled());
    m_f->store->selectSidebar(SidebarItem::trash);
    QVERIFY(!m_view->pathBar()->backButton()->isEnabled());
}

void TestMainSplitView::selectionIsBoundToTheStore()
{
    m_f->putFile(u"a.txt"_s);
    m_f->putFile(u"b.txt"_s);
    m_f->putFile(u"c.txt"_s);
    showView();
    FileTableView *table = m_view->browser()->table();
    QTRY_COMPARE(table->model()->rowCount(), 3);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    // With Ctrl the second click adds row 2 to row 0. b.txt between them must stay out, which a
    // range selection would have included.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      table->visualRect(table->model()->index(2, 0)).center());
    QCOMPARE(m_f->store->selection(), (QSet<QString>{u"disk:/a.txt"_s, u"disk:/c.txt"_s}));

    // The other direction: setting the selection in the store must replace both clicked rows with
    // row 1 alone.
    m_f->store->setSelection({u"disk:/b.txt"_s});
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.constFirst().row(), 1);
}

// The two flags say whether the item is expected to be visible. Adding a link belongs to files
// alone and emptying to the trash alone.
void TestMainSplitView::toolbarItemsFollowTheSection_data()
{
    QTest::addColumn<SidebarItem>("section");
    QTest::addColumn<bool>("addLink");
    QTest::addColumn<bool>("emptyTrash");
    QTest::newRow("disk") << SidebarItem::disk << false << false;
    QTest::newRow("files") << SidebarItem::files << true << false;
    QTest::newRow("recents") << SidebarItem::recents << false << false;
    QTest::newRow("favorites") << SidebarItem::favorites << false << false;
    QTest::newRow("trash") << SidebarItem::trash << false << true;
    QTest::newRow("tasks") << SidebarItem::tasks << false << false;
}

void TestMainSplitView::toolbarItemsFollowTheSection()
{
    QFETCH(SidebarItem, section);
    QFETCH(bool, addLink);
    QFETCH(bool, emptyTrash);
    showView();
    MainToolbar *toolbar = m_view->toolBar();
    // Visit another section first, so the items are added or removed by the switch.
    m_f->store->selectSidebar(section == SidebarItem::trash ? SidebarItem::files : SidebarItem::trash);
    m_f->store->selectSidebar(section);
    QCOMPARE(toolbar->addLinkAction()->isVisible(), addLink);
    QCOMPARE(toolbar->emptyTrashAction()->isVisible(), emptyTrash);
    for (QAction *always : {toolbar->newFolderAction(), toolbar->uploadAction(),
                            toolbar->modeAction(), toolbar->preferencesAction()})
        QVERIFY2(always->isVisible(), qPrintable(always->text()));
    // The order of the items.
    const QList<QAction *> actions = toolbar->actions();
    // Positions are compared in the toolbar's full list of actions. The item for emptying the
    // trash has to keep its place there even while hidden, because a removed action would give -1
    // and fail the comparison with the upload item.
    QVERIFY(actions.indexOf(toolbar->addLinkAction()) < actions.indexOf(toolbar->newFolderAction()));
    QVERIFY(actions.indexOf(toolbar->uploadAction()) < actions.indexOf(toolbar->emptyTrashAction()));
    QVERIFY(actions.indexOf(toolbar->emptyTrashAction()) < actions.indexOf(toolbar->modeAction()));
    QVERIFY(actions.indexOf(toolbar->modeAction()) < actions.indexOf(toolbar->preferencesAction()));
}

void TestMainSplitView::tasksSectionReplacesTheBrowser()
{
    showView();
    QVERIFY(m_view->pathBar()->isVisible());
    // No action has completed yet, so there is no status to show and the status bar has to be
    // hidden along with the path bar and the browser.
    m_f->store->selectSidebar(SidebarItem::tasks);
    QVERIFY(m_view->tasksView()->isVisible());
    QVERIFY(!m_view->pathBar()->isVisible());
    QVERIFY(!m_view->browser()->isVisible());
    QVERIFY(!m_view->statusBar()->isVisible());

    // A completed action shows its status in every section, tasks included.
    m_f->localFile(u"x.txt"_s);
    // runTask() waits for the upload, and the tasks section is still selected when the status
    // message appears.
    runTask(m_f->store->uploadFiles({m_f->dir.filePath(u"local/x.txt"_s)}));
    QTRY_VERIFY(m_f->store->statusMessage().has_value());
    QVERIFY(m_view->statusBar()->isVisible());
    QCOMPARE(m_view->statusText()->text(), *m_f->store->statusMessage());
    m_f->store->selectSidebar(SidebarItem::disk);
    QVERIFY(m_view->statusBar()->isVisible());
}

// Prefix and slashes must not change the result: "disk:/Фото/2024" and "/Фото/2024/" both give
// "Nimbrel › Фото › 2024", and "disk:/" gives the same as "/". The tasks section shows the path of
// the disk.
void TestMainSplitView::breadcrumb_data()
{
    QTest::addColumn<SidebarItem>("section");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("disk at the root") << SidebarItem::disk << u"/"_s << u"Nimbrel"_s;
    QTest::newRow("disk in a folder") << SidebarItem::disk << u"disk:/Фото/2024"_s << u"Nimbrel › Фото › 2024"_s;
    QTest::newRow("plain path, trailing slash") << SidebarItem::disk << u"/Фото/2024/"_s << u"Nimbrel › Фото › 2024"_s;
    QTest::newRow("disk: root") << SidebarItem::disk << u"disk:/"_s << u"Nimbrel"_s;
    QTest::newRow("tasks keeps the path") << SidebarItem::tasks << u"disk:/Фото"_s << u"Nimbrel › Фото"_s;
    QTest::newRow("tasks at the root") << SidebarItem::tasks << u"/"_s << u"Nimbrel"_s;
    // Here a path is open as well, yet the section's title has to stand alone.
    QTest::newRow("files") << SidebarItem::files << u"disk:/Фото"_s << u"Доступные мне"_s;
    QTest::newRow("recents") << SidebarItem::recents << u"/"_s << u"Недавние"_s;
    QTest::newRow("favorites") << SidebarItem::favorites << u"/"_s << u"Избранное"_s;
    QTest::newRow("screenshots") << SidebarItem::screenshots << u"/"_s << u"Скриншоты"_s;
    QTest::newRow("trash") << SidebarItem::trash << u"/"_s << u"Корзина"_s;
}

// The text is worked out from the store alone, so no window is opened.
void TestMainSplitView::breadcrumb()
{
    QFETCH(SidebarItem, section);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    m_f->putFolder(u"Фото/2024"_s);
    AppStore *store = m_f->store.get();
    store->navigate(path);
    // A new store is already in the disk section. It is not selected again, so that the path just
    // opened stays as it is.
    if (section != SidebarItem::disk)
        store->selectSidebar(section);
    QCOMPARE(SectionTexts::breadcrumb(store), expected);
}

// The fixture holds no files, links or favourites, so each section comes up empty. Three sections
// share the plain wording, two tell the user how to add something, and the trash has its own text.
void TestMainSplitView::emptyStates_data()
{
    QTest::addColumn<SidebarItem>("section");
    QTest::addColumn<QString>("message");
    QTest::newRow("disk") << SidebarItem::disk << u"Папка пуста"_s;
    QTest::newRow("recents") << SidebarItem::recents << u"Папка пуста"_s;
    QTest::newRow("screenshots") << SidebarItem::screenshots << u"Папка пуста"_s;
    QTest::newRow("files") << SidebarItem::files << u"Нет общих ссылок — нажмите «+», чтобы добавить публичную ссылку"_s;
    QTest::newRow("favorites") << SidebarItem::favorites << u"Нет избранного — правый клик по файлу → «В избранное»"_s;
    QTest::newRow("trash") << SidebarItem::trash << u"Корзина пуста"_s;
}

void TestMainSplitView::emptyStates()
{
    QFETCH(SidebarItem, section);
    QFETCH(QString, message);
    showView();
    m_f->store->selectSidebar(section);
    // While loading, the browser may show the spinner page, so the page is looked at only after
    // the listing has ended.
    QTRY_VERIFY(!m_f->store->isLoading());
    QTRY_COMPARE(m_view->browser()->page(), FileBrowser::Page::Empty);
    QCOMPARE(m_view->browser()->emptyMessage()->text(), message);
}

void TestMainSplitView::spinnerOnlyWhileNothingToShow()
{
    m_f->putFile(u"a.txt"_s);
    DevServer::Fault slow;
    slow.delayMs = 400;
    // The count of 2 leaves a slow answer for the reload as well as for the first listing, so both
    // last long enough to be seen.
    m_f->server->addFault(u"GET /v1/disk/resources"_s, slow, 2);
    showView();
    QTRY_COMPARE(m_view->browser()->page(), FileBrowser::Page::Loading);
    QTRY_COMPARE_WITH_TIMEOUT(m_view->browser()->page(), FileBrowser::Page::Table, 5000);
    // A reload keeps the old rows on screen.
    QTRY_VERIFY(!m_f->store->isLoading());
    // Run detached, since runTask() would return only when the reload was over and the state in
    // the middle could not be checked.
    launchDetached(m_f->store->refreshAll(), u"test refresh"_s);
    QTRY_VERIFY(m_f->store->isLoading());
    QCOMPARE(m_view->browser()->page(), FileBrowser::Page::Table);
    QTRY_VERIFY_WITH_TIMEOUT(!m_f->store->isLoading(), 5000);
}

void TestMainSplitView::alertsKeepOrClearTheirText_data()
{
    QTest::addColumn<bool>("addLink");
    QTest::newRow("new folder") << false;
    QTest::newRow("public link") << true;
}

// One body serves both alerts, which must obey the same rule: cancelling keeps the typed text for
// the next opening, accepting hands it over and clears it.
void TestMainSplitView::alertsKeepOrClearTheirText()
{
    QFETCH(bool, addLink);
    showView();
    if (addLink)
        m_f->store->selectSidebar(SidebarItem::files);
    QAction *open = addLink ? m_view->toolBar()->addLinkAction() : m_view->toolBar()->newFolderAction();
    // The link points to the dev server but carries a key that was never published, so looking it
    // up can't succeed.
    const QString typed = addLink ? m_f->server->origin().toString() + u"/d/нет-такой"_s : u"Черновик"_s;
    // Reads the text kept by the window rather than the alert's field, since the alert is closed
    // by the time it is called.
    auto textKept = [&] { return addLink ? m_view->newLinkText() : m_view->newFolderName(); };

    open->trigger();
    TextAlert *alert = m_view->openAlert();
    QVERIFY(alert);
    QCOMPARE(alert->windowTitle(), addLink ? u"Публичная ссылка"_s : u"Новая папка"_s);
    if (addLink) {
        QCOMPARE(alert->field()->placeholderText(), m_f->store->config().publicLinkPrefix + u"…"_s);
        auto *message = alert->findChild<QLabel *>(u"alertMessage"_s);
        QVERIFY(message);
        QVERIFY(message->text().startsWith(u"Вставьте ссылку, которой поделился другой пользователь (папка «Общий доступ» на "_s));
        QVERIFY(message->text().endsWith(u" → «Поделиться ссылкой»)."_s));
    } else {
        QCOMPARE(alert->field()->placeholderText(), u"Имя папки"_s);
    }
    // As a paste: one edit of the field.
    alert->field()->insert(typed);
    QTest::keyClick(alert->field(), Qt::Key_Escape);
    QTRY_VERIFY(!m_view->openAlert());
    QCOMPARE(textKept(), typed);

    // Reopened, the typed text is back; the action takes it and clears it.
    open->trigger();
    alert = m_view->openAlert();
    QVERIFY(alert);
    QCOMPARE(alert->text(), typed);
    // Only the link case uses this route for its check; a new folder is looked for on the server's
    // disk instead.
    const QString route = addLink ? u"GET /v1/disk/public/resources"_s : u"PUT /v1/disk/resources"_s;
    QTest::keyClick(alert->field(), Qt::Key_Return);
    QTRY_VERIFY(!m_view->openAlert());
    QCOMPARE(textKept(), QString());
    if (addLink) {
        // Either outcome shows that the text was acted on: the store reports an error, or exactly
        // one lookup has reached the server.
        QTRY_VERIFY(m_f->store->errorMessage().has_value() || m_f->server->requestCount(route) == 1);
    } else {
        QTRY_VERIFY(QFileInfo(m_f->dir.filePath(u"disk/Черновик"_s)).isDir());
    }
    open->trigger();
    QVERIFY(m_view->openAlert());
    QCOMPARE(m_view->openAlert()->text(), QString());
    // Closed again so that no alert is left open when cleanup() destroys the window.
    m_view->openAlert()->cancelButton()->click();
}

void TestMainSplitView::renameAlert()
{
    m_f->putFile(u"Папка/старое.txt"_s);
    showView();
    // A resource without a name is pre-filled with the last component of its path.
    DiskResource unnamed = fileResource(u"disk:/Папка/старое.txt"_s, QString());
    m_view->beginRename(unnamed);
    TextAlert *alert = m_view->openAlert();
    QVERIFY(alert);
    QCOMPARE(alert->windowTitle(), u"Переименовать"_s);
    QCOMPARE(alert->text(), u"старое.txt"_s);
    QCOMPARE(alert->field()->placeholderText(), u"Новое имя"_s);
    // The item is set for as long as the alert is open. Cancelling must clear it, or a later
    // rename could act on the wrong file.
    QVERIFY(m_view->renameItem().has_value());

    alert->cancelButton()->click();
    QTRY_VERIFY(!m_view->openAlert());
    QVERIFY(!m_view->renameItem().has_value());
    // Asking to show the alert without an item is ignored.
    m_view->setShowRenameAlert(true);
    QVERIFY(!m_view->openAlert());

    m_view->beginRename(unnamed);
    alert = m_view->openAlert();
    // Selecting first makes the insertion replace the pre-filled name; otherwise the new text
    // would be added to the old one.
    alert->field()->selectAll();
    alert->field()->insert(u"новое.txt"_s);
    alert->acceptButton()->click();
    // The item is dropped at once on accepting, while the text stays readable. The rename on the
    // server ends later and is therefore polled.
    QVERIFY(!m_view->renameItem().has_value());
    QCOMPARE(m_view->renameText(), u"новое.txt"_s);
    QTRY_VERIFY(QFileInfo::exists(m_f->dir.filePath(u"disk/Папка/новое.txt"_s)));
}

void TestMainSplitView::contextMenuEntriesPerSection_data()
{
    QTest::addColumn<SidebarItem>("section");
    QTest::addColumn<bool>("favourite");
    QTest::addColumn<QStringList>("expected");
    // Asked from the menu class instead of written out, so the expectation follows whatever title
    // the menu uses.
    const QString reveal = ResourceContextMenu::revealTitle();
    // The menu of an ordinary file is the same in every section that uses it; only the first entry
    // changes, with whether the file is a favourite.
    auto full = [&](const QString &favouriteEntry) {
        return QStringList{favouriteEntry, u"Открыть"_s, reveal, u"Создать копию на компьютере"_s, u"-"_s,
                           u"Опубликовать и скопировать ссылку"_s, u"Настроить общий доступ"_s, u"-"_s,
                           u"Синхронизация>"_s, u"-"_s, u"Скопировать «отчёт.pdf»"_s,
                           u"Переместить в Корзину"_s, u"-"_s, u"Переименовать"_s};
    };
    QTest::newRow("trash") << SidebarItem::trash << false << QStringList{u"Восстановить"_s};
    // The item is marked as a favourite here, and still the menu must offer no favourite entry.
    QTest::newRow("files") << SidebarItem::files << true
                           << QStringList{u"Открыть в браузере"_s, u"Скопировать ссылку"_s, u"-"_s,
                                          u"Убрать из «Доступные мне»"_s};
    QTest::newRow("disk") << SidebarItem::disk << false << full(u"В избранное"_s);
    QTest::newRow("disk, favourite") << SidebarItem::disk << true << full(u"Убрать из избранного"_s);
    QTest::newRow("recents, favourite") << SidebarItem::recents << true << full(u"Убрать из избранного"_s);
    QTest::newRow("favorites") << SidebarItem::favorites << true << full(u"Убрать из избранного"_s);
    QTest::newRow("screenshots") << SidebarItem::screenshots << false << full(u"В избранное"_s);
}

void TestMainSplitView::contextMenuEntriesPerSection()
{
    QFETCH(SidebarItem, section);
    QFETCH(bool, favourite);
    QFETCH(QStringList, expected);
    const DiskResource item = fileResource(u"disk:/отчёт.pdf"_s, u"отчёт.pdf"_s);
    // The store starts without favourites, so one toggle switches this one on.
    if (favourite)
        m_f->store->toggleFavorite(item);
    m_f->store->selectSidebar(section);
    QWidget parent;
    // The menu has two possible owners, the parent and the unique_ptr. Being declared after the
    // parent, it is deleted first and takes itself off the parent's list, so it is not deleted
    // twice.
    std::unique_ptr<QMenu> menu(ResourceContextMenu::build(m_f->store.get(), item, {}, &parent));
    QCOMPARE(entries(menu.get()), expected);
    // The menus of the trash and of shared links have no such entry, so the block is skipped for
    // them. Elsewhere no mode may be ticked, since none was chosen for this file.
    if (QAction *sync = entry(menu.get(), u"Синхронизация"_s)) {
        QCOMPARE(entries(sync->menu()), (QStringList{u"Везде"_s, u"Только на компьютере"_s, u"Только в облаке"_s}));
        for (QAction *mode : sync->menu()->actions())
            QVERIFY(!mode->isChecked());
    }
    for (QAction *action : menu->actions())
        QVERIFY(action->isEnabled());
}

// The effect column is either a route, whose requests are counted, or a short tag naming the check
// to make in the test below.
void TestMainSplitView::contextMenuActions_data()
{
    QTest::addColumn<SidebarItem>("section");
    QTest::addColumn<QString>("entryText");
    QTest::addColumn<QString>("effect");
    QTest::newRow("restore") << SidebarItem::trash << u"Восстановить"_s << u"PUT /v1/disk/trash/resources/restore"_s;
    QTest::newRow("favourite") << SidebarItem::disk << u"В избранное"_s << u"favourite"_s;
    QTest::newRow("open") << SidebarItem::disk << u"Открыть"_s << u"browser"_s;
    QTest::newRow("reveal") << SidebarItem::recents << ResourceContextMenu::revealTitle() << u"desktop"_s;
    QTest::newRow("download") << SidebarItem::disk << u"Создать копию на компьютере"_s << u"save panel"_s;
    QTest::newRow("copy link") << SidebarItem::disk << u"Опубликовать и скопировать ссылку"_s
                               << u"PUT /v1/disk/resources/publish"_s;
    QTest::newRow("share") << SidebarItem::favorites << u"Настроить общий доступ"_s << u"share sheet"_s;
    QTest::newRow("sync mode") << SidebarItem::disk << u"Только на компьютере"_s << u"sync mode"_s;
    QTest::newRow("duplicate") << SidebarItem::disk << u"Скопировать «отчёт.pdf»"_s << u"POST /v1/disk/resources/copy"_s;
    QTest::newRow("to trash") << SidebarItem::disk << u"Переместить в Корзину"_s << u"DELETE /v1/disk/resources"_s;
    QTest::newRow("rename") << SidebarItem::disk << u"Переименовать"_s << u"rename"_s;
}

void TestMainSplitView::contextMenuActions()
{
    QFETCH(SidebarItem, section);
    QFETCH(QString, entryText);
    QFETCH(QString, effect);
    m_f->putFile(u"отчёт.pdf"_s, "%PDF");
    showView();
    QTRY_COMPARE(m_view->browser()->model()->rowCount(), 1);
    // Copied while the disk listing is on screen, because after the switch of section the model
    // may hold other rows or none.
    const DiskResource item = *m_view->browser()->model()->resourceAt(0);
    m_f->store->selectSidebar(section);
    QTRY_VERIFY(!m_f->store->isLoading());
    // In the trash a record with a "trash:/" path is made up. No such file lies there; the test
    // only counts the restore request. The callback is how the rename entry reaches the window's
    // alert.
    std::unique_ptr<QMenu> menu(ResourceContextMenu::build(
        m_f->store.get(), section == SidebarItem::trash ? fileResource(u"trash:/отчёт.pdf"_s, u"отчёт.pdf"_s) : item,
        [this](const DiskResource &r) { m_view->beginRename(r); }, m_view.get()));
    QAction *action = entry(menu.get(), entryText);
    QVERIFY(action);
    action->trigger();

    // A route such as "DELETE /v1/disk/resources" has both a space and a slash. "save panel" has
    // only the space and "favourite" neither, so the tags fall through to their own branches.
    if (effect.contains(u' ') && effect.contains(u'/')) {
        QTRY_COMPARE(m_f->server->requestCount(effect), 1);
    } else if (effect == u"favourite"_s) {
        QVERIFY(m_f->store->isFavorite(item.path));
    } else if (effect == u"browser"_s) {
        QCOMPARE(m_f->desktop.openedUrls.size(), 1);
    } else if (effect == u"desktop"_s) {
        // Revealing may open an address or show a local path. Either will do, but only one of them
        // and only once.
        QCOMPARE(m_f->desktop.openedUrls.size() + m_f->desktop.revealedPaths.size(), 1);
    } else if (effect == u"save panel"_s) {
        QTRY_COMPARE(m_f->desktop.saveSuggestions, QStringList{u"отчёт.pdf"_s});
    } else if (effect == u"share sheet"_s) {
        QVERIFY(m_f->store->showShareSheet());
        QCOMPARE(m_f->store->shareTarget()->path, item.path);
        QTRY_VERIFY(m_view->shareSheet());
        // Closed through the store, not the window: the window has to notice and drop its sheet.
        m_f->store->setShowShareSheet(false);
        QTRY_VERIFY(!m_view->shareSheet());
    } else if (effect == u"sync mode"_s) {
        // Choosing a mode brings up a preview first, and it is accepted here before the new mode
        // is looked for.
        QVERIFY(answerModePreview(true));
        QTRY_COMPARE(m_f->store->syncEngine()->mode(item.path), SyncMode::computerOnly);
    } else if (effect == u"rename"_s) {
        QCOMPARE(m_view->renameItem()->path, item.path);
        QCOMPARE(m_view->renameText(), u"отчёт.pdf"_s);
        QVERIFY(m_view->openAlert());
        m_view->openAlert()->cancelButton()->click();
    } else {
        // Catches a mistyped tag in the table, which would otherwise pass without checking
        // anything.
        QFAIL("unknown effect");
    }
}

void TestMainSplitView::sharedLinkEntries()
{
    m_f->putFile(u"общий.txt"_s);
    const QString key = m_f->server->publish(u"disk:/общий.txt"_s);
    const QString link = m_f->store->config().publicLinkPrefix + key;
    // Called by hand, because this test never opens a window.
    m_f->store->bootstrap();
    m_f->store->selectSidebar(SidebarItem::files);
    QVERIFY(runTask(m_f->store->addPublicLink(link)).ok());
    QCOMPARE(m_f->store->publicItems().size(), 1);
    const DiskResource shared = m_f->store->publicItems().constFirst();
    QWidget parent;
    std::unique_ptr<QMenu> menu(ResourceContextMenu::build(m_f->store.get(), shared, {}, &parent));

    // Copying the stored link does not contact the service.
    const int lookups = m_f->server->requestCount(u"GET /v1/disk/public/resources"_s);
    entry(menu.get(), u"Скопировать ссылку"_s)->trigger();
    // For a shared item the path is the link itself, so copying needs neither a lookup nor a
    // publish request.
    QCOMPARE(m_f->desktop.clipboard, shared.path);
    QTest::qWait(20);
    QCOMPARE(m_f->server->requestCount(u"GET /v1/disk/public/resources"_s), lookups);
    QCOMPARE(m_f->server->requestCount(u"PUT /v1/disk/resources/publish"_s), 0);

    entry(menu.get(), u"Открыть в браузере"_s)->trigger();
    QCOMPARE(m_f->desktop.openedUrls.size(), 1);

    entry(menu.get(), u"Убрать из «Доступные мне»"_s)->trigger();
    QTRY_VERIFY(m_f->store->publicItems().isEmpty());
}

void TestMainSplitView::dropOfTwoFilesUploadsBoth()
{
    showView();
    QTRY_VERIFY(!m_f->store->isLoading());
    QMimeData mime;
    // The web address between the two files has to be skipped without spoiling the drop. One name
    // is Cyrillic and the other has a space, so both must survive being turned into a URL and
    // back.
    mime.setUrls({QUrl::fromLocalFile(m_f->localFile(u"первый.txt"_s)), QUrl(u"https://example.invalid/x"_s),
                  QUrl::fromLocalFile(m_f->localFile(u"second file.bin"_s))});
    FileBrowser *browser = m_view->browser();
    const QPoint at = browser->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(browser, &enter);
    // Qt creates drag and drop events as ignored, so an accepted one means that the browser took
    // it.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(browser, &drop);
    QVERIFY(drop.isAccepted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_f->dir.filePath(u"disk/первый.txt"_s))
                                 && QFileInfo::exists(m_f->dir.filePath(u"disk/second file.bin"_s)),
                             10000);
    // The files on the server's disk are not enough; the open listing must show them too, without
    // a reload by the user.
    QTRY_COMPARE(m_view->browser()->model()->rowCount(), 2);
}

void TestMainSplitView::dropOfWebLinksIsRefused()
{
    showView();
    QMimeData mime;
    mime.setUrls({QUrl(u"https://example.invalid/a"_s), QUrl(u"http://127.0.0.1/d/b"_s)});
    FileBrowser *browser = m_view->browser();
    QDragEnterEvent enter(browser->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(browser, &enter);
    QVERIFY(!enter.isAccepted());
    // A real drag would end with the refused entry. The drop is sent all the same, so that its
    // handler is tested on its own.
    QDropEvent drop(browser->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(browser, &drop);
    QVERIFY(!drop.isAccepted());
    QTest::qWait(50);
    // No upload may have been started, so the route for upload addresses must stay unused.
    QCOMPARE(m_f->server->requestCount(u"GET /v1/disk/resources/upload"_s), 0);
}

void TestMainSplitView::uploadButtonUsesTheOpenPanel_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("chosen") << true;
    QTest::newRow("cancelled") << false;
}

void TestMainSplitView::uploadButtonUsesTheOpenPanel()
{
    QFETCH(bool, confirm);
    showView();
    QTRY_VERIFY(!m_f->store->isLoading());
    // Left empty, the list stands for a panel the user cancelled.
    if (confirm)
        m_f->desktop.filesToUpload = {m_f->localFile(u"из панели.txt"_s)};
    m_view->toolBar()->uploadAction()->trigger();
    // The panel must open exactly once in both cases; only what follows differs.
    QTRY_COMPARE(m_f->desktop.uploadPanels, 1);
    if (confirm) {
        QTRY_VERIFY(QFileInfo::exists(m_f->dir.filePath(u"disk/из панели.txt"_s)));
    } else {
        QTest::qWait(50);
        QCOMPARE(m_f->server->requestCount(u"GET /v1/disk/resources/upload"_s), 0);
    }
}

void TestMainSplitView::emptyTrashAndGlobalMode()
{
    showView();
    m_f->store->selectSidebar(SidebarItem::trash);
    m_view->toolBar()->emptyTrashAction()->trigger();
    QVERIFY(m_view->emptyTrashQuestion());
    // Nothing has been confirmed before this click, so the single delete request has to come from
    // the answer. The button is found by its object name, not its text.
    m_view->emptyTrashQuestion()->findChild<QAbstractButton *>(u"confirmButton"_s)->click();
    QTRY_COMPARE(m_f->server->requestCount(u"DELETE /v1/disk/trash/resources"_s), 1);

    SyncEngine *engine = m_f->store->syncEngine();
    // A mode of its own for one folder, set beforehand: choosing the global mode must leave it
    // alone, so "/Фото" stays on the computer only while the rest goes everywhere.
    engine->setMode(SyncMode::computerOnly, u"/Фото"_s);
    QMenu *modes = m_view->toolBar()->modeMenu();
    QCOMPARE(entries(modes), (QStringList{u"Везде"_s, u"Только на компьютере"_s, u"Только в облаке"_s}));
    entry(modes, u"Везде"_s)->trigger();
    QVERIFY(answerModePreview(true));
    QTRY_COMPARE(engine->policy().globalMode, SyncMode::everywhere);
    QCOMPARE(engine->mode(u"/Фото"_s), SyncMode::computerOnly);
    // The stored policy may come back as a string or as bytes. Either is accepted, as long as the
    // chosen mode was written to the settings.
    QVERIFY(m_f->settings->value(u"SyncPolicyStore"_s).toString().contains(u"everywhere"_s)
            || m_f->settings->value(u"SyncPolicyStore"_s).toByteArray().contains("everywhere"));
    // The toolbar must follow the engine in two places, the text of the picker and the tick in its
    // menu.
    QVERIFY(m_view->toolBar()->modePicker()->text().contains(u"Везде"_s));
    QVERIFY(entry(modes, u"Везде"_s)->isChecked());
}

// Supplies main() with a QApplication, which widgets need. The generated file is included after it
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestMainSplitView)
#include "tst_mainsplitview.moc"
