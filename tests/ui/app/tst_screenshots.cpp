// Renders the main window in each section, the sign-in sheet, the alerts and the context menu
// to PNG files, for a person to look at. Runs only when NIMBREL_SCREENSHOT_DIR names the output
// folder (scripts/screenshots.sh does, under Xvfb); otherwise every case is skipped.

#include "../main/uifixture.h"
#include "asynctest.h"
#include "app/appearance.h"
#include "app/mainwindow.h"
#include "app/qttranslations.h"
#include "app/rootview.h"
#include "main/filebrowser.h"
#include "main/filetablemodel.h"
#include "main/filetableview.h"
#include "main/mainsplitview.h"
#include "main/maintoolbar.h"
#include "main/textalert.h"
#include "sync/syncengine.h"
#include "util/async.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// The slots share one window and one fixture, and Qt Test runs them in the order declared, so
// state carries over. The cases that change the section select their own and call settle() before
// the picture. signInSheet() logs out and does not log in again, so it has to stay last.
class TestScreenshots : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void sections_data();
    void sections();
    void alerts_data();
    void alerts();
    void contextMenu();
    void selectedRows();
    void errorInTheStatusBar();
    void loadingFolder();
    void emptyTrashQuestion();
    void runningUpload();
    void signInSheet();

private:
    // Puts m_outDir before the name and the appearance suffix after it.
    void save(const QImage &image, const QString &name);
    // The window with a sheet or alert drawn over it, centred near the top as a sheet appears.
    QImage withOverlay(QWidget *overlay);
    void settle();

    QString m_outDir;
    QString m_suffix;
    // Declared before the window, so that the window, which is given plain pointers into the
    // fixture, is also destroyed first by default.
    std::unique_ptr<UiFixture> m_f;
    std::unique_ptr<MainWindow> m_window;
};

void TestScreenshots::initTestCase()
{
    m_outDir = qEnvironmentVariable("NIMBREL_SCREENSHOT_DIR");
    // A skip in initTestCase() makes Qt Test skip the cases too, so they can rely on the window
    // and fixture being there.
    if (m_outDir.isEmpty())
        QSKIP("NIMBREL_SCREENSHOT_DIR is not set (scripts/screenshots.sh sets it)");
    QDir().mkpath(m_outDir);
    const QString appearance = qEnvironmentVariable("NIMBREL_SCREENSHOT_APPEARANCE", u"light"_s);
    // Only the exact value "dark" adds a suffix, so light and dark runs can share a folder:
    // alert-rename.png beside alert-rename-dark.png.
    m_suffix = appearance == u"dark"_s ? u"-dark"_s : QString();
    Appearance::apply(appearance);
    QtTranslations::install();

    m_f = std::make_unique<UiFixture>();
    m_f->server->populateDemo();
    // Stored before the window is built, so the settings agree with the appearance already applied
    // above.
    m_f->settings->setValue(u"Appearance"_s, appearance);
    m_window = std::make_unique<MainWindow>(m_f->store.get(), m_f->settings.get());
    m_window->setWindowTitle(u"Nimbrel"_s);
    m_window->resize(980, 620);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    FileBrowser *browser = m_window->rootView()->splitView()->browser();
    // The steps below read store->items() straight away. With an empty list their loops would end
    // quietly, leaving no favourite and no link.
    QTRY_VERIFY_WITH_TIMEOUT(browser->model()->rowCount() > 0, 10000);

    // Something in every section: a favourite, a link shared by someone, a task.
    AppStore *store = m_f->store.get();
    for (const DiskResource &item : store->items()) {
        if (!item.isDir()) {
            store->toggleFavorite(item);
            break;
        }
    }
    for (const DiskResource &item : store->items()) {
        if (!item.isDir()) {
            // The server hands out only the key. The store is given a whole link, so the
            // configured prefix goes in front of it.
            const QString key = m_f->server->publish(item.path);
            runTask(store->addPublicLink(store->config().publicLinkPrefix + key));
            break;
        }
    }
    runTask(store->createFolder(u"Новая папка"_s));
    // A sync run fills the task list.
    SyncEngine *engine = store->syncEngine();
    // The spy is in place before sync is switched on, so even a run that ends at once is counted.
    QSignalSpy finished(engine, &SyncEngine::runFinished);
    // The mode is set while sync is not yet switched on here, so the run that follows starts with
    // it in force.
    engine->setGlobalMode(SyncMode::everywhere);
    engine->setSyncEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, 20000);
    // Off again, so that no later run alters the lists or the status bar while pictures are taken.
    engine->setSyncEnabled(false);
}

void TestScreenshots::cleanupTestCase()
{
    // The window goes first because it points at the store and settings inside the fixture. After
    // a skipped start both pointers are null, which reset() accepts.
    m_window.reset();
    m_f.reset();
}

