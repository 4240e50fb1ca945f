// When the engine walks what: full walks paced by their cost, the folders the watcher or the
// last-uploaded hint named walked alone in between, and full walks again where the watch does
// not reach or a part cannot be walked alone. The engine runs with a short tick against the
// stand-in; the full walks' interval is fixed so that only the changes make runs.

#include "syncfixture.h"

#include "sync/syncfolderwatcher.h"
#include "sync/syncschedule.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int tickMs = 50;
constexpr qint64 hourMs = 3'600'000;
constexpr int waitMs = 10'000;

// A listed file as the service describes it (through the decoder, whatever the record holds).
DiskResource uploaded(const QString &path, const QString &content)
{
    const QJsonObject json{
        {u"path"_s, path},
        {u"name"_s, path.mid(path.lastIndexOf(u'/') + 1)},
        {u"type"_s, u"file"_s},
        {u"md5"_s, QString::fromLatin1(QCryptographicHash::hash(content.toUtf8(), QCryptographicHash::Md5).toHex())},
        {u"size"_s, content.size()},
        {u"modified"_s, u"2026-01-01T00:00:00+00:00"_s},
    };
    return DiskResource::decode(json).value_or(DiskResource{});
}

// An item of the trash, deleted from origin (none: the service left it out).
DiskResource trashed(const QString &trashName, const std::optional<QString> &origin)
{
    QJsonObject json{
        {u"path"_s, QString(u"trash:/"_s + trashName)},
        {u"name"_s, trashName},
        {u"type"_s, u"file"_s},
        {u"size"_s, 1},
    };
    if (origin)
        json.insert(u"origin_path"_s, *origin);
    return DiskResource::decode(json).value_or(DiskResource{});
}

// A schedule whose first full walk is done (cost cpuMs and requests, ended at endMs).
SyncSchedule afterFullWalk(qint64 cpuMs = 1, qint64 endMs = 0, qint64 requests = 1)
{
    SyncSchedule schedule;
    schedule.take(endMs, false);
    schedule.fullWalkDone(cpuMs, requests, endMs, true);
    return schedule;
}

QStringList keysOf(const SyncSchedule::Plan &plan)
{
    QStringList keys;
    for (const QStringList &folder : plan.folders)
        keys << SyncSchedule::folderKey(folder);
    return keys;
}

} // namespace

class TestSyncSchedule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pacedByCost_data();
    void pacedByCost();
    void hintNamesFolders_data();
    void hintNamesFolders();
    void trashNamesFolders_data();
    void trashNamesFolders();
    void partsOnlyAfterCleanFullWalk();

    void hintSeesCloudUpload();
    void trashHintSeesCloudDeletion();
    void noFullWalkWhileNothingChanged();
    void fullWalkPacedByItsRequests();
    void localChangeRunsSoon();
    void watcherFailureFallsBackToFullWalks_data();
    void watcherFailureFallsBackToFullWalks();
    void partThatCannotBeWalkedAloneFallsBack();

private:
    // A tree of two levels, synced once, with the schedule running and quiet.
    bool startQuiet(SyncFixture &f, int maxWatches = -1);
};

