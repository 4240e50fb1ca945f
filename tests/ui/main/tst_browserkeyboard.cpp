// The file browser by keyboard, on several rows at once, and in the order chosen by a click on a
// column header.

#include "asynctest.h"
#include "main/filebrowser.h"
#include "main/filetablemodel.h"
#include "main/filetableview.h"
#include "main/listingorder.h"
#include "main/mainsplitview.h"
#include "main/pathbar.h"
#include "main/sidebarview.h"
#include "main/textalert.h"
#include "uifixture.h"

#include <QHeaderView>
#include <QToolButton>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The first column from top to bottom, so that a whole listing, its order included, can be
// compared in one go.
QStringList names(const FileTableModel *model)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out.append(model->index(row, 0).data().toString());
    return out;
}

// Flattens a menu into strings: a separator becomes "-", and an action with a submenu gets a
// trailing ">", so "Синхронизация" with a submenu reads "Синхронизация>".
QStringList entries(const QMenu *menu)
{
    QStringList out;
    for (QAction *action : menu->actions())
        out.append(action->isSeparator() ? u"-"_s : action->menu() ? action->text() + u'>' : action->text());
    return out;
}

DiskResource item(const QString &name, bool folder, qint64 size, const QString &modified)
{
    DiskResource r;
    r.path = u"disk:/"_s + name;
    r.name = name;
    r.type = folder ? ResourceType::Dir : ResourceType::File;
    r.size = size;
    r.modified = RecordDate(modified);
    return r;
}

} // namespace

// Each test starts with a fresh fixture from init(). Apart from order(), which calls the sorting
// directly, the tests put files on the fixture's server, open the window with showView(), act on
// it by key, click or call, and then compare what the model shows with what the store holds or the
// server received.
class TestBrowserKeyboard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { m_f = std::make_unique<UiFixture>(); }
    void cleanup()
    {
        // The window was built on a raw pointer to the fixture's store, so it has to go before the
        // fixture does.
        m_view.reset();
        m_f.reset();
    }

    void deleteMovesEverySelectedRowToTheTrash();
    void deleteInTheTrashDeletesNothing();
    void f2RenamesEnterOpensBackspaceGoesBack();
    void searchRefreshAndSelectAll();
    void menuOnSeveralRowsActsOnAll();
    void order_data();
    void order();
    void headerClickSortsAndTheOrderIsKept();
    void searchInAChosenOrderKeepsTheSelection();

private:
    // Opens the window and waits until the first load is over. Files that a test wants in that
    // first listing have to be on the server before this call. A failed check in here returns to
    // the caller, which then carries on.
    void showView();
    FileTableView *table() const { return m_view->browser()->table(); }
    // Sends the key to the widget that has the focus, as a real keyboard would, and to the table
    // when no widget has it. Tests therefore set the focus first, since the same key can mean
    // different things in the table and in the search field.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : table(), Qt::Key(key), modifiers);
    }

    std::unique_ptr<UiFixture> m_f;
    std::unique_ptr<MainSplitView> m_view;
};

void TestBrowserKeyboard::showView()
{
    m_view = std::make_unique<MainSplitView>(m_f->store.get());
    m_view->resize(980, 620);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_view->activateWindow();
    QTRY_VERIFY(!m_f->store->isLoading());
}

void TestBrowserKeyboard::deleteMovesEverySelectedRowToTheTrash()
{
    for (const QString &name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s, u"d.txt"_s})
        m_f->putFile(name);
    showView();
    QTRY_COMPARE(m_view->browser()->model()->rowCount(), 4);
    table()->setFocus();
    // Rows 0 and 2, a.txt and c.txt, each across columns 0 to 3 so that they count as whole rows.
    // Select adds to the selection without clearing it, which leaves b.txt between them
    // unselected.
    table()->selectionModel()->select(QItemSelection(table()->model()->index(0, 0), table()->model()->index(0, 3)),
                                      QItemSelectionModel::Select);
    table()->selectionModel()->select(QItemSelection(table()->model()->index(2, 0), table()->model()->index(2, 3)),
                                      QItemSelectionModel::Select);
    QCOMPARE(m_view->browser()->selectedResources().size(), 2);
    press(Qt::Key_Delete);
    // Both ends are polled because the deletion runs asynchronously: first the two files reach the
    // server's trash, then the listing shrinks to the rows that were not selected.
    QTRY_COMPARE(m_f->server->trashPaths().size(), 2);
    QTRY_COMPARE(names(m_view->browser()->model()), (QStringList{u"b.txt"_s, u"d.txt"_s}));
}