void TestScreenshots::settle()
{
    // On a timeout the macro records the failure and by default returns from settle() only, so the
    // calling case still goes on to its picture.
    QTRY_VERIFY_WITH_TIMEOUT(!m_f->store->isLoading(), 10000);
    // Loading can end before the view has caught up. The short pause runs the event loop so that
    // layout and painting finish.
    QTest::qWait(150);
}

void TestScreenshots::save(const QImage &image, const QString &name)
{
    const QString path = m_outDir + u'/' + name + m_suffix + u".png"_s;
    QVERIFY2(image.save(path), qPrintable(path));
    qInfo().noquote() << "wrote" << path;
}

// A sheet or alert is a window of its own and grab() on the main window leaves it out, so the two
// are grabbed apart and put together here.
QImage TestScreenshots::withOverlay(QWidget *overlay)
{
    QImage base = m_window->grab().toImage();
    const QImage top = overlay->grab().toImage();
    QPainter p(&base);
    p.fillRect(base.rect(), QColor(0, 0, 0, 40));
    // For a 980 wide window and a 420 wide sheet this gives x = (980 - 420) / 2 = 280, with y
    // fixed at 60.
    const QPoint at((base.width() - top.width()) / 2, 60);
    p.setRenderHint(QPainter::Antialiasing);
    // Six faint rounded rectangles, largest first, overlap so that the shadow darkens towards the
    // sheet. The shift of 3 moves it down: for i = 6 it reaches 6 pixels out at the sides, 3 above
    // and 9 below.
    for (int i = 6; i > 0; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(QRectF(top.rect()).translated(at).adjusted(-i, -i + 3, i, i + 3), 8, 8);
        p.fillPath(shadow, QColor(0, 0, 0, 10));
    }
    p.drawImage(at, top);
    // The painter must let go of the image before the image is returned.
    p.end();
    return base;
}

void TestScreenshots::sections_data()
{
    QTest::addColumn<SidebarItem>("section");
    QTest::newRow("disk") << SidebarItem::disk;
    QTest::newRow("files") << SidebarItem::files;
    QTest::newRow("recents") << SidebarItem::recents;
    QTest::newRow("favorites") << SidebarItem::favorites;
    QTest::newRow("trash") << SidebarItem::trash;
    QTest::newRow("tasks") << SidebarItem::tasks;
}

void TestScreenshots::sections()
{
    QFETCH(SidebarItem, section);
    m_f->store->selectSidebar(section);
    settle();
    // The file name comes from rawValue(section), so renaming a data row changes the test log but
    // not the picture's name.
    save(m_window->grab().toImage(), u"main-"_s + rawValue(section));
}

void TestScreenshots::alerts_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("new folder") << u"newFolder"_s;
    QTest::newRow("public link") << u"addLink"_s;
    QTest::newRow("rename") << u"rename"_s;
}

void TestScreenshots::alerts()
{
    QFETCH(QString, which);
    MainSplitView *split = m_window->rootView()->splitView();
    m_f->store->selectSidebar(which == u"addLink"_s ? SidebarItem::files : SidebarItem::disk);
    settle();
    if (which == u"newFolder"_s) {
        split->toolBar()->newFolderAction()->trigger();
    } else if (which == u"addLink"_s) {
        split->toolBar()->addLinkAction()->trigger();
    } else {
        // Any value other than the two above ends up here. The first row is dereferenced, so the
        // settled list must not be empty.
        split->beginRename(*split->browser()->model()->resourceAt(0));
    }
    TextAlert *alert = split->openAlert();
    QVERIFY(alert);
    QTest::qWait(100);
    save(withOverlay(alert), u"alert-"_s + which);
    alert->cancelButton()->click();
    // The next data row looks up openAlert() again, so this alert has to be gone before the case
    // ends.
    QTRY_VERIFY(!split->openAlert());
}

void TestScreenshots::contextMenu()
{
    MainSplitView *split = m_window->rootView()->splitView();
    m_f->store->selectSidebar(SidebarItem::disk);
    settle();
    FileBrowser *browser = split->browser();
    // Steps over the leading folders: with folders in rows 0 to 2 it stops at row 3. It also stops
    // when resourceAt() gives nothing, so a list of folders alone does not loop for ever.
    int row = 0;
    while (browser->model()->resourceAt(row) && browser->model()->resourceAt(row)->isDir())
        ++row;
    std::unique_ptr<QMenu> menu(browser->contextMenuForRow(row, m_window.get()));
    QVERIFY(menu);
    // popup() returns at once, where exec() would block the case. The point is the same (400, 200)
    // at which the menu is drawn into the picture below.
    menu->popup(m_window->mapToGlobal(QPoint(400, 200)));
    QTest::qWait(100);
    QImage base = m_window->grab().toImage();
    QPainter p(&base);
    p.drawImage(QPoint(400, 200), menu->grab().toImage());
    p.end();
    save(base, u"context-menu"_s);
    menu->close();
}

