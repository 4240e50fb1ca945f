// The run's frame against the stand-in server: final states, guards, the schedule, detach(),
// destruction during a run, and the transfer task list.

#include "syncfixture.h"

#include "util/async.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// Runs a sync engine against a server that can be told to delay, drop or fail chosen requests,
// then checks the reported state, the signals, the task list and the files on disk. A new fixture
// is built before each test function and data row, so faults, requests and files do not carry
// over. Faults go in before the run they are meant for. Tests that look only at the outcome wait
// in f->run(), while those that act in the middle of a run start syncNow() themselves and then
// poll, which lets the event loop carry the run on.
class TestSyncEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void finalState_data();
    void finalState();
    void secondRunRefusedWhileRunning();
    void switchedOff();
    void detachDuringRun();
    void destroyedDuringRun();
    void schedule();
    void thirtyTasksKept();
    void failingDownloadLeavesTheRest();

private:
    // Rebuilt for each test because some tests take it apart, resetting f->engine or f->api, and
    // would leave nothing usable for the next one.
    std::unique_ptr<SyncFixture> f;
};

void TestSyncEngine::init()
{
    // Qt Test calls init() before each data row too, so the five failing setups of finalState()
    // never meet each other's faults.
    f = std::make_unique<SyncFixture>();
    QVERIFY(f->start(SyncMode::everywhere));
}

void TestSyncEngine::cleanup()
{
    f.reset();
}

void TestSyncEngine::finalState_data()
{
    // Picks the branch in finalState(); "none" matches no branch there and leaves the fixture as
    // it is.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message"); // a prefix of the expected message
    QTest::newRow("success") << u"none"_s << int(SyncState::Kind::success) << QString();
    QTest::newRow("expired token") << u"token"_s << int(SyncState::Kind::error) << u"Не авторизован"_s;
    QTest::newRow("no connection") << u"drop"_s << int(SyncState::Kind::offline) << QString();
    QTest::newRow("server failure") << u"500"_s << int(SyncState::Kind::error) << QString();
    // The cloud holds one file, so the count is 1 and the quoted path is that file's.
    QTest::newRow("download refused") << u"download"_s << int(SyncState::Kind::error)
                                      << u"Не синхронизировано объектов: 1. «/a.txt»: Ошибка скачивания"_s;
    QTest::newRow("folder not creatable") << u"folder"_s << int(SyncState::Kind::error)
                                          << u"Не удалось создать папку"_s;
}

void TestSyncEngine::finalState()
{
    QFETCH(QString, setup);
    QFETCH(int, kind);
    QFETCH(QString, message);
    // Gives every row something to download; without it the "download" fault would meet no request
    // and that run would succeed.
    QVERIFY(f->cloudFile(u"a.txt"_s, "0123456789"));
    if (setup == u"token") {
        f->engine->setApi(f->makeClient(u"revoked"_s));
    } else if (setup == u"drop") {
        DevServer::Fault fault;
        fault.dropConnection = true;
        // With -1 the fault is not used up by the first request. Otherwise the resend would get
        // through and the run would not end offline.
        f->server->addFault(u"GET /v1/disk/resources"_s, fault, -1); // Qt resends once
    } else if (setup == u"500") {
        DevServer::Fault fault;
        fault.status = 500;
        fault.body = R"({"message":"Сбой","description":"Сбой на сервере","error":"Internal"})";
        f->server->addFault(u"GET /v1/disk/resources"_s, fault);
    } else if (setup == u"download") {
        DevServer::Fault fault;
        fault.status = 500;
        f->server->addFault(u"GET /transfer/download/*"_s, fault);
    } else if (setup == u"folder") {
        // A regular file stands where a parent folder is needed, so "blocker/Sync" cannot be
        // created whatever the permissions are.
        QVERIFY(SyncFixture::write(f->dir.filePath(u"blocker"_s), "x"));
        f->engine->setSyncFolder(f->dir.filePath(u"blocker/Sync"_s));
    }
    // Connected after the setup, so only the changes made by the run are counted.
    QSignalSpy states(f->engine.get(), &SyncEngine::stateChanged);
    f->run();
    // Exactly two changes: into syncing, then into the final state. An intermediate state or a
    // repeated signal would fail here.
    QCOMPARE(states.size(), 2);
    QCOMPARE(states.first().first().value<SyncState>(), SyncState::syncing());
    QCOMPARE(int(f->engine->state().kind()), kind);
    // An empty prefix matches any text, so rows without a message check nothing here.
    QVERIFY2(f->engine->state().message().startsWith(message), qPrintable(f->engine->state().message()));
    // Covers the "server failure" row, whose prefix is empty: an error must still carry some text.
    if (kind == int(SyncState::Kind::error))
        QVERIFY(!f->engine->state().message().isEmpty());
    // The date is set after a failed run as well, not only after a successful one.
    QVERIFY(f->engine->lastSyncDate().isValid());
    QVERIFY(!f->engine->isRunning());
    if (setup == u"none")
        QCOMPARE(f->local(u"a.txt"_s), QByteArray("0123456789"));
    if (setup == u"folder") // the reason in the user's language, not the system's English
        QVERIFY2(f->engine->state().message().endsWith(u"»: часть пути не является папкой"_s),
                 qPrintable(f->engine->state().message()));
}

