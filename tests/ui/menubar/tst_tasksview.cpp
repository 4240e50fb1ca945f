/*
 * Checks the list of transfers from the text of a single task up to real clicks in the main
 * window. Sync runs and user uploads go through a store to an in-process server, and the tests
 * read the resulting rows through the model's roles, newest first. Server faults hold a transfer
 * in progress or make it fail, so that states which pass quickly can be seen. The formatting
 * functions and the in-place update of the rows are tested on hand-made tasks without any
 * transfer.
 */
#include "storefixture.h"

#include "devserver.h"

#include "../main/uifixture.h"
#include "main/mainsplitview.h"
#include "menubar/taskitemdelegate.h"
#include "menubar/tasklistmodel.h"
#include "util/async.h"
#include "menubar/tasksview.h"
#include "store/activityhistory.h"

#include "sync/syncengine.h"
#include "sync/syncmode.h"

#include <QAbstractItemModelTester>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include "asynctest.h"
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QListView>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Runs the coroutine to its end before returning, so callers may check the rows without waiting.
// An upload the server refuses still passes here, as retryAndClearFromTheList relies on: the
// failure is reported in its row.
void runTaskHere(QCoro::Task<void> task)
{
    QVERIFY(runTask(std::move(task)).ok());
}

// Switches sync on with everything downloaded, so each cloud file becomes one download task.
void startDownloading(AppStore *store)
{
    // The mode is set before sync is switched on, so that the first run already works with it.
    store->syncEngine()->setGlobalMode(SyncMode::everywhere);
    store->syncEngine()->setSyncEnabled(true);
}

} // namespace