void TestScreenshots::selectedRows()
{
    MainSplitView *split = m_window->rootView()->splitView();
    m_f->store->selectSidebar(SidebarItem::disk);
    settle();
    FileTableView *table = split->browser()->table();
    // The strong highlight of the active window (without a window manager the window may stay
    // inactive: then the pale one).
    m_window->activateWindow();
    // The result is left unchecked on purpose, since an inactive window still makes a usable
    // picture.
    QTest::qWaitFor([this] { return m_window->isActiveWindow(); }, 1000);
    table->setFocus();
    // A folder and a file selected: both keep their symbols on the highlight.
    table->selectRow(0);
    int file = 0;
    while (split->browser()->model()->resourceAt(file) && split->browser()->model()->resourceAt(file)->isDir())
        ++file;
    // Select adds to the selection without clearing row 0, and Rows widens the single index to the
    // full row.
    table->selectionModel()->select(split->browser()->model()->index(file, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::qWait(100);
    save(m_window->grab().toImage(), u"selected-rows"_s);
    table->clearSelection();
}

void TestScreenshots::errorInTheStatusBar()
{
    m_f->store->selectSidebar(SidebarItem::disk);
    settle();
    // "Новая папка" with the name of a folder that is there already.
    const DiskResource folder = m_f->store->items().constFirst();
    runTask(m_f->store->createFolder(folder.displayName()));
    QVERIFY(m_window->rootView()->splitView()->statusShowsError());
    QTest::qWait(100);
    save(m_window->grab().toImage(), u"status-error"_s);
}

void TestScreenshots::loadingFolder()
{
    m_f->store->selectSidebar(SidebarItem::disk);
    settle();
    FileBrowser *browser = m_window->rootView()->splitView()->browser();
    // Added after settle(), so the delay falls on the listing that open() asks for. The picture is
    // taken about 300 ms into a wait of 1500 ms, while the loading page is still up.
    m_f->server->addFault(u"GET /v1/disk/resources"_s, DevServer::Fault{.delayMs = 1500});
    m_f->store->open(*browser->model()->resourceAt(0));
    QTRY_COMPARE(browser->page(), FileBrowser::Page::Loading);
    QTest::qWait(300);
    save(m_window->grab().toImage(), u"loading-folder"_s);
    // Waits out the delayed reply before going back, so the next case does not begin in the middle
    // of a load.
    settle();
    m_f->store->goBack();
    settle();
}

void TestScreenshots::emptyTrashQuestion()
{
    MainSplitView *split = m_window->rootView()->splitView();
    m_f->store->selectSidebar(SidebarItem::disk);
    settle();
    for (int i = 0; i < 2; ++i) {
        // Read again on each pass, because the first move changes the list and its last item.
        const QList<DiskResource> items = m_f->store->items();
        runTask(m_f->store->moveToTrash(items.constLast()));
    }
    m_f->store->selectSidebar(SidebarItem::trash);
    settle();
    split->toolBar()->emptyTrashAction()->trigger();
    QMessageBox *question = split->emptyTrashQuestion();
    QVERIFY(question);
    QTest::qWait(150);
    save(withOverlay(question), u"empty-trash-question"_s);
    // Answers as the Escape key would, so the question closes without a yes.
    question->escapeButton()->click();
    QTRY_VERIFY(!split->emptyTrashQuestion());
}

void TestScreenshots::runningUpload()
{
    MainSplitView *split = m_window->rootView()->splitView();
    m_f->store->selectSidebar(SidebarItem::tasks);
    settle();
    // A big file sent slowly: the reply waits, so the transfer is seen part way.
    const QString local = m_f->localFile(u"Отчёт за год.pdf"_s, QByteArray(48'000'000, 'x'));
    m_f->server->addFault(u"PUT /transfer/upload/*"_s, DevServer::Fault{.delayMs = 4000});
    // Started without waiting: runTask() would come back only after the upload, too late to show
    // it running.
    launchDetached(m_f->store->uploadFiles({local}), u"screenshot upload"_s);
    QTRY_VERIFY_WITH_TIMEOUT(split->statusShowsTransfer(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_f->store->runningTransfer() && m_f->store->runningTransfer()->bytesDone > 0, 10000);
    QTest::qWait(400);
    save(m_window->grab().toImage(), u"upload-running"_s);
    // Asked again because the transfer may have ended during the pause, and then there is nothing
    // to cancel.
    if (const auto running = m_f->store->runningTransfer())
        m_f->store->cancelTransfer(running->id);
    QTRY_VERIFY(!split->statusShowsTransfer());
}

void TestScreenshots::signInSheet()
{
    MainSplitView *split = m_window->rootView()->splitView();
    m_f->store->logout();
    QTRY_VERIFY(split->loginSheet());
    QTest::qWait(150);
    save(withOverlay(split->loginSheet()), u"sign-in"_s);
    // Blanks hold no token, so the store reports an error and the open sheet shows it in the
    // second picture.
    m_f->store->login(u"   "_s);
    QTest::qWait(100);
    save(withOverlay(split->loginSheet()), u"sign-in-error"_s);
}

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