void TestBrowserKeyboard::deleteInTheTrashDeletesNothing()
{
    m_f->putFile(u"a.txt"_s);
    showView();
    QTRY_COMPARE(m_f->store->items().size(), 1);
    // Waits for the move to finish before the section is switched, so the file is already in the
    // trash when that is listed.
    runTask(m_f->store->moveToTrash(m_f->store->items().constFirst()));
    m_f->store->selectSidebar(SidebarItem::trash);
    QTRY_COMPARE(m_view->browser()->model()->rowCount(), 1);
    table()->setFocus();
    table()->selectAll();
    // Drops the requests made by the setup, so the count below covers the key press alone.
    m_f->server->clearRequests();
    press(Qt::Key_Delete);
    // No signal tells that a request was not sent, so a wrong one gets 100 ms to show up before
    // the count is taken.
    QTest::qWait(100);
    QCOMPARE(m_f->server->requestCount(u"DELETE /v1/disk/trash/resources"_s), 0);
    QCOMPARE(m_f->server->trashPaths().size(), 1);
}

void TestBrowserKeyboard::f2RenamesEnterOpensBackspaceGoesBack()
{
    // A file in a subfolder makes the folder itself appear at the root: two rows, with the folder
    // "Проекты" at 0 and the file "заметки.txt" at 1.
    m_f->putFile(u"Проекты/план.txt"_s);
    m_f->putFile(u"заметки.txt"_s);
    showView();
    FileTableModel *model = m_view->browser()->model();
    QTRY_COMPARE(model->rowCount(), 2);
    table()->setFocus();
    table()->setCurrentIndex(model->index(1, 0));
    press(Qt::Key_F2);
    QVERIFY(m_view->openAlert());
    QCOMPARE(m_view->openAlert()->objectName(), u"renameAlert"_s);
    QCOMPARE(m_view->renameText(), u"заметки.txt"_s);
    // Rejecting leaves the name as it was; the test is about F2 opening the alert with the current
    // name filled in.
    m_view->openAlert()->reject();
    QTRY_VERIFY(!m_view->openAlert());
    // Closing the alert can leave the main window inactive, and hasFocus() further down is true
    // only for a widget in the active window.
    m_view->activateWindow();
    QTRY_VERIFY(m_view->isActiveWindow());

    table()->setFocus();
    table()->setCurrentIndex(model->index(0, 0));
    press(Qt::Key_Return);
    QTRY_COMPARE(names(model), QStringList{u"план.txt"_s});
    // The table keeps the keyboard across the folder change.
    QVERIFY(table()->hasFocus());
    press(Qt::Key_Backspace);
    QTRY_COMPARE(model->rowCount(), 2);
    QCOMPARE(m_f->store->currentPath(), u"/"_s);

    // press() follows the focus, so the table must have it back before the next Return is sent.
    QTRY_VERIFY(table()->hasFocus());
    table()->setCurrentIndex(model->index(0, 0));
    press(Qt::Key_Return);
    QTRY_COMPARE(model->rowCount(), 1);
    // Alt+Left has to lead back to the root just as Backspace did above.
    press(Qt::Key_Left, Qt::AltModifier);
    QTRY_COMPARE(model->rowCount(), 2);
    QCOMPARE(m_f->store->currentPath(), u"/"_s);
}

void TestBrowserKeyboard::searchRefreshAndSelectAll()
{
    m_f->putFile(u"a.txt"_s);
    m_f->putFile(u"b.txt"_s);
    showView();
    QTRY_COMPARE(m_view->browser()->model()->rowCount(), 2);
    table()->setFocus();
    press(Qt::Key_F, Qt::ControlModifier);
    QLineEdit *search = m_view->pathBar()->searchField();
    QTRY_VERIFY(search->hasFocus());
    // Typing in the field: Backspace and Delete edit the text, they do not go back or delete.
    QTest::keyClicks(search, u"bx"_s);
    // "bx" matches no file; with the "x" removed, "b" matches b.txt alone. The two checks below do
    // not wait, so the filter has to be applied while the key is being handled.
    QTest::keyClick(search, Qt::Key_Backspace);
    QCOMPARE(m_f->store->searchText(), u"b"_s);
    QCOMPARE(m_view->browser()->model()->rowCount(), 1);
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(search->selectedText(), u"b"_s);
    QTest::keyClick(search, Qt::Key_Delete);
    QCOMPARE(m_f->store->searchText(), QString());
    // The Delete key emptied the field and went no further: nothing reached the trash.
    QCOMPARE(m_f->server->trashPaths().size(), 0);

    // Cleared so that only a listing requested from here on counts. The check asks for at least
    // one request, as a refresh may send more.
    m_f->server->clearRequests();
    press(Qt::Key_F5);
    QTRY_VERIFY(m_f->server->requestCount(u"GET /v1/disk/resources"_s) >= 1);
    QTRY_VERIFY(!m_f->store->isLoading());

    // The focus is put outside the table on purpose: Ctrl+A has to select all the files from the
    // sidebar too, whereas in the search field above it selected the text. The browser and the
    // store must agree on the result.
    m_view->sidebar()->setFocus();
    press(Qt::Key_A, Qt::ControlModifier);
    QTRY_COMPARE(m_view->browser()->selectedResources().size(), 2);
    QCOMPARE(m_f->store->selection().size(), 2);
}