void TestSyncSchedule::pacedByCost_data()
{
    QTest::addColumn<qint64>("cpuMs");
    QTest::addColumn<qint64>("requests");
    QTest::addColumn<qint64>("intervalMs");
    // 0.4 % of a core: 1.2 s of CPU pays for 300 s, this pace alone at most 30 minutes; 48
    // requests a minute: a page costs 1.25 s; bounded by the tick and by a day.
    QTest::newRow("cheap walk: the tick") << qint64(10) << qint64(3) << qint64(25'000);
    QTest::newRow("1.2 s: five minutes") << qint64(1200) << qint64(100) << qint64(300'000);
    QTest::newRow("huge CPU: its cap") << qint64(100'000) << qint64(1) << SyncSchedule::maxCpuPacedMs;
    QTest::newRow("1,001 pages: 21 minutes") << qint64(200) << qint64(1001) << qint64(1'251'250);
    QTest::newRow("10,001 pages: 3.5 hours") << qint64(2000) << qint64(10'001) << qint64(12'501'250);
    QTest::newRow("pages past the CPU cap") << qint64(100'000) << qint64(2000) << qint64(2'500'000);
    QTest::newRow("a million pages: a day") << qint64(1000) << qint64(1'000'000) << SyncSchedule::defaultMaxFullMs;
}

void TestSyncSchedule::pacedByCost()
{
    QFETCH(qint64, cpuMs);
    QFETCH(qint64, requests);
    QFETCH(qint64, intervalMs);
    QVERIFY(SyncSchedule().fullWalkDue(0)); // none yet
    SyncSchedule schedule = afterFullWalk(cpuMs, 1000, requests);
    QCOMPARE(schedule.fullIntervalMs(), intervalMs);
    QVERIFY(!schedule.fullWalkDue(1000 + intervalMs - 1));
    QVERIFY(schedule.fullWalkDue(1000 + intervalMs));
    schedule.requireFullWalk();
    QVERIFY(schedule.fullWalkDue(1001));
    QVERIFY(schedule.take(1001, true).full);
    QVERIFY(!schedule.fullWalkDue(1001)); // the walk that was required has been taken
}

void TestSyncSchedule::hintNamesFolders_data()
{
    QTest::addColumn<QList<DiskResource>>("before");
    QTest::addColumn<QList<DiskResource>>("after");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("full");

    const QList<DiskResource> base{uploaded(u"disk:/A/a.txt"_s, u"1"_s), uploaded(u"disk:/b.txt"_s, u"2"_s)};
    QTest::newRow("nothing new") << base << base << QStringList{} << false;
    QTest::newRow("a new file") << base << (QList<DiskResource>{uploaded(u"disk:/A/Б/new.txt"_s, u"3"_s)} + base)
                                << QStringList{u"/A/Б"_s} << false;
    QTest::newRow("a file uploaded again")
        << base << QList<DiskResource>{uploaded(u"disk:/b.txt"_s, u"9"_s), base.at(0)} << QStringList{u"/"_s} << false;
    QTest::newRow("a file gone from the list") << base << base.mid(0, 1) << QStringList{} << false;
    QTest::newRow("more new files than asked for")
        << base
        << QList<DiskResource>{uploaded(u"disk:/x/1"_s, u"a"_s), uploaded(u"disk:/x/2"_s, u"b"_s)}
        << QStringList{} << true;
    QTest::newRow("a path that climbs out")
        << base << (QList<DiskResource>{uploaded(u"disk:/A/../../etc/f"_s, u"3"_s)} + base) << QStringList{} << true;
    QTest::newRow("not a disk path")
        << base << (QList<DiskResource>{uploaded(u"trash:/f"_s, u"3"_s)} + base) << QStringList{} << true;
}

void TestSyncSchedule::hintNamesFolders()
{
    QFETCH(QList<DiskResource>, before);
    QFETCH(QList<DiskResource>, after);
    QFETCH(QStringList, folders);
    QFETCH(bool, full);
    SyncSchedule schedule = afterFullWalk();
    schedule.takeHint(after, 2); // the first answer only sets the comparison
    QVERIFY(!schedule.hasFolders());
    schedule.forgetHint();
    schedule.takeHint(before, 2);
    schedule.takeHint(after, 2);
    QCOMPARE(schedule.fullWalkRequired(), full);
    if (!full)
        QCOMPARE(keysOf(schedule.take(1, true)), folders);
}

void TestSyncSchedule::trashNamesFolders_data()
{
    QTest::addColumn<QList<DiskResource>>("before");
    QTest::addColumn<QList<DiskResource>>("after");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("full");

    const QList<DiskResource> base{trashed(u"old.txt"_s, u"disk:/A/old.txt"_s), trashed(u"B"_s, u"disk:/B"_s)};
    const auto plus = [&](const std::optional<QString> &origin) {
        return QList<DiskResource>{trashed(u"new.txt"_s, origin)} + base;
    };
    QTest::newRow("nothing new") << base << base << QStringList{} << false;
    QTest::newRow("a file deleted") << base << plus(u"disk:/A/Б/new.txt"_s) << QStringList{u"/A/Б"_s} << false;
    QTest::newRow("a file deleted at the top") << base << plus(u"disk:/new.txt"_s) << QStringList{u"/"_s} << false;
    QTest::newRow("the trash emptied") << base << QList<DiskResource>{} << QStringList{} << false;
    QTest::newRow("one item restored") << base << base.mid(1) << QStringList{} << false;
    QTest::newRow("the same name deleted again from elsewhere")
        << base << (QList<DiskResource>{trashed(u"old.txt"_s, u"disk:/C/old.txt"_s)} + base.mid(1))
        << QStringList{u"/C"_s} << false;
    QTest::newRow("more new items than a page")
        << base << QList<DiskResource>{trashed(u"1"_s, u"disk:/x/1"_s), trashed(u"2"_s, u"disk:/y/2"_s)}
        << QStringList{} << true;
    QTest::newRow("an origin that climbs out") << base << plus(u"disk:/A/../../etc/f"_s) << QStringList{} << true;
    QTest::newRow("a dot component") << base << plus(u"disk:/A/./f"_s) << QStringList{} << true;
    QTest::newRow("an empty component") << base << plus(u"disk:/A//f"_s) << QStringList{} << true;
    QTest::newRow("the disk itself") << base << plus(u"disk:/"_s) << QStringList{} << true;
    QTest::newRow("not a disk path") << base << plus(u"trash:/A/f"_s) << QStringList{} << true;
    QTest::newRow("a bare path") << base << plus(u"/A/f"_s) << QStringList{} << true;
    QTest::newRow("no origin") << base << plus(std::nullopt) << QStringList{} << true;
    QTest::newRow("a control character") << base << plus(u"disk:/A\u0000/f"_s) << QStringList{} << true;
}

void TestSyncSchedule::trashNamesFolders()
{
    QFETCH(QList<DiskResource>, before);
    QFETCH(QList<DiskResource>, after);
    QFETCH(QStringList, folders);
    QFETCH(bool, full);
    SyncSchedule schedule = afterFullWalk();
    schedule.takeTrashHint(after, 2); // the first answer only sets the comparison
    QVERIFY(!schedule.hasFolders());
    QVERIFY(!schedule.fullWalkRequired());
    schedule.forgetHint();
    QVERIFY(!schedule.hasTrashBaseline());
    schedule.takeTrashHint(before, 2);
    schedule.takeTrashHint(after, 2);
    QCOMPARE(schedule.fullWalkRequired(), full);
    if (!full)
        QCOMPARE(keysOf(schedule.take(1, true)), folders);
}

void TestSyncSchedule::partsOnlyAfterCleanFullWalk()
{
    SyncSchedule schedule;
    schedule.take(0, false);
    schedule.fullWalkDone(1, 1, 0, false);
    QVERIFY(schedule.addFolder({u"A"_s}));
    QVERIFY(schedule.take(1, true).full); // the last full walk left failures: walk all again
    schedule.fullWalkDone(1, 1, 1, true);
    QVERIFY(schedule.addFolder({u"A"_s, u"B"_s}));
    QVERIFY(schedule.addFolder({u"A"_s}));
    QVERIFY(!schedule.addFolder({u"A"_s, u".."_s}));
    QVERIFY(schedule.take(2, true).full); // a name that cannot be walked alone
    schedule.fullWalkDone(1, 1, 2, true);
    QVERIFY(schedule.addFolder({u"A"_s, u"B"_s}));
    QVERIFY(schedule.addFolder({u"A"_s}));
    const SyncSchedule::Plan plan = schedule.take(3, true);
    QVERIFY(!plan.full);
    QCOMPARE(keysOf(plan), (QStringList{u"/A"_s, u"/A/B"_s})); // parents first
    QVERIFY(schedule.take(3, false).full); // a run nobody asked for by a change
}

bool TestSyncSchedule::startQuiet(SyncFixture &f, int maxWatches)
{
    if (!f.start(SyncMode::everywhere))
        return false;
    if (!f.cloudFile(u"A/B/old.txt"_s, "old") || !f.cloudFile(u"A/c.txt"_s, "c") || !f.cloudFile(u"d.txt"_s, "d"))
        return false;
    f.engine->watcher()->setMaxWatches(maxWatches);
    f.engine->setSyncInterval(tickMs);
    f.engine->setFullWalkBounds(hourMs, hourMs);
    QSignalSpy finished(f.engine.get(), &SyncEngine::runFinished);
    f.engine->startTimer();
    // The first run, then the runs its own downloads start through the watcher.
    return QTest::qWaitFor([&] { return finished.count() >= 1 && f.local(u"A/B/old.txt"_s) == "old"; }, waitMs)
        && QTest::qWaitFor([&] { return !f.engine->isRunning() && !f.engine->watcher()->hasPendingChange(); }, waitMs)
        && f.engine->schedule().hasHintBaseline() && f.engine->schedule().hasTrashBaseline();
}

void TestSyncSchedule::hintSeesCloudUpload()
{
    SyncFixture f;
    QVERIFY(startQuiet(f));
    f.server->clearRequests();
    QVERIFY(f.cloudFile(u"A/B/new.txt"_s, "uploaded"));
    QTRY_COMPARE_WITH_TIMEOUT(f.local(u"A/B/new.txt"_s), QByteArray("uploaded"), waitMs);
    // Only the folder of the new file was walked.
    QVERIFY(!f.engine->lastRunStats().fullWalk);
    const auto listings = f.server->requests(u"GET /v1/disk/resources"_s);
    QVERIFY(!listings.isEmpty());
    for (const auto &request : listings)
        QCOMPARE(request.queryItem(u"path"_s), u"disk:/A/B"_s);

    // A new file at the top: the top alone, none of the folders below it.
    QTRY_VERIFY_WITH_TIMEOUT(!f.engine->isRunning() && !f.engine->watcher()->hasPendingChange(), waitMs);
    f.server->clearRequests();
    QVERIFY(f.cloudFile(u"top.txt"_s, "top"));
    QTRY_COMPARE_WITH_TIMEOUT(f.local(u"top.txt"_s), QByteArray("top"), waitMs);
    for (const auto &request : f.server->requests(u"GET /v1/disk/resources"_s))
        QCOMPARE(request.queryItem(u"path"_s), u"disk:/"_s);
}

void TestSyncSchedule::trashHintSeesCloudDeletion()
{
    SyncFixture f;
    QVERIFY(startQuiet(f));
    f.engine->setPropagateDeletes(true); // a full walk at once
    QTRY_VERIFY_WITH_TIMEOUT(!f.engine->isRunning() && !f.engine->watcher()->hasPendingChange(), waitMs);
    QVERIFY(f.engine->lastRunStats().fullWalk);
    // The kind of the run that removed the file here.
    std::optional<bool> removedByFullWalk;
    connect(f.engine.get(), &SyncEngine::runFinished, this, [&] {
        if (!removedByFullWalk && !f.hasLocal(u"A/B/old.txt"_s))
            removedByFullWalk = f.engine->lastRunStats().fullWalk;
    });
    // Deleted in the cloud, into its trash: the next full walk is an hour away.
    QVERIFY(runTask(f.api->remove(u"/A/B/old.txt"_s, false)).ok());
    QTRY_VERIFY_WITH_TIMEOUT(removedByFullWalk.has_value(), waitMs);
    QCOMPARE(*removedByFullWalk, false);
    QCOMPARE(f.trash().value(u"old.txt"_s), QByteArray("old"));
    QTRY_VERIFY_WITH_TIMEOUT(!f.engine->isRunning(), waitMs);
    QCOMPARE(f.cloud(u"A/c.txt"_s), QByteArray("c")); // nothing else touched
    QCOMPARE(f.local(u"A/c.txt"_s), QByteArray("c"));
}

void TestSyncSchedule::noFullWalkWhileNothingChanged()
{
    SyncFixture f;
    QVERIFY(startQuiet(f));
    QSignalSpy finished(f.engine.get(), &SyncEngine::runFinished);
    f.server->clearRequests();
    // Several ticks: each asks both hints, none walks.
    QTRY_VERIFY_WITH_TIMEOUT(f.count(u"GET /v1/disk/resources/last-uploaded"_s) >= 5
                                 && f.count(u"GET /v1/disk/trash/resources"_s) >= 5,
                             waitMs);
    QCOMPARE(f.count(u"GET /v1/disk/resources"_s), 0);
    QCOMPARE(finished.count(), 0);
    for (const auto &request : f.server->requests()) {
        QVERIFY2(request.path == "/v1/disk/resources/last-uploaded" || request.path == "/v1/disk/trash/resources",
                 request.path.constData());
    }
}

void TestSyncSchedule::fullWalkPacedByItsRequests()
{
    SyncFixture f;
    QVERIFY(f.start(SyncMode::everywhere));
    // A folder of more than one page.
    for (int i = 0; i < 501; ++i)
        QVERIFY(f.cloudFile(u"Много/%1.txt"_s.arg(i), "x"));
    QVERIFY(f.cloudFile(u"A/a.txt"_s, "a"));
    f.engine->setFullWalkBounds(tickMs, SyncSchedule::defaultMaxFullMs);
    f.run(); // the first run: downloads
    f.server->clearRequests();
    f.run(); // an idle full walk: only its listing pages
    QCOMPARE(f.engine->state(), SyncState::success());
    QVERIFY(f.engine->lastRunStats().fullWalk);
    const int pages = f.count(u"GET /v1/disk/resources"_s);
    QCOMPARE(pages, 4); // the root, A, and two pages of Много
    QCOMPARE(f.engine->schedule().lastFullRequests(), qint64(pages));
    QVERIFY(f.engine->schedule().fullIntervalMs() >= qint64(pages) * 60'000 / 48);
}

void TestSyncSchedule::localChangeRunsSoon()
{
    SyncFixture f;
    QVERIFY(startQuiet(f));
    f.server->clearRequests();
    QVERIFY(f.localFile(u"A/B/made here.txt"_s, "local"));
    QTRY_COMPARE_WITH_TIMEOUT(f.cloud(u"A/B/made here.txt"_s), QByteArray("local"), waitMs);
    QVERIFY(!f.engine->lastRunStats().fullWalk);
    // The folder's listing (and the upload's check of the file), nothing else.
    for (const auto &request : f.server->requests(u"GET /v1/disk/resources"_s))
        QVERIFY2(request.queryItem(u"path"_s).startsWith(u"disk:/A/B"_s), qPrintable(request.queryItem(u"path"_s)));

    // A new folder with a file in it: walked from its parent, which enters it.
    f.server->clearRequests();
    QVERIFY(f.localFile(u"A/Новая/файл.txt"_s, "new"));
    QTRY_COMPARE_WITH_TIMEOUT(f.cloud(u"A/Новая/файл.txt"_s), QByteArray("new"), waitMs);
    QCOMPARE(f.count(u"GET /v1/disk/resources"_s) > 0, true);
    for (const auto &request : f.server->requests(u"GET /v1/disk/resources"_s))
        QVERIFY2(request.queryItem(u"path"_s).startsWith(u"disk:/A"_s), qPrintable(request.queryItem(u"path"_s)));
}

void TestSyncSchedule::watcherFailureFallsBackToFullWalks_data()
{
    QTest::addColumn<int>("maxWatches");
    QTest::newRow("no watch at all") << 0;
    QTest::newRow("sub-folders left unwatched") << 1;
}

void TestSyncSchedule::watcherFailureFallsBackToFullWalks()
{
    QFETCH(int, maxWatches);
    SyncFixture f;
    QVERIFY(startQuiet(f, maxWatches));
    QVERIFY(!f.engine->watcher()->coversTree());
    // Every tick walks the whole tree, so a change where no watch reaches is found.
    QSignalSpy finished(f.engine.get(), &SyncEngine::runFinished);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 3, waitMs);
    QVERIFY(f.engine->lastRunStats().fullWalk);
    QVERIFY(f.localFile(u"A/B/unseen.txt"_s, "local"));
    QTRY_COMPARE_WITH_TIMEOUT(f.cloud(u"A/B/unseen.txt"_s), QByteArray("local"), waitMs);
}

void TestSyncSchedule::partThatCannotBeWalkedAloneFallsBack()
{
    SyncFixture f;
    QVERIFY(startQuiet(f));
    // The folder went from the cloud; then a file changes in it here. Its walk alone fails
    // (there is nothing to list), and the full walk that follows puts it back.
    QVERIFY(QDir(f.cloudRoot() + u"/A/B"_s).removeRecursively());
    QList<bool> fullWalks;
    connect(f.engine.get(), &SyncEngine::runFinished, this,
            [&] { fullWalks << f.engine->lastRunStats().fullWalk; });
    QVERIFY(f.localFile(u"A/B/old.txt"_s, "edited here"));
    QTRY_COMPARE_WITH_TIMEOUT(f.cloud(u"A/B/old.txt"_s), QByteArray("edited here"), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(f.engine->state(), SyncState::success(), waitMs);
    QVERIFY(fullWalks.size() >= 2);
    QCOMPARE(fullWalks.first(), false);
    QVERIFY(fullWalks.mid(1).contains(true));
}

QTEST_GUILESS_MAIN(TestSyncSchedule)
#include "tst_syncschedule.moc"
