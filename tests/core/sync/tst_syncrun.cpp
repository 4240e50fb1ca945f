// A run as an object of its own: given its inputs, it needs no engine; its observer hears of
// every transfer, its hook is called before each action (where a change made between the
// decision and the action is checked for), and an exclusion leaves an entry alone.

#include "syncfixture.h"

#include "sync/syncrun.h"

#include "util/async.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct Recorder : SyncRunObserver {
    QStringList tasks;
    QHash<QUuid, qsizetype> taskIndex;
    int walks = 0;
    void taskStarted(const QUuid &task, TransferTask::Kind kind, const QString &path, const QString &, qint64) override
    {
        taskIndex.insert(task, tasks.size());
        tasks << rawValue(kind) + u' ' + path;
    }
    void taskFinished(const QUuid &task, bool success, const QString &) override
    {
        tasks[taskIndex.value(task)] += success ? u" done"_s : u" failed"_s;
    }
    void walkEnded(const SyncSchedule::Plan &, bool, const SyncRunStats &, int) override { ++walks; }
    SyncSchedule::Plan walkPlan() override { return plan; }
    SyncSchedule::Plan plan; // the whole tree unless told
};

// What the hook does before the action on one key.
struct StepAction {
    QStringList seen; // "action key"
    QString key;
    std::function<void()> change;
};

QCoro::Task<void> takeStep(StepAction *steps, SyncRunStep step)
{
    steps->seen << rawValue(step.action) + u' ' + step.key;
    if (step.key == steps->key && steps->change)
        steps->change();
    co_return;
}

} // namespace

class TestSyncRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void runsWithoutEngine();
    void hookSeesEveryAction();
    void localEditBeforeDownloadIsKept();
    void exclusionLeavesEntryAlone();
    void transfersOverlap_data();
    void transfersOverlap();
    void limitedRunKeepsToTheLimit_data();
    void limitedRunKeepsToTheLimit();
    void abandonEndsEveryTransfer();
    void failedFlushRecordsNothingOfItsBatch();
    void moveSeenByPartWalk_data();
    void moveSeenByPartWalk();

private:
    SyncRun::Inputs inputs(Recorder *observer) const;
    SyncState exec(SyncRun::Inputs in) const;

    std::unique_ptr<SyncFixture> f;
};

void TestSyncRun::init()
{
    f = std::make_unique<SyncFixture>();
    QVERIFY(f->start());
}

void TestSyncRun::cleanup()
{
    f.reset();
}

SyncRun::Inputs TestSyncRun::inputs(Recorder *observer) const
{
    SyncRun::Inputs in;
    in.api = f->api;
    in.root = f->localRoot();
    in.journalFolder = f->journalFolder();
    in.accountKey = u"test-account"_s;
    in.policy.globalMode = SyncMode::everywhere;
    in.observer = observer;
    return in;
}

SyncState TestSyncRun::exec(SyncRun::Inputs in) const
{
    auto run = std::make_shared<SyncRun>(std::move(in));
    const auto outcome = runTask(run->exec());
    return outcome.value.value_or(SyncState::idle());
}

void TestSyncRun::runsWithoutEngine()
{
    QVERIFY(f->cloudFile(u"a.txt"_s, "from the cloud"));
    QVERIFY(f->localFile(u"b.txt"_s, "from here"));
    Recorder observer;
    QCOMPARE(exec(inputs(&observer)), SyncState::success());
    QCOMPARE(f->local(u"a.txt"_s), "from the cloud");
    QCOMPARE(f->cloud(u"b.txt"_s), "from here");
    observer.tasks.sort();
    QCOMPARE(observer.tasks, (QStringList{u"download disk:/a.txt done"_s, u"upload /b.txt done"_s}));
    QCOMPARE(observer.walks, 1);
    // Nobody watching is fine too, and the journal it wrote makes the next run idle.
    QCOMPARE(exec(inputs(nullptr)), SyncState::success());
    QCOMPARE(f->count(u"PUT /transfer/upload/*"_s), 1);
}

void TestSyncRun::hookSeesEveryAction()
{
    QVERIFY(f->cloudFile(u"A/a.txt"_s, "cloud"));
    QVERIFY(f->localFile(u"b.txt"_s, "local"));
    StepAction steps;
    SyncRun::Inputs in = inputs(nullptr);
    in.beforeAction = [&steps](SyncRunStep step) { return takeStep(&steps, std::move(step)); };
    QCOMPARE(exec(in), SyncState::success());
    steps.seen.sort();
    QCOMPARE(steps.seen, (QStringList{u"createLocalFolder /A"_s, u"download /A/a.txt"_s, u"upload /b.txt"_s}));
    // In step: no action, no call.
    steps.seen.clear();
    QCOMPARE(exec(in), SyncState::success());
    QCOMPARE(steps.seen, (QStringList{u"enterFolder /A"_s}));
}