void TestBrowserKeyboard::menuOnSeveralRowsActsOnAll()
{
    for (const QString &name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s})
        m_f->putFile(name);
    showView();
    QTRY_COMPARE(m_view->browser()->model()->rowCount(), 3);
    table()->selectAll();
    // Row 1 lies inside the selection, so the menu speaks for all three rows and its labels carry
    // the count. The test owns the menu although it has a parent; deleting it here also takes it
    // off the parent's list.
    std::unique_ptr<QMenu> menu(m_view->browser()->contextMenuForRow(1, m_view.get()));
    QVERIFY(menu);
    QCOMPARE(entries(menu.get()), (QStringList{u"В избранное (3)"_s, u"-"_s, u"Синхронизация>"_s, u"-"_s,
                                              u"Переместить в Корзину (3)"_s}));
    menu->actions().constFirst()->trigger();
    QCOMPARE(m_f->store->favoritePaths().size(), 3);
    // The menu is built again because the labels are worked out at that moment: with all three
    // files now favourites, the first entry offers to remove them.
    menu.reset(m_view->browser()->contextMenuForRow(0, m_view.get()));
    QCOMPARE(menu->actions().constFirst()->text(), u"Убрать из избранного (3)"_s);
    // The last entry is the move to the trash, as the list compared above shows.
    menu->actions().constLast()->trigger();
    QTRY_COMPARE(m_f->server->trashPaths().size(), 3);

    // A right click beside the selection is about that one row.
    QTRY_VERIFY(m_f->store->items().isEmpty());
    m_f->putFile(u"d.txt"_s);
    m_f->putFile(u"e.txt"_s);
    // The files were put straight on the server, so the store learns of them only by loading the
    // folder again.
    runTask(m_f->store->loadDirectory(u"/"_s));
    QTRY_COMPARE(m_view->browser()->model()->rowCount(), 2);
    table()->selectRow(0);
    menu.reset(m_view->browser()->contextMenuForRow(1, m_view.get()));
    // Renaming is absent from the menu for three rows above, so finding it here shows that this
    // menu is about row 1 alone, although row 0 is the selected one.
    QVERIFY(entries(menu.get()).contains(u"Переименовать"_s));
}

void TestBrowserKeyboard::order_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("expected");
    // The key travels through the data table as an int, and order() casts it back to the enum.
    const auto k = [](ListingOrder::Key key) { return int(key); };
    QTest::newRow("none keeps the list") << k(ListingOrder::Key::none) << false
                                         << QStringList{u"b"_s, u"Я"_s, u"файл 10"_s, u"а"_s, u"файл 9"_s};
    // Russian collation: Cyrillic before Latin.
    QTest::newRow("name") << k(ListingOrder::Key::name) << false
                          << QStringList{u"Я"_s, u"b"_s, u"а"_s, u"файл 9"_s, u"файл 10"_s};
    // Falling order turns the folders round among themselves, "b" before "Я", but does not move
    // them below the files.
    QTest::newRow("name falling") << k(ListingOrder::Key::name) << true
                                  << QStringList{u"b"_s, u"Я"_s, u"файл 10"_s, u"файл 9"_s, u"а"_s};
    // Both folders have size 0. On this tie they are expected in the order of the input, "b" then
    // "Я", here and in the falling row, so falling is not simply the rising list reversed.
    QTest::newRow("size") << k(ListingOrder::Key::size) << false
                          << QStringList{u"b"_s, u"Я"_s, u"файл 9"_s, u"а"_s, u"файл 10"_s};
    QTest::newRow("size falling") << k(ListingOrder::Key::size) << true
                                  << QStringList{u"b"_s, u"Я"_s, u"файл 10"_s, u"а"_s, u"файл 9"_s};
    // Folders are ordered by date as well: "Я" is from February and "b" from March. Among the
    // files, "а" is from March, "файл 9" from April and "файл 10" from May.
    QTest::newRow("date") << k(ListingOrder::Key::modified) << false
                          << QStringList{u"Я"_s, u"b"_s, u"а"_s, u"файл 9"_s, u"файл 10"_s};
    QTest::newRow("date falling") << k(ListingOrder::Key::modified) << true
                                  << QStringList{u"b"_s, u"Я"_s, u"файл 10"_s, u"файл 9"_s, u"а"_s};
}

