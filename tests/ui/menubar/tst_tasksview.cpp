#include "storefixture.h"

#include "devserver.h"

#include "menubar/tasklistmodel.h"
#include "menubar/tasksview.h"

#include "sync/syncengine.h"
#include "sync/syncmode.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Switches sync on with everything downloaded, so each cloud file becomes one download task.
void startDownloading(AppStore *store)
{
    store->syncEngine()->setGlobalMode(SyncMode::everywhere);
    store->syncEngine()->setSyncEnabled(true);
}

} // namespace

class TestTasksView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void emptyState()
    {
        StoreFixture fixture;
        TasksView view(fixture.createSignedIn());
        view.show();
        QVERIFY(view.showsEmptyState());
        auto *text = view.findChild<QLabel *>(u"emptyStateLabel"_s);
        QVERIFY(text->isVisible());
        QCOMPARE(text->text(), u"Нет активных задач"_s);
        QVERIFY(!view.listView()->isVisible());
    }

    void downloadInFlightThenDone()
    {
        StoreFixture fixture;
        fixture.putFile(u"Photos/cat.jpg"_s, "meow");
        AppStore *store = fixture.createSignedIn();
        TasksView view(store);
        view.show();
        QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The transfer itself waits, so the task is seen in flight.
        fixture.server().addFault(u"GET /transfer/download/*"_s, DevServer::Fault{.delayMs = 1500});
        startDownloading(store);

        QTRY_COMPARE_WITH_TIMEOUT(view.model()->rowCount(), 1, 10000);
        QVERIFY(!view.showsEmptyState());
        const QModelIndex row = view.model()->index(0);
        QCOMPARE(row.data().toString(), u"cat.jpg"_s);
        QCOMPARE(row.data(TaskListModel::KindTextRole).toString(), u"Скачивание"_s);
        QCOMPARE(row.data(TaskListModel::DirectionSymbolRole).toString(), u"arrow.down.circle"_s);
        QCOMPARE(row.data(TaskListModel::StatusRole).value<TaskListModel::Status>(), TaskListModel::Status::running);

        QTRY_COMPARE_WITH_TIMEOUT(view.model()->index(0).data(TaskListModel::StatusRole).value<TaskListModel::Status>(),
                                  TaskListModel::Status::succeeded, 10000);
        QCOMPARE(view.model()->rowCount(), 1);
    }

    void uploadRow()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createSignedIn();
        TasksView view(store);
        QDir().mkpath(store->syncEngine()->syncFolderPath());
        QFile local(store->syncEngine()->syncFolderPath() + u"/notes.txt"_s);
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write("local only");
        local.close();
        startDownloading(store);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.existsOnDisk(u"notes.txt"_s), 10000);
        QTRY_COMPARE(view.model()->index(0).data(TaskListModel::StatusRole).value<TaskListModel::Status>(),
                     TaskListModel::Status::succeeded);
        const QModelIndex row = view.model()->index(0);
        QCOMPARE(row.data().toString(), u"notes.txt"_s);
        QCOMPARE(row.data(TaskListModel::KindTextRole).toString(), u"Загрузка"_s);
        QCOMPARE(row.data(TaskListModel::DirectionSymbolRole).toString(), u"arrow.up.circle"_s);
    }

    void thirtyNewestOnTop()
    {
        StoreFixture fixture;
        for (int i = 0; i < 31; ++i)
            fixture.putFile(u"f"_s + QString::number(i).rightJustified(2, u'0') + u".txt"_s, "x");
        AppStore *store = fixture.createSignedIn();
        TasksView view(store);
        QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(view.model(), &QAbstractItemModel::modelReset);
        startDownloading(store);
        QTRY_COMPARE_WITH_TIMEOUT(store->syncEngine()->state().kind(), SyncState::Kind::success, 20000);
        QCOMPARE(view.model()->rowCount(), 30);
        // New tasks come in and the oldest go without the list ever being rebuilt.
        QCOMPARE(resets.count(), 0);
        // Downloads run in listing order: the last one is the newest, the first one is gone.
        QCOMPARE(view.model()->index(0).data().toString(), u"f30.txt"_s);
        QCOMPARE(view.model()->index(29).data().toString(), u"f01.txt"_s);
    }

    // The rows follow a new list in place; only tasks that stay and swap places reset it.
    void applyInPlace_data()
    {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<bool>("reset");
        QTest::newRow("first task") << QList<int>{} << QList<int>{1} << false;
        QTest::newRow("newest on top") << QList<int>{2, 1} << QList<int>{3, 2, 1} << false;
        QTest::newRow("newest in, oldest out") << QList<int>{3, 2, 1} << QList<int>{5, 4, 3, 2} << false;
        QTest::newRow("gap closed, new in the middle") << QList<int>{4, 3, 2, 1} << QList<int>{4, 6, 2} << false;
        QTest::newRow("all replaced") << QList<int>{2, 1} << QList<int>{4, 3} << false;
        QTest::newRow("cleared") << QList<int>{2, 1} << QList<int>{} << false;
        QTest::newRow("swapped") << QList<int>{2, 1} << QList<int>{1, 2} << true;
    }

    void applyInPlace()
    {
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        QFETCH(bool, reset);
        StoreFixture fixture;
        TaskListModel model(fixture.createStore()->syncEngine());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto tasks = [](const QList<int> &ids, double progress) {
            QList<TransferTask> list;
            for (int id : ids) {
                TransferTask t;
                t.id = QUuid(uint(id), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
                t.path = u"/f"_s + QString::number(id);
                t.progress = progress;
                list.append(t);
            }
            return list;
        };
        model.apply(tasks(before, 0.0));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        const QList<TransferTask> next = tasks(after, 0.5);
        model.apply(next);
        QCOMPARE(resets.count() > 0, reset);
        QCOMPARE(model.rowCount(), int(next.size()));
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.task(row), next.at(row));
        if (!reset) {
            // Every task that stayed reported its new progress.
            int kept = 0;
            for (int id : after)
                kept += before.contains(id) ? 1 : 0;
            QCOMPARE(changes.count(), kept);
        }
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("service path") << u"disk:/Photos/cat.jpg"_s << u"cat.jpg"_s;
        QTest::newRow("trailing slash") << u"disk:/Photos/"_s << u"Photos"_s;
        QTest::newRow("plain path") << u"/Документы/2024/отчёт.pdf"_s << u"отчёт.pdf"_s;
        QTest::newRow("root") << u"/"_s << u"/"_s;
        QTest::newRow("no slash") << u"name"_s << u"name"_s;
    }

    void fileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(TaskListModel::fileName(path), name);
    }
};

QTEST_MAIN(TestTasksView)
#include "tst_tasksview.moc"