void TestSyncEngine::secondRunRefusedWhileRunning()
{
    DevServer::Fault slow;
    // Holds the first run at its listing long enough for the second call to arrive while it is
    // still going.
    slow.delayMs = 300;
    f->server->addFault(u"GET /v1/disk/resources"_s, slow);
    QSignalSpy dates(f->engine.get(), &SyncEngine::lastSyncDateChanged);
    QSignalSpy states(f->engine.get(), &SyncEngine::stateChanged);
    // The coroutine runs up to its first wait before the call returns, so isRunning() is already
    // true on the next line. The task is kept to be awaited later.
    QCoro::Task<void> first = f->engine->syncNow();
    QVERIFY(f->engine->isRunning());
    runTask(f->engine->syncNow()); // returns at once
    // A refused run leaves no trace: no new date, and the single state change is the first run's
    // move to syncing.
    QCOMPARE(dates.size(), 0);
    QCOMPARE(states.size(), 1);
    runTask(std::move(first));
    QCOMPARE(dates.size(), 1);
    // One listing in total shows that the second call never reached the server.
    QCOMPARE(f->count(u"GET /v1/disk/resources"_s), 1);
}

void TestSyncEngine::switchedOff()
{
    f->engine->setSyncEnabled(false);
    f->run();
    QCOMPARE(f->server->requests().size(), 0);
    QCOMPARE(f->engine->state(), SyncState::idle());
    QVERIFY(!f->engine->lastSyncDate().isValid());
    // No f->run() here: the setter itself must start the run, so the test can only poll for its
    // end.
    f->engine->setSyncEnabled(true); // starts a run
    QTRY_COMPARE_WITH_TIMEOUT(f->engine->state(), SyncState::success(), 10000);
}

void TestSyncEngine::detachDuringRun()
{
    QVERIFY(f->cloudFile(u"a.txt"_s, "kept alive"));
    DevServer::Fault slow;
    slow.delayMs = 200;
    f->server->addFault(u"GET /v1/disk/resources"_s, slow);
    std::weak_ptr<DiskAPIClient> client = f->api;
    // Drops the fixture's own reference, which leaves the engine and the run as the holders to
    // tell apart.
    f->api.reset();
    launchDetached(f->engine->syncNow(), u"test run"_s);
    // The event loop has not turned since the launch, so the run is still waiting for its listing
    // when the engine lets go.
    f->engine->detach();
    QCOMPARE(f->engine->state(), SyncState::idle());
    QVERIFY(!f->engine->api());
    QVERIFY(!client.expired()); // the run holds its client
    // The engine shows idle at once, yet the detached run goes on and still reports its result
    // when it ends.
    QTRY_COMPARE_WITH_TIMEOUT(f->engine->state(), SyncState::success(), 10000);
    QCOMPARE(f->local(u"a.txt"_s), QByteArray("kept alive"));
    // The client goes only when the run releases it, so this also shows that the run does not
    // linger.
    QTRY_VERIFY(client.expired());
}

void TestSyncEngine::destroyedDuringRun()
{
    QVERIFY(f->cloudFile(u"a.txt"_s, "abc"));
    DevServer::Fault slow;
    slow.delayMs = 100;
    f->server->addFault(u"GET /transfer/download/*"_s, slow);
    launchDetached(f->engine->syncNow(), u"test run"_s);
    // Waits until the server has the download request, so the engine is destroyed while the run is
    // suspended on the reply.
    QTRY_COMPARE_WITH_TIMEOUT(f->count(u"GET /transfer/download/*"_s), 1, 10000);
    f->engine.reset();
    // The run resumes after the download and must end quietly without its engine.
    std::weak_ptr<DiskAPIClient> client = f->api;
    f->api.reset();
    // With the engine and the fixture's reference gone, only the run can hold the client. A run
    // that hung would keep it alive until the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(client.expired(), 10000);
}