void TestBrowserKeyboard::order()
{
    QFETCH(int, key);
    QFETCH(bool, descending);
    QFETCH(QStringList, expected);
    // Folders "b" and "Я" first whatever the order; files by name (numbers as numbers), size or
    // date (one with a fraction of a second, one in another zone).
    const QList<DiskResource> items{
        item(u"b"_s, true, 0, u"2024-03-01T10:00:00+00:00"_s),
        item(u"Я"_s, true, 0, u"2024-02-01T10:00:00+00:00"_s),
        item(u"файл 10"_s, false, 3000, u"2024-05-01T10:00:00.500+00:00"_s),
        item(u"а"_s, false, 2000, u"2024-03-01T12:00:00+03:00"_s),
        item(u"файл 9"_s, false, 1000, u"2024-04-01T10:00:00+00:00"_s),
    };
    const QList<DiskResource> sorted = ListingOrder::sorted(
        items, {ListingOrder::Key(key), descending ? Qt::DescendingOrder : Qt::AscendingOrder});
    QStringList got;
    // The name is optional in a record; item() sets it for each one, so it can be dereferenced
    // here.
    for (const DiskResource &r : sorted)
        got.append(*r.name);
    QCOMPARE(got, expected);
}

void TestBrowserKeyboard::headerClickSortsAndTheOrderIsKept()
{
    // The sizes 10, 300 and 20 give the order b, c, a, which differs from the order by name, so a
    // click without effect would be noticed.
    m_f->putFile(u"b.txt"_s, QByteArray(10, 'x'));
    m_f->putFile(u"a.txt"_s, QByteArray(300, 'x'));
    m_f->putFile(u"c.txt"_s, QByteArray(20, 'x'));
    showView();
    FileTableModel *model = m_view->browser()->model();
    QTRY_COMPARE(model->rowCount(), 3);
    QCOMPARE(names(model), (QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}));
    QHeaderView *header = table()->horizontalHeader();
    // Clicks the middle of the header section, away from its edges, where a press could start a
    // column resize instead of a sort.
    const auto clickHeader = [header](int column) {
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    clickHeader(FileTableModel::SizeColumn);
    QCOMPARE(header->sortIndicatorSection(), int(FileTableModel::SizeColumn));
    const QStringList bySize{u"b.txt"_s, u"c.txt"_s, u"a.txt"_s};
    // The test does not fix which direction the first click gives. A falling list is reversed
    // before the comparison, so from here "shown" holds the rising order.
    QStringList shown = names(model);
    if (header->sortIndicatorOrder() == Qt::DescendingOrder)
        std::reverse(shown.begin(), shown.end());
    QCOMPARE(shown, bySize);
    // A second click turns the order round.
    const Qt::SortOrder first = header->sortIndicatorOrder();
    clickHeader(FileTableModel::SizeColumn);
    QVERIFY(header->sortIndicatorOrder() != first);
    // Now "shown" is the falling order a, c, b, and the indicator decides which of the two lists
    // the model has to match.
    std::reverse(shown.begin(), shown.end());
    QCOMPARE(names(model), header->sortIndicatorOrder() == Qt::AscendingOrder ? bySize : shown);

    // The sync column has no order: the indicator stays.
    clickHeader(FileTableModel::SyncColumn);
    QCOMPARE(header->sortIndicatorSection(), int(FileTableModel::SizeColumn));

    // Kept: a new window (after a restart) shows the same order.
    const ListingOrder::Order kept = m_view->browser()->order();
    QCOMPARE(kept.key, ListingOrder::Key::size);
    // The order is read back from the fixture's settings, which outlive the window; that is how
    // the next window can find it.
    QCOMPARE(ListingOrder::load(m_f->settings.get()), kept);
    const QStringList before = names(model);
    // Destroyed explicitly first: the assignment in showView() would otherwise build the new
    // window while the old one still existed.
    m_view.reset();
    showView();
    QTRY_COMPARE(m_view->browser()->model()->rowCount(), 3);
    QCOMPARE(names(m_view->browser()->model()), before);
    QCOMPARE(table()->horizontalHeader()->sortIndicatorSection(), int(FileTableModel::SizeColumn));
}