void TestSyncRun::localEditBeforeDownloadIsKept()
{
    // Synced, then edited in the cloud: the run decides to download; between that decision and
    // the download the file is edited here too. The local edit must survive.
    QVERIFY(f->cloudFile(u"doc.txt"_s, "v1"));
    QCOMPARE(exec(inputs(nullptr)), SyncState::success());
    QCOMPARE(f->local(u"doc.txt"_s), "v1");
    QVERIFY(f->cloudFile(u"doc.txt"_s, "cloud v2"));
    StepAction steps;
    steps.key = u"/doc.txt"_s;
    steps.change = [this] { QVERIFY(f->localFile(u"doc.txt"_s, "local edit, longer")); };
    SyncRun::Inputs in = inputs(nullptr);
    in.beforeAction = [&steps](SyncRunStep step) { return takeStep(&steps, std::move(step)); };
    const SyncState state = exec(in);
    QCOMPARE(steps.seen, (QStringList{u"download /doc.txt"_s}));
    QCOMPARE(state.kind(), SyncState::Kind::error);
    QCOMPARE(f->local(u"doc.txt"_s), "local edit, longer");
    QCOMPARE(f->cloud(u"doc.txt"_s), "cloud v2");
}

void TestSyncRun::exclusionLeavesEntryAlone()
{
    QVERIFY(f->cloudFile(u"keep/a.txt"_s, "cloud"));
    QVERIFY(f->localFile(u"skip.tmp"_s, "local"));
    QVERIFY(f->localFile(u"b.txt"_s, "local"));
    QStringList asked;
    SyncRun::Inputs in = inputs(nullptr);
    in.excluded = [&asked](const QString &path, bool isDir) {
        asked << path + (isDir ? u"/"_s : QString());
        return path.endsWith(u".tmp") || path == u"keep";
    };
    QCOMPARE(exec(in), SyncState::success());
    QVERIFY(!f->hasCloud(u"skip.tmp"_s));
    QVERIFY(!f->hasLocal(u"keep"_s));
    QCOMPARE(f->cloud(u"b.txt"_s), "local");
    asked.sort();
    QCOMPARE(asked, (QStringList{u"b.txt"_s, u"keep/"_s, u"skip.tmp"_s}));
}

void TestSyncRun::transfersOverlap_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("downloads") << false;
    QTest::newRow("uploads") << true;
}

// Eight files, four at a time: each transfer is held by the stand-in for a while, so the first
// four are in flight together, the fifth starts only once one of them has ended, and the eight
// go over at most four kept-alive connections.
void TestSyncRun::transfersOverlap()
{
    QFETCH(bool, upload);
    constexpr int Files = 8;
    constexpr int Limit = 4;
    constexpr int DelayMs = 400;
    for (int i = 0; i < Files; ++i) {
        const QString name = u"f%1.txt"_s.arg(i);
        QVERIFY(upload ? f->localFile(name, name.toUtf8()) : f->cloudFile(name, name.toUtf8()));
    }
    const QString route = upload ? u"PUT /transfer/upload/*"_s : u"GET /transfer/download/*"_s;
    DevServer::Fault held;
    held.delayMs = DelayMs;
    f->server->addFault(route, held, -1);
    Recorder observer;
    SyncRun::Inputs in = inputs(&observer);
    in.maxConcurrentTransfers = Limit;
    QCOMPARE(exec(in), SyncState::success());
    f->server->clearFaults();

    QList<DevServer::RecordedRequest> transfers = f->server->requests(route);
    QCOMPARE(transfers.size(), Files);
    std::sort(transfers.begin(), transfers.end(), [](const auto &a, const auto &b) { return a.atMs < b.atMs; });
    const qint64 first = transfers.first().atMs;
    QVERIFY2(transfers.at(Limit - 1).atMs - first < DelayMs,
             qPrintable(u"the fourth began %1 ms after the first"_s.arg(transfers.at(Limit - 1).atMs - first)));
    QVERIFY2(transfers.at(Limit).atMs - first >= DelayMs,
             qPrintable(u"the fifth began %1 ms after the first"_s.arg(transfers.at(Limit).atMs - first)));
    QSet<int> connections;
    for (const auto &request : std::as_const(transfers))
        connections.insert(request.remotePort);
    QVERIFY2(connections.size() <= Limit, qPrintable(u"%1 connections"_s.arg(connections.size())));

    for (int i = 0; i < Files; ++i) {
        const QString name = u"f%1.txt"_s.arg(i);
        QCOMPARE(upload ? f->cloud(name) : f->local(name), name.toUtf8());
    }
    QCOMPARE(observer.tasks.size(), Files);
    for (const QString &task : std::as_const(observer.tasks))
        QVERIFY2(task.endsWith(u" done"), qPrintable(task));
    // Every one of them recorded: the next run transfers nothing.
    f->server->clearRequests();
    QCOMPARE(exec(inputs(nullptr)), SyncState::success());
    QCOMPARE(f->count(route), 0);
}

