// The activity history: sync transfers and the user's uploads and downloads kept across a
// restart of the store, bounded, cleared of finished rows, and failed rows tried again.

#include "storefixture.h"

#include "asynctest.h"
#include "devserver.h"

#include "store/activityhistory.h"
#include "sync/syncengine.h"
#include "sync/syncmode.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "util/async.h"

using namespace Qt::StringLiterals;

namespace {

const QString uploadRoute = u"PUT /transfer/upload/*"_s;
const QString downloadRoute = u"GET /transfer/download/*"_s;

// Finds the first row in the history's order whose path matches with or without the "disk:"
// prefix, so "/cloud.txt" also finds "disk:/cloud.txt". Gives null when there is none. The pointer
// leads into the history's own list, so copy the row before a retry, a logout or a new store
// changes that list.
const TransferTask *rowFor(AppStore *store, const QString &path)
{
    for (const TransferTask &row : store->history()->entries()) {
        if (row.path == path || row.path == u"disk:"_s + path)
            return &row;
    }
    return nullptr;
}

// The server answers 500, which ends the transfer as a failed row. How long the fault lasts is
// decided where it is added.
DevServer::Fault failing()
{
    DevServer::Fault broken;
    broken.status = 500;
    return broken;
}

// The number goes into the path, so finishedTask(11) is "disk:/f11" and a position in the list can
// be checked by name. Each row gets an id of its own, since rows are told apart by id.
TransferTask finishedTask(int n)
{
    TransferTask task;
    task.id = QUuid::createUuid();
    task.kind = TransferTask::Kind::download;
    task.path = u"disk:/f"_s + QString::number(n);
    task.isFinished = true;
    task.progress = 1.0;
    return task;
}

// Wraps the rows as the reader expects them: an object with version 1 and an entries array.
QByteArray historyFile(const QJsonArray &rows)
{
    return QJsonDocument(QJsonObject{{u"version"_s, 1}, {u"entries"_s, rows}}).toJson();
}

// A row with every field well formed, from which the malformed ones are made. The id is fixed, so
// two calls give the same id, which the "id twice" case relies on. The path holds an escape
// character and a right-to-left mark to show that names are read back unchanged.
QJsonObject goodRow()
{
    return QJsonObject{{u"id"_s, u"6f1c2a8e-1d2b-4c3d-9e8f-0a1b2c3d4e5f"_s},
                       {u"kind"_s, u"upload"_s},
                       {u"origin"_s, u"user"_s},
                       {u"path"_s, u"/Документы/\u001b[31mкрасный\u202e.txt"_s},
                       {u"localPath"_s, u"/home/a/красный.txt"_s},
                       {u"state"_s, u"failed"_s},
                       {u"error"_s, u"Ошибка загрузки"_s},
                       {u"bytesDone"_s, 10},
                       {u"bytesTotal"_s, 20},
                       {u"startedAt"_s, u"2027-01-02T10:00:00.000Z"_s},
                       {u"finishedAt"_s, u"2027-01-02T10:00:05.000Z"_s}};
}

} // namespace

class TestActivityHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sync rows and user rows, a success, a failure with its reason and a transfer cut short by
    // the end of the program all come back after a restart.
    void historySurvivesARestart()
    {
        StoreFixture f;
        f.putFile(u"cloud.txt"_s, "from the cloud");
        AppStore *store = f.createSignedIn();
        store->syncEngine()->setGlobalMode(SyncMode::everywhere);
        store->syncEngine()->setSyncEnabled(true);
        // The row has to be looked up twice: the lookup gives null until sync has created the row,
        // and then the row still has to finish.
        QTRY_VERIFY_WITH_TIMEOUT(rowFor(store, u"/cloud.txt"_s) && rowFor(store, u"/cloud.txt"_s)->isFinished, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(store->syncEngine()->state().kind(), SyncState::Kind::success, 10000);
        // With sync left on, the files uploaded next could come back as sync downloads, and the
        // count of four rows below would not hold.
        store->syncEngine()->setSyncEnabled(false);

        runTask(store->uploadFiles({f.makeLocalFile(u"arrived.txt"_s)}, u"/"_s));
        f.server().addFault(uploadRoute, failing());
        runTask(store->uploadFiles({f.makeLocalFile(u"failed.txt"_s)}, u"/"_s));
        // The program ends while this one moves.
        f.server().addFault(uploadRoute, DevServer::Fault{.delayMs = 3000});
        // Started without waiting, because running it to its end would leave no unfinished row.
        // The delay keeps it moving while the next lines copy the history and replace the store.
        launchDetached(store->uploadFiles({f.makeLocalFile(u"cut.txt"_s)}, u"/"_s), u"test upload"_s);
        QTRY_VERIFY(rowFor(store, u"/cut.txt"_s));

        // A copy taken by value, since the store that owns the list is replaced below. It holds
        // one sync row, cloud.txt, and three user rows: arrived.txt, failed.txt and cut.txt.
        const QList<TransferTask> before = store->history()->entries();
        QCOMPARE(before.size(), 4);
        QCOMPARE(rowFor(store, u"/cloud.txt"_s)->origin, TransferTask::Origin::sync);
        QCOMPARE(rowFor(store, u"/failed.txt"_s)->errorMessage, u"Ошибка загрузки"_s);

        store = f.createSignedIn();
        const QList<TransferTask> after = store->history()->entries();
        QCOMPARE(after.size(), before.size());
        // Compared by position, so the order of the rows has to survive as well as their content.
        for (qsizetype i = 0; i < after.size(); ++i) {
            const TransferTask &was = before.at(i);
            const TransferTask &is = after.at(i);
            QCOMPARE(is.id, was.id);
            QCOMPARE(is.kind, was.kind);
            QCOMPARE(is.origin, was.origin);
            QCOMPARE(is.path, was.path);
            QCOMPARE(is.localPath, was.localPath);
            QCOMPARE(is.startedAt, was.startedAt);
            QVERIFY(is.isFinished);
            // Rows that had ended keep their time and result. The one still moving, cut.txt, had
            // no result to save, so it comes back as finished with an error and the interrupted
            // text.
            if (was.isFinished) {
                QCOMPARE(is.finishedAt, was.finishedAt);
                QCOMPARE(is.isError, was.isError);
                QCOMPARE(is.errorMessage, was.errorMessage);
            } else {
                QVERIFY(is.isError);
                QCOMPARE(is.errorMessage, ActivityHistory::interruptedText());
            }
        }
        QVERIFY(!rowFor(store, u"/arrived.txt"_s)->isError);
        QVERIFY(rowFor(store, u"/cut.txt"_s)->isError);

        // Another account sees none of it.
        store->logout();
        QVERIFY(store->history()->entries().isEmpty());
    }

    // A transfer stopped by signing out says so in the account's history.
    void signOutEndsRunningRows()
    {
        StoreFixture f;
        AppStore *store = f.createSignedIn();
        f.server().addFault(uploadRoute, DevServer::Fault{.delayMs = 1500});
        // The coroutine starts running at once and the task is kept in a variable, so the test can
        // sign out in the middle of the transfer and wait for its end afterwards.
        QCoro::Task<void> upload = store->uploadFiles({f.makeLocalFile(u"slow.txt"_s)}, u"/"_s);
        QTRY_VERIFY(rowFor(store, u"/slow.txt"_s));
        store->logout();
        // The stopped upload is run to its end before signing in again, so that it is no longer
        // working when the account's history is opened anew.
        runTask(std::move(upload));
        store->login(f.serverToken());
        QVERIFY(rowFor(store, u"/slow.txt"_s));
        const TransferTask row = *rowFor(store, u"/slow.txt"_s);
        QVERIFY(row.isFinished && row.isError);
        QCOMPARE(row.errorMessage, u"Прервано: выход из аккаунта"_s);
        QVERIFY(store->canRetry(row));
    }

    // The newest maxEntries rows stay, and a running row is never pushed out.
    void boundedToTheNewest()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"history.json"_s);
        ActivityHistory history;
        history.open(file);
        TransferTask running;
        running.id = QUuid::createUuid();
        running.path = u"/running.bin"_s;
        // The running row is followed first, which makes it the oldest and the first candidate for
        // removal once the history is full.
        QList<TransferTask> user{running};
        history.follow(TransferTask::Origin::user, user);
        QList<TransferTask> sync;
        // Ten finished rows over the limit, plus the running one, make maxEntries + 11 in all, so
        // eleven have to go.
        const int total = ActivityHistory::maxEntries + 10;
        for (int i = 0; i < total; ++i) {
            // Mimics the engine's live list: newest first and cut at maxTasks. The history follows
            // it after each step, so rows that have dropped off the live list must still be kept
            // by the history.
            sync.prepend(finishedTask(i));
            if (sync.size() > SyncEngine::maxTasks)
                sync.removeLast();
            history.follow(TransferTask::Origin::sync, sync);
        }
        QCOMPARE(history.entries().size(), ActivityHistory::maxEntries);
        QCOMPARE(history.entries().first().path, u"disk:/f"_s + QString::number(total - 1));
        QCOMPARE(history.entries().last().id, running.id);
        // The running row takes the last place, so this is the oldest finished row left. The first
        // row is number maxEntries + 9, and maxEntries - 2 places further on is number 11; f0 to
        // f10 were pushed out.
        QCOMPARE(history.entries().at(ActivityHistory::maxEntries - 2).path, u"disk:/f11"_s);
        QVERIFY(history.saveNow());
        const QList<TransferTask> read = ActivityHistory::read(file);
        QCOMPARE(read.size(), ActivityHistory::maxEntries);
        for (qsizetype i = 0; i < read.size(); ++i)
            QCOMPARE(read.at(i).id, history.entries().at(i).id);
    }

    // Clearing removes what has finished; a running transfer stays and ends in its row, and the
    // cleared rows never come back, neither from the live list nor after a restart.
    void clearLeavesRunningRows()
    {
        StoreFixture f;
        AppStore *store = f.createSignedIn();
        runTask(store->uploadFiles({f.makeLocalFile(u"done.txt"_s)}, u"/"_s));
        f.server().addFault(uploadRoute, DevServer::Fault{.delayMs = 1500});
        QCoro::Task<void> slow = store->uploadFiles({f.makeLocalFile(u"slow.txt"_s)}, u"/"_s);
        QTRY_VERIFY(rowFor(store, u"/slow.txt"_s));
        QCOMPARE(store->history()->entries().size(), 2);

        // The result is the number of rows removed: done.txt is counted, the upload still moving
        // is not.
        QCOMPARE(store->clearFinishedActivity(), 1);
        QCOMPARE(store->history()->entries().size(), 1);
        QVERIFY(!store->history()->entries().first().isFinished);
        // The upload ends after the clearing, which updates the live list again. That must finish
        // the existing row, without adding a second one or bringing done.txt back.
        runTask(std::move(slow));
        QCOMPARE(store->history()->entries().size(), 1);
        QVERIFY(rowFor(store, u"/slow.txt"_s)->isFinished);
        QVERIFY(!rowFor(store, u"/done.txt"_s));

        store = f.createSignedIn();
        QCOMPARE(store->history()->entries().size(), 1);
        QVERIFY(rowFor(store, u"/slow.txt"_s));
    }

    // A failed upload or download, tried again after a restart: the same source and target,
    // failing again while the fault lasts, arriving once the stand-in's fault is lifted.
    void retryRunsTheSameTransfer_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::newRow("upload") << true;
        QTest::newRow("download") << false;
    }

    void retryRunsTheSameTransfer()
    {
        QFETCH(bool, upload);
        StoreFixture f;
        f.makeFolder(u"Папка"_s);
        f.putFile(u"Папка/cloud.txt"_s, "cloud content");
        AppStore *store = f.createSignedIn();
        const QString route = upload ? uploadRoute : downloadRoute;
        // With -1 the fault outlasts the first failure, so the first retry fails too, until
        // clearFaults() lifts it.
        f.server().addFault(route, failing(), -1);
        // A download needs a target that does not exist yet. The placeholder file is made just to
        // learn the fixture's local folder, and saved.txt is then named inside it.
        const QString local = upload ? f.makeLocalFile(u"local.txt"_s, "local content")
                                     : QFileInfo(f.makeLocalFile(u"placeholder"_s)).absolutePath() + u"/saved.txt"_s;
        const QString cloud = upload ? u"/Папка/local.txt"_s : u"/Папка/cloud.txt"_s;
        if (upload) {
            runTask(store->uploadFiles({local}, u"/Папка"_s));
        } else {
            f.desktop().saveLocation = local;
            runTask(store->downloadToComputer(StoreFixture::resource(u"disk:/Папка/cloud.txt"_s)));
        }
        QVERIFY(rowFor(store, cloud));
        QVERIFY(rowFor(store, cloud)->isError);

        store = f.createSignedIn();
        QVERIFY(rowFor(store, cloud));
        const TransferTask failed = *rowFor(store, cloud);
        QVERIFY(store->canRetry(failed));
        runTask(store->retryTransfer(failed.id));
        // A retry replaces the failed row: the old id is gone and the new attempt has a row with a
        // new id, whether it fails or arrives.
        QVERIFY(!store->history()->entry(failed.id));
        QVERIFY(rowFor(store, cloud));
        const TransferTask again = *rowFor(store, cloud);
        QVERIFY(again.id != failed.id);
        QVERIFY(again.isError);
        QCOMPARE(again.localPath, failed.localPath);

        f.server().clearFaults();
        runTask(store->retryTransfer(again.id));
        QVERIFY(!store->history()->entries().isEmpty());
        const TransferTask arrived = store->history()->entries().first();
        QCOMPARE(arrived.path, failed.path);
        QCOMPARE(arrived.localPath, failed.localPath);
        QCOMPARE(arrived.kind, failed.kind);
        QVERIFY(arrived.isFinished && !arrived.isError);
        // Three attempts were made, yet one row is left, because each retry took the place of the
        // row before it.
        QCOMPARE(store->history()->entries().size(), 1);
        if (upload) {
            QFile stored(f.server().root() + u"/Папка/local.txt"_s);
            QVERIFY(stored.open(QIODevice::ReadOnly));
            QCOMPARE(stored.readAll(), QByteArray("local content"));
        } else {
            QFile saved(local);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), QByteArray("cloud content"));
        }
        QVERIFY(!store->canRetry(arrived));
    }

    // A sync transfer that failed: its retry wakes a run over its folder at once.
    void retryOfASyncRowRunsItsFolder()
    {
        StoreFixture f;
        f.makeFolder(u"A"_s);
        f.putFile(u"A/b.txt"_s, "bee");
        AppStore *store = f.createSignedIn();
        f.server().addFault(downloadRoute, failing(), -1);
        store->syncEngine()->setGlobalMode(SyncMode::everywhere);
        store->syncEngine()->setSyncEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(rowFor(store, u"/A/b.txt"_s) && rowFor(store, u"/A/b.txt"_s)->isError, 10000);
        // Waits for the failing run to end, so that the file fetched later comes from the run the
        // retry wakes and not from this one.
        QTRY_VERIFY_WITH_TIMEOUT(!store->syncEngine()->isRunning(), 10000);
        const TransferTask failed = *rowFor(store, u"/A/b.txt"_s);
        QCOMPARE(failed.origin, TransferTask::Origin::sync);
        QVERIFY(store->canRetry(failed));

        f.server().clearFaults();
        runTask(store->retryTransfer(failed.id));
        QVERIFY(!store->history()->entry(failed.id));
        // For a sync row the retry wakes a run and does not itself carry the file, so the file and
        // its new row are waited for after the task has ended.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(f.syncFolder() + u"/A/b.txt"_s), 10000);
        QTRY_VERIFY(rowFor(store, u"/A/b.txt"_s) && rowFor(store, u"/A/b.txt"_s)->isFinished
                    && !rowFor(store, u"/A/b.txt"_s)->isError);

        // While sync is off, a failed sync row offers no retry.
        TransferTask off = failed;
        store->syncEngine()->setSyncEnabled(false);
        QVERIFY(!store->canRetry(off));
    }

    // The file is read strictly: rows with a missing or malformed field are skipped, the rest
    // kept as written (names with control characters included).
    void readSkipsMalformedRows_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("rows");
        QTest::newRow("good") << historyFile({goodRow()}) << 1;
        QTest::newRow("not JSON") << QByteArray("{\"version\":1,\"entries\":[") << 0;
        // Another version rejects the file as a whole, even though its row is well formed.
        QTest::newRow("other version") << QJsonDocument(QJsonObject{{u"version"_s, 2}, {u"entries"_s, QJsonArray{goodRow()}}}).toJson() << 0;
        // Puts a good row before a copy with one field changed, or removed when the value is
        // undefined. One row is expected back, which shows that a bad row does not take its
        // neighbours with it.
        auto bad = [](const QString &key, const QJsonValue &value) {
            QJsonObject row = goodRow();
            // A new id comes first, since a row sharing the good row's id would be skipped as a
            // duplicate and the changed field would go untested. Setting it before the change also
            // lets the "no id" case remove it again.
            row.insert(u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces));
            if (value.isUndefined())
                row.remove(key);
            else
                row.insert(key, value);
            return historyFile({goodRow(), row});
        };
        QTest::newRow("no id") << bad(u"id"_s, QJsonValue::Undefined) << 1;
        QTest::newRow("id twice") << historyFile({goodRow(), goodRow()}) << 1;
        QTest::newRow("unknown kind") << bad(u"kind"_s, u"move"_s) << 1;
        QTest::newRow("path a number") << bad(u"path"_s, 5) << 1;
        QTest::newRow("empty path") << bad(u"path"_s, u""_s) << 1;
        QTest::newRow("negative bytes") << bad(u"bytesDone"_s, -1) << 1;
        QTest::newRow("fractional bytes") << bad(u"bytesTotal"_s, 1.5) << 1;
        QTest::newRow("bad time") << bad(u"startedAt"_s, u"yesterday"_s) << 1;
        QTest::newRow("unknown state") << bad(u"state"_s, u"lost"_s) << 1;
        QTest::newRow("huge error") << bad(u"error"_s, QString(40000, u'x')) << 1;
        QTest::newRow("a row that is not an object") << historyFile({goodRow(), u"row"_s}) << 1;
    }

    void readSkipsMalformedRows()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, rows);
        QTemporaryDir dir;
        QFile file(dir.filePath(u"history.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing writes out what is buffered, so the reader, which opens the file by name, sees
        // all of it.
        file.close();
        const QList<TransferTask> read = ActivityHistory::read(file.fileName());
        QCOMPARE(read.size(), rows);
        // In each case that keeps a row, the good one comes first in the file, so the first row
        // read must carry its values: state "failed" becomes finished with an error, and the time
        // is read as UTC.
        if (rows > 0) {
            const TransferTask &row = read.first();
            QCOMPARE(row.path, u"/Документы/\u001b[31mкрасный\u202e.txt"_s);
            QCOMPARE(row.origin, TransferTask::Origin::user);
            QVERIFY(row.isFinished && row.isError);
            QCOMPARE(row.errorMessage, u"Ошибка загрузки"_s);
            QCOMPARE(row.startedAt, QDateTime(QDate(2027, 1, 2), QTime(10, 0), Qt::UTC));
        }
    }
};

// Runs the cases with an event loop but no GUI, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestActivityHistory)
#include "tst_activityhistory.moc"