void TestBrowserKeyboard::searchInAChosenOrderKeepsTheSelection()
{
    m_f->putFile(u"отчёт 10.txt"_s, QByteArray(30, 'x'));
    m_f->putFile(u"Отчёт 9.txt"_s, QByteArray(10, 'x'));
    m_f->putFile(u"письмо.txt"_s, QByteArray(20, 'x'));
    m_f->putFile(u"отчёты/план.txt"_s);
    showView();
    FileBrowser *browser = m_view->browser();
    FileTableModel *model = browser->model();
    QTRY_COMPARE(model->rowCount(), 4);
    browser->setOrder({ListingOrder::Key::name, Qt::DescendingOrder});
    // The folder stays on top. Below it, falling, "письмо" comes before "отчёт", and 10 before 9
    // because the digits are compared as numbers; the capital letter in "Отчёт 9" does not matter.
    QCOMPARE(names(model), (QStringList{u"отчёты"_s, u"письмо.txt"_s, u"отчёт 10.txt"_s, u"Отчёт 9.txt"_s}));

    // Everything selected, then a search in that order: the rows it keeps stay selected.
    table()->setFocus();
    press(Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(m_f->store->selection().size(), 4);
    QLineEdit *search = m_view->pathBar()->searchField();
    for (const QChar letter : u"ОТЧ"_s) {
        // A key with its text, as a Cyrillic layout delivers it.
        QTest::sendKeyEvent(QTest::Click, search, Qt::Key_unknown, QString(letter), Qt::NoModifier);
    }
    QCOMPARE(m_f->store->searchText(), u"ОТЧ"_s);
    // The search ignores case: the capitals "ОТЧ" find "отчёт 10.txt" as well as the folder, and
    // only "письмо.txt" drops out.
    QCOMPARE(names(model), (QStringList{u"отчёты"_s, u"отчёт 10.txt"_s, u"Отчёт 9.txt"_s}));
    // The two counts differ on purpose. The browser reports the selected rows in view, 3, while
    // the store still holds all 4 paths, the hidden "письмо.txt" included.
    QCOMPARE(browser->selectedResources().size(), 3);
    QCOMPARE(m_f->store->selection().size(), 4);
    // A new order during a search sorts the rows found: 10 bytes before 30 bytes, below the
    // folder. The selection has to survive this too.
    browser->setOrder({ListingOrder::Key::size, Qt::AscendingOrder});
    QCOMPARE(names(model), (QStringList{u"отчёты"_s, u"Отчёт 9.txt"_s, u"отчёт 10.txt"_s}));
    QCOMPARE(browser->selectedResources().size(), 3);

    // One row chosen during the search: that row alone once the search is cleared, in the
    // chosen order.
    table()->selectRow(2);
    // Under the order by size, row 2 is "отчёт 10.txt". Choosing it replaces the store's whole
    // selection, so the hidden "письмо.txt" is dropped as well.
    QCOMPARE(m_f->store->selection(), QSet<QString>{u"disk:/отчёт 10.txt"_s});
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(search, Qt::Key_Backspace);
    // "письмо.txt" comes back at its place by size, 20 bytes between 10 and 30, which moves the
    // selected file from row 2 to row 3.
    QCOMPARE(names(model), (QStringList{u"отчёты"_s, u"Отчёт 9.txt"_s, u"письмо.txt"_s, u"отчёт 10.txt"_s}));
    const QList<DiskResource> selected = browser->selectedResources();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.constFirst().path, u"disk:/отчёт 10.txt"_s);

    // The same folder listed again keeps the selection by path.
    runTask(m_f->store->loadDirectory(u"/"_s));
    // The reload above brought an unchanged listing; the next one has a new row. The selection has
    // to survive both.
    m_f->putFile(u"ещё.txt"_s);
    runTask(m_f->store->loadDirectory(u"/"_s));
    QTRY_COMPARE(model->rowCount(), 5);
    QCOMPARE(browser->selectedResources().size(), 1);
    QCOMPARE(browser->selectedResources().constFirst().path, u"disk:/отчёт 10.txt"_s);
}

QTEST_MAIN(TestBrowserKeyboard)
#include "tst_browserkeyboard.moc"