void TestSyncRun::limitedRunKeepsToTheLimit_data()
{
    transfersOverlap_data();
}

// Under a rate limit a run's four transfers go at once and share the limit: together they take
// about their bytes over the rate (less a quarter of a second's worth that may go before the
// first pause), and every file arrives whole.
void TestSyncRun::limitedRunKeepsToTheLimit()
{
    QFETCH(bool, upload);
    constexpr qint64 Rate = 300 * 1000;
    constexpr int Files = 4;
    constexpr qsizetype Size = 150 * 1000; // 2 s for the four at the rate, 0.5 s for one
    QList<QByteArray> contents;
    for (int i = 0; i < Files; ++i) {
        QByteArray data(Size, Qt::Uninitialized);
        for (qsizetype b = 0; b < Size; ++b)
            data[b] = char((b * 7 + b / 991 + i) & 0xff);
        const QString name = u"f%1.bin"_s.arg(i);
        QVERIFY(upload ? f->localFile(name, data) : f->cloudFile(name, data));
        contents << data;
    }
    NetworkSettings settings = f->api->networkSettings();
    (upload ? settings.maxUploadRate : settings.maxDownloadRate) = Rate;
    f->api->setNetworkSettings(settings);
    SyncRun::Inputs in = inputs(nullptr);
    in.maxConcurrentTransfers = Files;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(exec(in), SyncState::success());
    const qint64 elapsed = clock.elapsed();

    for (int i = 0; i < Files; ++i) {
        const QString name = u"f%1.bin"_s.arg(i);
        QVERIFY2((upload ? f->cloud(name) : f->local(name)) == contents.at(i), qPrintable(name));
    }
    const qint64 least = (Files * Size - Rate / 4) * 1000 / Rate;
    QVERIFY2(elapsed >= least, qPrintable(u"%1 ms, expected at least %2 ms"_s.arg(elapsed).arg(least)));
    // All four in flight at once: one after another, the fourth would begin 1.5 s after the first.
    QList<DevServer::RecordedRequest> transfers
        = f->server->requests(upload ? u"PUT /transfer/upload/*"_s : u"GET /transfer/download/*"_s);
    QCOMPARE(transfers.size(), Files);
    qint64 first = transfers.first().atMs;
    qint64 last = first;
    for (const auto &request : std::as_const(transfers)) {
        first = std::min(first, request.atMs);
        last = std::max(last, request.atMs);
    }
    QVERIFY2(last - first < 500, qPrintable(u"the last began %1 ms after the first"_s.arg(last - first)));
}