void TestSyncEngine::schedule()
{
    QSignalSpy finished(f->engine.get(), &SyncEngine::runFinished);
    // A minute is far longer than the test waits, so the one finished run comes from startTimer()
    // and not from a tick.
    f->engine->setSyncInterval(60'000);
    f->engine->startTimer();
    f->engine->startTimer(); // its immediate run is refused: the first is still going
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(f->count(u"GET /v1/disk/resources"_s), 1);

    // Full walks at every tick (their pacing by cost is tst_syncschedule's).
    f->engine->setSyncInterval(50);
    f->engine->setFullWalkBounds(50, 50);
    f->engine->startTimer();
    // The spy still holds the run counted above, so four means at least three more.
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 4, 10000);
    f->engine->detach();
    QVERIFY(!f->engine->isTimerActive());
}

void TestSyncEngine::thirtyTasksKept()
{
    // One file more than the list keeps, f00 to f30. The zero padding makes name order the same as
    // number order.
    for (int i = 0; i < 31; ++i)
        QVERIFY(f->cloudFile(u"f%1.txt"_s.arg(i, 2, 10, QChar(u'0')), "x"));
    QSignalSpy changes(f->engine.get(), &SyncEngine::tasksChanged);
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    const QList<TransferTask> &tasks = f->engine->tasks();
    QCOMPARE(tasks.size(), 30);
    QCOMPARE(tasks.first().path, u"disk:/f30.txt"_s); // newest first
    QCOMPARE(tasks.last().path, u"disk:/f01.txt"_s);  // f00, the first, is gone
    for (const TransferTask &task : tasks) {
        QVERIFY(task.isFinished && !task.isError);
        QCOMPARE(task.progress, 1.0);
        QCOMPARE(task.kind, TransferTask::Kind::download);
    }
    QSet<QUuid> ids;
    for (const TransferTask &task : tasks)
        ids.insert(task.id);
    QCOMPARE(ids.size(), 30);
    // Counts signals, not entries: the list stops at 30, but each of the 31 downloads must have
    // announced itself.
    QVERIFY(changes.size() >= 31);
}

void TestSyncEngine::failingDownloadLeavesTheRest()
{
    // One bad item does not stop the run: the others are synced, the run ends in error with the
    // count, and the failed task carries its text.
    QVERIFY(f->cloudFile(u"a.txt"_s, "aaaa"));
    QVERIFY(f->cloudFile(u"b.txt"_s, "bbbb"));
    QVERIFY(f->cloudFile(u"c.txt"_s, "cccc"));
    DevServer::Fault broken;
    // No repeat count is given, so the fault is spent on one request and the other two downloads
    // succeed.
    broken.status = 500;
    f->server->addFault(u"GET /transfer/download/*"_s, broken);
    f->run();
    // The downloads go side by side: the fault meets whichever of them asked first.
    const QList<TransferTask> tasks = f->engine->tasks();
    QCOMPARE(tasks.size(), 3);
    QString failed;
    QStringList done;
    for (const TransferTask &task : tasks) {
        // "disk:/a.txt" gives "a.txt".
        const QString name = task.path.mid(task.path.lastIndexOf(u'/') + 1);
        QVERIFY(task.isFinished);
        if (task.isError) {
            // A second failed task stops the test here, with its name in the output.
            QVERIFY2(failed.isEmpty(), qPrintable(name));
            failed = name;
            QCOMPARE(task.errorMessage, u"Ошибка скачивания"_s);
        } else {
            done << name;
        }
    }
    QVERIFY(!failed.isEmpty());
    QCOMPARE(f->engine->state(),
             SyncState::error(u"Не синхронизировано объектов: 1. «/"_s + failed + u"»: Ошибка скачивания"_s));
    QVERIFY(!f->hasLocal(failed));
    // entryList() below sorts by name, so this list must be sorted to compare equal.
    done.sort();
    for (const QString &name : std::as_const(done))
        QCOMPARE(f->local(name), name.left(1).toUtf8().repeated(4));
    QCOMPARE(QDir(f->localRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             done); // no partial file left behind

    // The fault is used up, so a plain second run picks up the file that failed. Its task is the
    // newest and comes first.
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->taskLines().first(), u"download disk:/"_s + failed + u" done"_s);
    QCOMPARE(f->local(failed), failed.left(1).toUtf8().repeated(4));
}

QTEST_GUILESS_MAIN(TestSyncEngine)
#include "tst_syncengine.moc"
