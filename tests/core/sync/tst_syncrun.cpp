// A run as an object of its own: given its inputs, it needs no engine; its observer hears of
// every transfer, its hook is called before each action (where a change made between the
// decision and the action is checked for), and an exclusion leaves an entry alone.

#include "syncfixture.h"

#include "sync/syncrun.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Recorder : SyncRunObserver {
    QStringList tasks;
    int walks = 0;
    void taskStarted(TransferTask::Kind kind, const QString &path, const QString &, qint64) override
    {
        tasks << rawValue(kind) + u' ' + path;
    }
    void taskFinished(bool success, const QString &) override { tasks.last() += success ? u" done"_s : u" failed"_s; }
    void walkEnded(const SyncSchedule::Plan &, bool, const SyncRunStats &, int) override { ++walks; }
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

QTEST_GUILESS_MAIN(TestSyncRun)
#include "tst_syncrun.moc"