// A run abandoned while its transfers are held by the stand-in ends all of them at once: the
// run returns long before the stand-in would answer, leaving no file, no temporary file and no
// record behind.
void TestSyncRun::abandonEndsEveryTransfer()
{
    for (int i = 0; i < 4; ++i)
        QVERIFY(f->cloudFile(u"f%1.txt"_s.arg(i), "cloud"));
    DevServer::Fault held;
    held.delayMs = 30000;
    f->server->addFault(u"GET /transfer/download/*"_s, held, -1);
    SyncRun::Inputs in = inputs(nullptr);
    in.maxConcurrentTransfers = 4;
    auto run = std::make_shared<SyncRun>(std::move(in));
    std::optional<SyncState> ended;
    auto watch = [](std::shared_ptr<SyncRun> run, std::optional<SyncState> *ended) -> QCoro::Task<void> {
        *ended = co_await run->exec();
    };
    launchDetached(watch(run, &ended), u"run"_s);
    QTRY_COMPARE(f->count(u"GET /transfer/download/*"_s), 4);
    run->abandon();
    QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 10000);
    QCOMPARE(*ended, SyncState::idle());
    QCOMPARE(QDir(f->localRoot()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    f->server->clearFaults();
    Recorder observer;
    QCOMPARE(exec(inputs(&observer)), SyncState::success());
    QCOMPARE(observer.tasks.size(), 4); // nothing was recorded: all four come down now
}

// Downloads are placed and recorded a batch at a time, once their bytes are flushed. In "A" the
// flush fails (a file of the batch is gone by then): no file of it takes its name or is
// recorded, and the next run fetches them again; "B"'s batch flushed and is recorded.
void TestSyncRun::failedFlushRecordsNothingOfItsBatch()
{
    for (const QString &folder : {u"A"_s, u"B"_s}) {
        for (int i = 0; i < 3; ++i)
            QVERIFY(f->cloudFile(folder + u"/f%1.txt"_s.arg(i), "cloud"));
    }
    const QString folderA = f->localRoot() + u"/A"_s;
    SyncRun::Inputs in = inputs(nullptr);
    in.maxConcurrentTransfers = 1;
    StepAction steps;
    steps.key = u"/A/f2.txt"_s;
    steps.change = [folderA] {
        // The first two of "A" came down and wait for their batch's flush: one of them goes.
        const QStringList waiting = QDir(folderA).entryList({u".nimbrel-download-*"_s}, QDir::Files | QDir::Hidden);
        QCOMPARE(waiting.size(), 2);
        QVERIFY(QFile::remove(folderA + u'/' + waiting.first()));
    };
    in.beforeAction = [&steps](SyncRunStep step) { return takeStep(&steps, std::move(step)); };
    const SyncState state = exec(in);
    QCOMPARE(state.kind(), SyncState::Kind::error);
    QVERIFY2(state.message().contains(u"Не синхронизировано объектов: 3"), qPrintable(state.message()));
    QCOMPARE(QDir(folderA).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(f->local(u"B/f0.txt"_s), "cloud");

    Recorder observer;
    QCOMPARE(exec(inputs(&observer)), SyncState::success());
    observer.tasks.sort();
    QCOMPARE(observer.tasks, (QStringList{u"download disk:/A/f0.txt done"_s, u"download disk:/A/f1.txt done"_s,
                                          u"download disk:/A/f2.txt done"_s}));
}

void TestSyncRun::moveSeenByPartWalk_data()
{
    QTest::addColumn<QStringList>("named"); // the folders the part walk covers
    QTest::addColumn<bool>("moved");
    QTest::newRow("both folders named") << QStringList{u"From"_s, u"To"_s} << true;
    QTest::newRow("the new place named first") << QStringList{u"To"_s, u"From"_s} << true;
    QTest::newRow("only the new place named") << QStringList{u"To"_s} << true;
    // The old place alone cannot tell a move from a deletion: as before, the file comes back
    // there, and the walk of its new place later sends it up too. Nothing is lost.
    QTest::newRow("only the old place named") << QStringList{u"From"_s} << false;
}

void TestSyncRun::moveSeenByPartWalk()
{
    QFETCH(QStringList, named);
    QFETCH(bool, moved);
    QVERIFY(f->localFile(u"From/a.txt"_s, "moved between folders"));
    QVERIFY(f->localFile(u"To/keep.txt"_s, "stays"));
    QCOMPARE(exec(inputs(nullptr)), SyncState::success());

    QVERIFY(QFile::rename(f->localRoot() + u"/From/a.txt"_s, f->localRoot() + u"/To/a.txt"_s));
    Recorder observer;
    observer.plan.full = false;
    for (const QString &folder : std::as_const(named))
        observer.plan.folders << QStringList{folder};
    f->server->clearRequests();
    QCOMPARE(exec(inputs(&observer)), SyncState::success());
    QCOMPARE(f->count(u"POST /v1/disk/resources/move"_s), moved ? 1 : 0);
    QCOMPARE(f->hasCloud(u"To/a.txt"_s), moved);
    QCOMPARE(f->hasCloud(u"From/a.txt"_s), !moved);
    QCOMPARE(f->hasLocal(u"From/a.txt"_s), !moved);
    QCOMPARE(f->local(u"To/a.txt"_s), "moved between folders");
    if (moved)
        QVERIFY(observer.tasks.isEmpty());
}

QTEST_GUILESS_MAIN(TestSyncRun)
#include "tst_syncrun.moc"
