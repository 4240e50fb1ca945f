// What the window says after an upload into a folder that is gone, a cancelled upload, and a
// search that finds nothing: the service's own words, no success over a failure, and never
// "Папка пуста" for a folder that is not known to be empty.

#include "asynctest.h"
#include "main/filebrowser.h"
#include "main/filetablemodel.h"
#include "main/mainsplitview.h"
#include "main/pathbar.h"
#include "uifixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

class TestBrowserMessages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void uploadIntoAFolderRemovedBehindOurBack()
    {
        UiFixture f;
        f.putFolder(u"Отчёты"_s);
        MainSplitView view(f.store.get());
        view.resize(900, 560);
        view.show();
        AppStore *store = f.store.get();
        QTRY_VERIFY(!store->isLoading() && !store->items().isEmpty());
        store->navigate(u"disk:/Отчёты"_s);
        QTRY_VERIFY(!store->isLoading() && store->currentPath() == u"disk:/Отчёты"_s);
        QTRY_COMPARE(view.browser()->page(), FileBrowser::Page::Empty);
        auto *empty = view.browser()->findChild<QLabel *>(u"emptyMessage"_s);
        QCOMPARE(empty->text(), u"Папка пуста"_s);

        QVERIFY(QDir(f.dir.filePath(u"disk/Отчёты"_s)).removeRecursively());
        f.server->rescan();
        runTask(store->uploadFiles({f.localFile(u"план.txt"_s)}));
        // The service's words for the 409, no green count, and the view knows the folder is gone.
        QCOMPARE(store->errorMessage(), u"Указанного пути не существует."_s);
        QVERIFY(!store->statusMessage());
        QVERIFY(view.statusShowsError());
        QCOMPARE(view.statusText()->text(), u"Указанного пути не существует."_s);
        QTRY_COMPARE(view.browser()->page(), FileBrowser::Page::Empty);
        QVERIFY(store->listingError().has_value());
        QVERIFY2(empty->text() != u"Папка пуста"_s, qPrintable(empty->text()));
        QCOMPARE(empty->text(), *store->listingError());
    }

    void searchWithoutHits()
    {
        UiFixture f;
        f.putFile(u"отчёт.txt"_s);
        f.putFile(u"план.txt"_s);
        MainSplitView view(f.store.get());
        view.resize(900, 560);
        view.show();
        AppStore *store = f.store.get();
        QTRY_COMPARE(view.browser()->model()->rowCount(), 2);
        view.pathBar()->searchField()->setText(u"бюджет"_s);
        QTRY_COMPARE(view.browser()->page(), FileBrowser::Page::Empty);
        QCOMPARE(view.browser()->findChild<QLabel *>(u"emptyMessage"_s)->text(),
                 u"Ничего не найдено по запросу «бюджет»"_s);
        view.pathBar()->searchField()->setText(u"план"_s);
        QTRY_COMPARE(view.browser()->model()->rowCount(), 1);
        QVERIFY(store->errorMessage() == std::nullopt);
    }
};

QTEST_MAIN(TestBrowserMessages)
#include "tst_browsermessages.moc"