class TestTasksView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The label and the list take turns: with no tasks the label is visible and the list is
    // hidden.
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
        // The tester follows the model's signals and fails the test if a row is inserted, removed
        // or changed without the proper announcement. It is attached before the first task
        // arrives.
        QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The transfer itself waits, so the task is seen in flight.
        fixture.server().addFault(u"GET /transfer/download/*"_s, DevServer::Fault{.delayMs = 1500});
        // Started only after the fault is in place, as the download would otherwise be over before
        // the row could be seen running.
        startDownloading(store);

        QTRY_COMPARE_WITH_TIMEOUT(view.model()->rowCount(), 1, 10000);
        QVERIFY(!view.showsEmptyState());
        // A plain index is tied to a position and not to a task, so it is good only while the rows
        // stay put. The checks after the wait fetch a new one.
        const QModelIndex row = view.model()->index(0);
        QCOMPARE(row.data().toString(), u"cat.jpg"_s);
        QCOMPARE(row.data(TaskListModel::KindTextRole).toString(), u"Скачивание"_s);
        QCOMPARE(row.data(TaskListModel::DirectionSymbolRole).toString(), u"arrow.down.circle"_s);
        QCOMPARE(row.data(TaskListModel::StatusRole).value<TaskListModel::Status>(), TaskListModel::Status::running);

        QTRY_COMPARE_WITH_TIMEOUT(view.model()->index(0).data(TaskListModel::StatusRole).value<TaskListModel::Status>(),
                                  TaskListModel::Status::succeeded, 10000);
        // Finishing updates the existing row; it must not add a second one for the same transfer.
        QCOMPARE(view.model()->rowCount(), 1);
    }

    void uploadRow()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createSignedIn();
        TasksView view(store);
        // Sync has not run yet, so the test makes the folder itself before it puts a file there.
        QDir().mkpath(store->syncEngine()->syncFolderPath());
        QFile local(store->syncEngine()->syncFolderPath() + u"/notes.txt"_s);
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write("local only");
        // Closing writes out the buffered content, so the engine finds the complete file when sync
        // starts.
        local.close();
        // Despite its name the helper also covers uploads: with everything kept everywhere, a file
        // that exists only on this computer goes up to the cloud.
        startDownloading(store);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.existsOnDisk(u"notes.txt"_s), 10000);
        // The file may be on the server before the task is marked as finished, so the status gets
        // a wait of its own.
        QTRY_COMPARE(view.model()->index(0).data(TaskListModel::StatusRole).value<TaskListModel::Status>(),
                     TaskListModel::Status::succeeded);
        const QModelIndex row = view.model()->index(0);
        QCOMPARE(row.data().toString(), u"notes.txt"_s);
        QCOMPARE(row.data(TaskListModel::KindTextRole).toString(), u"Загрузка"_s);
        QCOMPARE(row.data(TaskListModel::DirectionSymbolRole).toString(), u"arrow.up.circle"_s);
    }

    // The engine keeps its 30 newest transfers; the history keeps them all (up to its bound).
    void historyKeepsMoreThanTheEngine()
    {
        StoreFixture fixture;
        // 31 files are one more than the engine keeps. The numbers are padded to two digits, f00
        // to f30, so that sorting by name gives the same order as counting.
        for (int i = 0; i < 31; ++i)
            fixture.putFile(u"f"_s + QString::number(i).rightJustified(2, u'0') + u".txt"_s, "x");
        AppStore *store = fixture.createSignedIn();
        TasksView view(store);
        QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(view.model(), &QAbstractItemModel::modelReset);
        startDownloading(store);
        // The success state marks the end of the whole run, so the row count and the order below
        // are final. The longer limit allows for 31 downloads in a row.
        QTRY_COMPARE_WITH_TIMEOUT(store->syncEngine()->state().kind(), SyncState::Kind::success, 20000);
        // The engine has dropped its oldest task by now, so the 31 rows can only come from the
        // history.
        QCOMPARE(store->syncEngine()->tasks().size(), SyncEngine::maxTasks);
        QCOMPARE(view.model()->rowCount(), 31);
        // New tasks come in without the list ever being rebuilt.
        QCOMPARE(resets.count(), 0);
        // Downloads run in listing order: the last one is the newest, the first one still there.
        QCOMPARE(view.model()->index(0).data().toString(), u"f30.txt"_s);
        // The newest task is on top, so the first download, f00, is in the last row, at index 30.
        QCOMPARE(view.model()->index(30).data().toString(), u"f00.txt"_s);
    }

    // The rows follow a new list in place; only tasks that stay and swap places reset it.
    void applyInPlace_data()
    {
        // The numbers stand for task ids, listed from the top row down. Equal numbers in both
        // lists are the same task.
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<bool>("reset");
        QTest::newRow("first task") << QList<int>{} << QList<int>{1} << false;
        QTest::newRow("newest on top") << QList<int>{2, 1} << QList<int>{3, 2, 1} << false;
        // Task 1 leaves at the bottom, 5 and 4 come in on top, and 3 and 2 stay in the same order,
        // so insertions and removals are enough.
        QTest::newRow("newest in, oldest out") << QList<int>{3, 2, 1} << QList<int>{5, 4, 3, 2} << false;
        // Tasks 3 and 1 leave and 6 comes in between 4 and 2. The tasks that stay, 4 and 2, keep
        // their order.
        QTest::newRow("gap closed, new in the middle") << QList<int>{4, 3, 2, 1} << QList<int>{4, 6, 2} << false;
        QTest::newRow("all replaced") << QList<int>{2, 1} << QList<int>{4, 3} << false;
        QTest::newRow("cleared") << QList<int>{2, 1} << QList<int>{} << false;
        // Both tasks stay but change places, which cannot be expressed by removing and inserting
        // other rows, so a reset is expected.
        QTest::newRow("swapped") << QList<int>{2, 1} << QList<int>{1, 2} << true;
    }

    void applyInPlace()
    {
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        QFETCH(bool, reset);
        StoreFixture fixture;
        TaskListModel model(fixture.createStore());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto tasks = [](const QList<int> &ids, double progress) {
            QList<TransferTask> list;
            for (int id : ids) {
                TransferTask t;
                // The number becomes part of the UUID, so the same number gives the same id in
                // both lists, and the model can tell a task that stayed from a new one.
                t.id = QUuid(uint(id), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
                t.path = u"/f"_s + QString::number(id);
                t.progress = progress;
                list.append(t);
            }
            return list;
        };
        model.apply(tasks(before, 0.0));
        // The spies start after the first list is in, so they count only what the second call
        // causes.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // The progress goes from 0.0 to 0.5 for every task, so each one that stayed differs from
        // its earlier state and has something to report.
        const QList<TransferTask> next = tasks(after, 0.5);
        model.apply(next);
        QCOMPARE(resets.count() > 0, reset);
        QCOMPARE(model.rowCount(), int(next.size()));
        // Compares whole tasks and not just ids, so a row that kept its old progress would fail
        // here.
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.task(row), next.at(row));
        if (!reset) {
            // Every task that stayed reported its new progress.
            int kept = 0;
            for (int id : after)
                kept += before.contains(id) ? 1 : 0;
            // One signal is expected for each kept row. For 3, 2, 1 becoming 5, 4, 3, 2 that makes
            // two, for the rows of 3 and 2; joining them into one range would break the count.
            QCOMPARE(changes.count(), kept);
        }
    }

    void detailText_data()
    {
        QTest::addColumn<TransferTask>("task");
        QTest::addColumn<QString>("text");
        TransferTask running;
        running.kind = TransferTask::Kind::upload;
        running.bytesDone = 12'500'000;
        running.bytesTotal = 2'000'000'000;
        // 12.5 MB of 2000 MB is 0.625 %, shown as 1 %, while the folder's 45.1 % further down is
        // shown as 45 %: the percentage is rounded to the nearest whole number.
        running.progress = 0.00625;
        running.bytesPerSecond = 3'200'000;
        // A single file shows its speed but no time left; in this table only the folder row adds
        // that.
        QTest::newRow("running upload") << running << u"Загрузка · 1 % · 12,5 МБ из 2 ГБ · 3,2 МБ/с"_s;
        TransferTask unknown;
        // Without a total there is no percentage and no "из" part. 1500 bytes are 1.5 thousand and
        // are shown as 2 КБ.
        unknown.bytesDone = 1500;
        QTest::newRow("download of unknown size") << unknown << u"Скачивание · 2 КБ"_s;
        TransferTask starting;
        QTest::newRow("nothing moved yet") << starting << u"Скачивание"_s;
        // The copy keeps the speed of the running task, so this row also shows that a finished
        // task leaves out its speed and percentage and gives only the total size.
        TransferTask done = running;
        done.isFinished = true;
        done.progress = 1.0;
        done.bytesDone = done.bytesTotal;
        QTest::newRow("done") << done << u"Загрузка · 2 ГБ"_s;
        TransferTask cancelled = running;
        // A cancelled task carries the error flag too, so the cancelled flag has to be looked at
        // first for the text to say "отменено". The amounts moved so far are left out.
        cancelled.isFinished = cancelled.isError = cancelled.isCancelled = true;
        QTest::newRow("cancelled") << cancelled << u"Загрузка · отменено"_s;
        TransferTask failed = running;
        failed.isFinished = failed.isError = true;
        // The task's own message takes the place of the amounts and the speed.
        failed.errorMessage = u"Недостаточно места на Диске"_s;
        QTest::newRow("failed") << failed << u"Загрузка · Недостаточно места на Диске"_s;
        TransferTask folder;
        folder.kind = TransferTask::Kind::upload;
        folder.isFolder = true;
        folder.fileCount = 23;
        folder.filesDone = 3;
        folder.bytesDone = 120'000'000;
        folder.bytesTotal = 266'000'000;
        folder.progress = 120.0 / 266.0;
        folder.bytesPerSecond = 1'000'000;
        // 146 MB are left at 1 MB a second, which makes 146 s, or 2.4 minutes, rounded up to 3.
        // The file count comes last.
        QTest::newRow("folder running")
            << folder << u"Загрузка папки · 45 % · 120 МБ из 266 МБ · осталось 3 мин · 1 МБ/с · файлы: 3 из 23"_s;
        TransferTask folderStarting = folder;
        // Without a speed both the time left and the speed itself disappear, while the percentage,
        // the amounts and the file count stay.
        folderStarting.bytesPerSecond = 0;
        QTest::newRow("folder, speed not known yet")
            << folderStarting << u"Загрузка папки · 45 % · 120 МБ из 266 МБ · файлы: 3 из 23"_s;
        // Once the folder is done, the files come first and only as a total: 23, not 23 из 23.
        TransferTask folderDone = folder;
        folderDone.isFinished = true;
        folderDone.filesDone = 23;
        folderDone.bytesDone = folderDone.bytesTotal;
        QTest::newRow("folder done") << folderDone << u"Загрузка папки · файлы: 23 · 266 МБ"_s;
        TransferTask folderFailed = folder;
        folderFailed.isFinished = folderFailed.isError = true;
        folderFailed.filesDone = 21;
        // 21 files done and 2 failed make up all 23. The text counts the files that arrived and
        // adds the message, but no amounts.
        folderFailed.filesFailed = 2;
        folderFailed.errorMessage = u"Ошибка загрузки"_s;
        QTest::newRow("folder, some files failed") << folderFailed << u"Загрузка папки · файлы: 21 из 23 · Ошибка загрузки"_s;
    }

    void detailText()
    {
        QFETCH(TransferTask, task);
        QFETCH(QString, text);
        QCOMPARE(TaskListModel::detailText(task), text);
    }

    // An upload started by the user: a row with its progress and a cancel, the running transfer
    // in the main window's status bar; the row's cancel stops it.
    void userUploadWithProgressAndCancel()
    {
        UiFixture f;
        QByteArray content(4'000'000, 'x');
        const QString local = f.localFile(u"большой.bin"_s, content);
        // Declared after the fixture, so the window is destroyed before the fixture takes down the
        // store it uses.
        MainSplitView window(f.store.get());
        window.resize(980, 620);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The first load has to be over before the page is changed, so that only the upload is
        // left to watch.
        QTRY_VERIFY(!f.store->isLoading());
        // The list has to be the page on screen, because the click below needs a row that is laid
        // out and visible.
        f.store->selectSidebar(SidebarItem::tasks);
        TasksView *view = window.tasksView();
        QTRY_VERIFY(view->isVisible());
        QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The reply waits: the transfer is seen running.
        f.server->addFault(u"PUT /transfer/upload/*"_s, DevServer::Fault{.delayMs = 3000});
        // Started without waiting, because the checks below need the upload in progress.
        // runTaskHere would return only when it was over.
        launchDetached(f.store->uploadFiles({local}), u"test upload"_s);

        QTRY_COMPARE(view->model()->rowCount(), 1);
        const QModelIndex row = view->model()->index(0);
        QCOMPARE(row.data().toString(), u"большой.bin"_s);
        QVERIFY(row.data(TaskListModel::IsUserRole).toBool());
        QCOMPARE(row.data(TaskListModel::StatusRole).value<TaskListModel::Status>(), TaskListModel::Status::running);
        // Being cancellable is tied to the running state: the same role is false again once the
        // row has failed.
        QVERIFY(row.data(TaskListModel::CancellableRole).toBool());
        QVERIFY(row.data(TaskListModel::DetailTextRole).toString().startsWith(u"Загрузка · "_s));
        QVERIFY(row.data(TaskListModel::DetailTextRole).toString().contains(u" из 4 МБ"_s));
        // How much has been sent at this moment is not fixed, so only the lower bound is checked.
        QVERIFY(row.data(TaskListModel::ProgressRole).toDouble() >= 0.0);

        // The status bar follows the same transfer in its own time, so it gets a wait of its own.
        // Its text, bar and cancel button are then expected together.
        QTRY_VERIFY(window.statusShowsTransfer());
        QVERIFY(window.statusBar()->isVisible());
        QVERIFY(window.statusText()->text().startsWith(u"Загрузка «большой.bin» · "_s));
        QVERIFY(window.statusProgress()->isVisible());
        QVERIFY(window.statusCancel()->isVisible());

        // The row's cancel button.
        const QRect rect = view->listView()->visualRect(view->model()->index(0));
        QTest::mouseClick(view->listView()->viewport(), Qt::LeftButton, {},
                          TaskItemDelegate::cancelRect(rect).center());
        // A cancelled upload has no status of its own: it counts as failed, and only the detail
        // text tells it from an error.
        QTRY_COMPARE(view->model()->index(0).data(TaskListModel::StatusRole).value<TaskListModel::Status>(),
                     TaskListModel::Status::failed);
        QCOMPARE(view->model()->index(0).data(TaskListModel::DetailTextRole).toString(), u"Загрузка · отменено"_s);
        QVERIFY(!view->model()->index(0).data(TaskListModel::CancellableRole).toBool());
        // The status bar has to let go of the cancelled transfer and hide its progress along with
        // it.
        QTRY_VERIFY(!window.statusShowsTransfer());
        QVERIFY(!window.statusProgress()->isVisible());
    }

    // The time left: seconds, then whole minutes rounded up, then hours and minutes.
    void remainingText_data()
    {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("text");
        // 45'000 bytes at 1000 a second are 45 s, under a minute, so seconds are shown.
        QTest::newRow("seconds") << qint64(45'000) << 1000.0 << u"осталось 45 с"_s;
        // 150 s are 2.5 minutes and become 3, since whole minutes are rounded up.
        QTest::newRow("minutes") << qint64(150'000) << 1000.0 << u"осталось 3 мин"_s;
        // 4800 s are 80 minutes, which is split into 1 hour and 20 minutes.
        QTest::newRow("hours") << qint64(4'800'000) << 1000.0 << u"осталось 1 ч 20 мин"_s;
        // A speed of zero gives an empty text, as there is nothing to divide by; detailText then
        // leaves the part out.
        QTest::newRow("speed not known") << qint64(45'000) << 0.0 << QString();
    }

    void remainingText()
    {
        QFETCH(qint64, left);
        QFETCH(double, speed);
        QFETCH(QString, text);
        TransferTask task;
        task.bytesTotal = 10'000'000;
        // The done part is worked out from the part left, so the model has to subtract again: for
        // 45'000 left it is 9'955'000 of 10'000'000.
        task.bytesDone = task.bytesTotal - left;
        task.bytesPerSecond = speed;
        QCOMPARE(TaskListModel::remainingText(task), text);
    }

    void timeText_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("text");
        // A fixed moment early in January, so that going back five days also crosses the turn of
        // the year.
        const QDateTime now(QDate(2027, 1, 3), QTime(9, 30));
        QTest::newRow("today") << now.addSecs(-3600) << u"08:30"_s;
        // 10:30 on the day before is only 23 hours ago, yet it has to read "вчера": the calendar
        // date decides, not the number of hours passed.
        QTest::newRow("yesterday") << now.addDays(-1).addSecs(3600) << u"вчера 10:30"_s;
        // From two days back the full date is needed, with the year: 3 January minus five days is
        // 29.12.2026.
        QTest::newRow("earlier") << now.addDays(-5) << u"29.12.2026 09:30"_s;
    }

    void timeText()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, text);
        // The reference time is passed in, so the result does not depend on the real clock. It
        // must stay equal to the one in timeText_data.
        QCOMPARE(TaskListModel::timeText(when, QDateTime(QDate(2027, 1, 3), QTime(9, 30))), text);
    }

    // Names from the cloud or the disk are shown with their control and direction characters
    // escaped, in every text of the row; the folder comes from the path.
    void hostileNamesShownEscaped_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("origin");
        // The service prefix "disk:" is dropped and the root is shown as "Диск", with the folders
        // of the path behind it.
        QTest::newRow("plain") << u"disk:/Фото/2024/cat.jpg"_s << u"cat.jpg"_s << u"Синхронизация · Диск/Фото/2024"_s;
        QTest::newRow("in the root") << u"/a.txt"_s << u"a.txt"_s << u"Синхронизация · Диск"_s;
        // Control characters become a backslash, an x and two hex digits, in the file name as well
        // as in the folder; what follows them stays as it is.
        QTest::newRow("terminal escape") << u"disk:/\u001b[31mA/b\u0007.txt"_s << u"b\\x07.txt"_s
                                         << u"Синхронизация · Диск/\\x1B[31mA"_s;
        // The direction override is above the two-digit range, so it is written with a u and four
        // digits. Left raw, it would turn round the text after it, and "txt.exe" would appear with
        // another ending.
        QTest::newRow("direction override") << u"/doc\u202Etxt.exe"_s << u"doc\\u202Etxt.exe"_s << u"Синхронизация · Диск"_s;
        QTest::newRow("new line") << u"/two\nlines"_s << u"two\\x0Alines"_s << u"Синхронизация · Диск"_s;
    }

    void hostileNamesShownEscaped()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, origin);
        StoreFixture fixture;
        TaskListModel model(fixture.createStore());
        TransferTask task;
        task.id = QUuid::createUuid();
        task.path = path;
        // Marked as failed so that the error message, which holds the raw path, becomes part of
        // the detail text and is checked as well.
        task.isFinished = task.isError = true;
        task.errorMessage = u"«"_s + path + u"» не скачан"_s;
        model.apply({task});
        const QModelIndex row = model.index(0);
        QCOMPARE(row.data().toString(), name);
        QCOMPARE(row.data(TaskListModel::OriginTextRole).toString(), origin);
        // Several texts of the row are built from the path or the message, so each of them is
        // searched, not just the name.
        for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(TaskListModel::DetailTextRole),
                         int(TaskListModel::OriginTextRole)}) {
            const QString text = row.data(role).toString();
            for (const QChar c : text) {
                // A line feed is allowed in the tooltip only, where it may separate lines. In the
                // other roles anything below 0x20 counts as shown raw, as does the direction
                // override in all of them.
                const bool shownRaw = (c.unicode() < 0x20 && !(role == Qt::ToolTipRole && c == u'\n'))
                                      || c.unicode() == 0x202e;
                // The message names the role and the character as a four-digit code, since
                // printing the character itself would not show what it is.
                QVERIFY2(!shownRaw, qPrintable(u"role %1 shows U+%2"_s.arg(role).arg(c.unicode(), 4, 16, QChar(u'0'))));
            }
        }
    }

    // Sync transfers and the user's are told apart, each with its folder and its time.
    void syncAndUserRowsToldApart()
    {
        StoreFixture fixture;
        fixture.putFile(u"Фото/cat.jpg"_s, "meow");
        fixture.makeFolder(u"Документы"_s);
        AppStore *store = fixture.createSignedIn();
        TasksView view(store);
        startDownloading(store);
        QTRY_COMPARE_WITH_TIMEOUT(store->syncEngine()->state().kind(), SyncState::Kind::success, 10000);
        // Sync is switched off again before the manual upload, so that no later run can add a row
        // of its own to the two expected.
        store->syncEngine()->setSyncEnabled(false);
        // The second argument is the target folder. It was made on the server before the sign-in,
        // and it shows up in the origin text below.
        runTaskHere(store->uploadFiles({fixture.makeLocalFile(u"notes.txt"_s)}, u"/Документы"_s));

        QCOMPARE(view.model()->rowCount(), 2);
        // The upload came later, so it is the upper row and the sync download the lower one.
        const QModelIndex user = view.model()->index(0);
        const QModelIndex sync = view.model()->index(1);
        QCOMPARE(user.data().toString(), u"notes.txt"_s);
        QVERIFY(user.data(TaskListModel::IsUserRole).toBool());
        QCOMPARE(user.data(TaskListModel::OriginTextRole).toString(), u"Вручную · Диск/Документы"_s);
        QCOMPARE(sync.data().toString(), u"cat.jpg"_s);
        QVERIFY(!sync.data(TaskListModel::IsUserRole).toBool());
        QCOMPARE(sync.data(TaskListModel::OriginTextRole).toString(), u"Синхронизация · Диск/Фото"_s);
        // The real clock is used here, so only the form is checked. The anchors make sure that
        // nothing but hours and minutes is shown.
        const QRegularExpression clock(u"^\\d\\d:\\d\\d$"_s);
        QVERIFY(clock.match(user.data(TaskListModel::TimeTextRole).toString()).hasMatch());
        QVERIFY(clock.match(sync.data(TaskListModel::TimeTextRole).toString()).hasMatch());
    }

    // A failed upload offers a retry in its row; once the fault is lifted the retry brings the
    // file up in a new row. "Очистить завершённые" then empties the list.
    void retryAndClearFromTheList()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createSignedIn();
        TasksView view(store);
        view.resize(600, 400);
        view.show();
        // The clicks below are aimed at painted buttons, so the list has to be on screen and laid
        // out first.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Done first, so it ends up as the lower row, while the failing one is added above it.
        runTaskHere(store->uploadFiles({fixture.makeLocalFile(u"done.txt"_s)}, u"/"_s));
        DevServer::Fault broken;
        broken.status = 500;
        // The count of -1 keeps the fault in force until clearFaults, however often the upload
        // tries again.
        fixture.server().addFault(u"PUT /transfer/upload/*"_s, broken, -1);
        runTaskHere(store->uploadFiles({fixture.makeLocalFile(u"fails.txt"_s, "second")}, u"/"_s));
        QCOMPARE(view.model()->rowCount(), 2);
        const QModelIndex failed = view.model()->index(0);
        QCOMPARE(failed.data().toString(), u"fails.txt"_s);
        QCOMPARE(failed.data(TaskListModel::StatusRole).value<TaskListModel::Status>(), TaskListModel::Status::failed);
        QVERIFY(failed.data(TaskListModel::RetryableRole).toBool());
        // The finished row is the counterpart: a retry is offered for the failed upload only.
        QVERIFY(!view.model()->index(1).data(TaskListModel::RetryableRole).toBool());
        // Kept as a value, because the index will stand for a different task once the retry has
        // taken the top row.
        const QUuid failedId = failed.data(TaskListModel::IdRole).toUuid();
        QCOMPARE(TaskItemDelegate::buttonTip(failed), u"Повторить"_s);
        QCOMPARE(TaskItemDelegate::buttonTip(view.model()->index(1)), QString());
        QVERIFY(!view.grab().isNull());

        // The row's menu offers the same.
        {
            // The test deletes the menus it gets from menuFor, and the block makes sure both are
            // gone before the list is clicked.
            std::unique_ptr<QMenu> menu(view.menuFor(failed));
            QStringList texts;
            for (QAction *action : menu->actions()) {
                if (!action->isSeparator())
                    texts.append(action->text());
            }
            QCOMPARE(texts, (QStringList{u"Повторить"_s, u"Очистить завершённые"_s}));
            std::unique_ptr<QMenu> doneMenu(view.menuFor(view.model()->index(1)));
            // The row that succeeded offers only the clearing, and as separators count here too,
            // there must be none.
            QCOMPARE(doneMenu->actions().size(), 1);
        }

        // The fault has to be lifted before the click, or the retry would fail in the same way.
        fixture.server().clearFaults();
        // The index is still good here: nothing has changed the rows since it was taken.
        const QRect rect = view.listView()->visualRect(failed);
        QTest::mouseClick(view.listView()->viewport(), Qt::LeftButton, {}, TaskItemDelegate::retryRect(rect).center());
        QTRY_VERIFY(fixture.existsOnDisk(u"fails.txt"_s));
        QTRY_COMPARE(view.model()->index(0).data(TaskListModel::StatusRole).value<TaskListModel::Status>(),
                     TaskListModel::Status::succeeded);
        QCOMPARE(view.model()->index(0).data().toString(), u"fails.txt"_s);
        // The retry is a new task with an id of its own, not the old one started again.
        QVERIFY(view.model()->index(0).data(TaskListModel::IdRole).toUuid() != failedId);
        // Still two rows: the retry has taken the place of the failed entry, and the finished one
        // remains.
        QCOMPARE(view.model()->rowCount(), 2);

        QVERIFY(view.clearButton()->isVisible());
        QVERIFY(view.clearButton()->isEnabled());
        QTest::mouseClick(view.clearButton(), Qt::LeftButton);
        QCOMPARE(view.model()->rowCount(), 0);
        QVERIFY(view.showsEmptyState());
        // Clearing reaches the stored history too, so the entries do not come back when a list is
        // filled from it again.
        QVERIFY(store->history()->entries().isEmpty());
    }

    // A folder upload is one row: the bytes and files of all its files, and once its speed is
    // known, the time left.
    void folderUploadShowsOverallProgress()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createSignedIn();
        TasksView view(store);
        QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // makeLocalFile returns the path of the file, so its parent is the folder to upload. The
        // second file then goes into the same folder.
        const QString folder = QFileInfo(fixture.makeLocalFile(u"Альбом/1.bin"_s, QByteArray(1'000'000, 'a'))).absolutePath();
        fixture.makeLocalFile(u"Альбом/2.bin"_s, QByteArray(1'000'000, 'b'));
        // The delay applies to two requests, one for each file, so that the state between the
        // first and the second lasts long enough to be seen.
        fixture.server().addFault(u"PUT /transfer/upload/*"_s, DevServer::Fault{.delayMs = 1200}, 2);
        launchDetached(store->uploadFiles({folder}, u"/"_s), u"test upload"_s);

        QTRY_COMPARE(view.model()->rowCount(), 1);
        // The row stands for the folder and carries its name; the two files get no rows of their
        // own.
        const QModelIndex row = view.model()->index(0);
        QCOMPARE(row.data().toString(), u"Альбом"_s);
        QVERIFY(row.data(TaskListModel::IsFolderRole).toBool());
        QVERIFY(row.data(TaskListModel::CancellableRole).toBool());
        QVERIFY2(row.data(TaskListModel::DetailTextRole).toString().startsWith(u"Загрузка папки · "_s),
                 qPrintable(row.data(TaskListModel::DetailTextRole).toString()));
        QVERIFY(row.data(TaskListModel::DetailTextRole).toString().contains(u" из 2 МБ"_s));
        // The first file is in: half of the bytes, and a time left for the rest.
        QTRY_VERIFY2(view.model()->index(0).data(TaskListModel::DetailTextRole).toString().contains(u"файлы: 1 из 2"_s),
                     qPrintable(view.model()->index(0).data(TaskListModel::DetailTextRole).toString()));
        // Taken once, so that both checks below look at the same moment although the upload goes
        // on.
        const QString half = view.model()->index(0).data(TaskListModel::DetailTextRole).toString();
        QVERIFY2(half.contains(u"1 МБ из 2 МБ"_s), qPrintable(half));
        // The time left needs a speed, so this also shows that the speed is known once the first
        // file is through.
        QVERIFY2(half.contains(u" · осталось "_s), qPrintable(half));
        // Finishing needs the second delayed reply as well, hence the longer limit.
        QTRY_COMPARE_WITH_TIMEOUT(view.model()->index(0).data(TaskListModel::StatusRole).value<TaskListModel::Status>(),
                                  TaskListModel::Status::succeeded, 10000);
        QCOMPARE(view.model()->index(0).data(TaskListModel::DetailTextRole).toString(), u"Загрузка папки · файлы: 2 · 2 МБ"_s);
        QCOMPARE(view.model()->rowCount(), 1);
        QVERIFY(fixture.existsOnDisk(u"Альбом/2.bin"_s));
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("service path") << u"disk:/Photos/cat.jpg"_s << u"cat.jpg"_s;
        // A slash at the end is ignored, so a folder's path gives the folder's name and not an
        // empty text.
        QTest::newRow("trailing slash") << u"disk:/Photos/"_s << u"Photos"_s;
        QTest::newRow("plain path") << u"/Документы/2024/отчёт.pdf"_s << u"отчёт.pdf"_s;
        // The root has no last part, so the slash itself is returned and a row is never left
        // without a name.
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

// Creates the QApplication that the views need and runs the slots above.
QTEST_MAIN(TestTasksView)
#include "tst_tasksview.moc"
