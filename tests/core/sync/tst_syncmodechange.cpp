// Per-folder mode changes: the override is stored, the local side follows at once, and one run
// results.

#include "syncfixture.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Runs a per-folder mode change against a fixture with a cloud side and a local side, and checks
// what it stores, what it does to the local tree and how few requests it makes. init() brings both
// sides level and clears the request log before each test row, so what is seen later comes from
// the mode change alone. The data rows give a mode, a path and the local entries expected
// afterwards. A separate test makes the same call after the engine has been detached.
Q_DECLARE_METATYPE(SyncMode)

class TestSyncModeChange : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void applyModeChange_data();
    void applyModeChange();
    void signedOut();

private:
    // Rebuilt by init() and destroyed by cleanup() around each data row, so no override or removed
    // file carries over into the next one.
    std::unique_ptr<SyncFixture> f;
};

void TestSyncModeChange::init()
{
    f = std::make_unique<SyncFixture>();
    QVERIFY(f->start(SyncMode::computerOnly));
    QVERIFY(f->cloudFile(u"Docs/a.txt"_s, "a"));
    QVERIFY(f->cloudFile(u"f.txt"_s, "f"));
    QVERIFY(QDir().mkpath(f->cloudRoot() + u"/Empty"_s));
    f->run(); // Docs/a.txt, f.txt and Empty exist on both sides
    QCOMPARE(f->engine->state(), SyncState::success());
    // The setup run makes requests of its own. Without this, the zero-request checks below would
    // count them.
    f->server->clearRequests();
}

void TestSyncModeChange::cleanup()
{
    f.reset();
}

void TestSyncModeChange::applyModeChange_data()
{
    QTest::addColumn<SyncMode>("mode");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("present"); // local entries afterwards
    const QStringList all{u"Docs"_s, u"Docs/a.txt"_s, u"Empty"_s, u"f.txt"_s};
    QTest::newRow("cloudOnly root: nothing removed, nothing visited")
        << SyncMode::cloudOnly << u"/"_s << all;
    // Removing the folder takes its content too: both Docs and Docs/a.txt leave the expected list,
    // while Empty and f.txt stay.
    QTest::newRow("cloudOnly folder: removed before the run")
        << SyncMode::cloudOnly << u"disk:/Docs"_s << QStringList{u"Empty"_s, u"f.txt"_s};
    QTest::newRow("cloudOnly file") << SyncMode::cloudOnly << u"disk:/f.txt"_s
                                    << QStringList{u"Docs"_s, u"Docs/a.txt"_s, u"Empty"_s};
    QTest::newRow("cloudOnly folder without local copy")
        << SyncMode::cloudOnly << u"disk:/Nowhere"_s << all;
    QTest::newRow("everywhere folder: local folder made")
        << SyncMode::everywhere << u"disk:/New"_s << all + QStringList{u"New"_s};
    QTest::newRow("everywhere file: no folder made")
        << SyncMode::everywhere << u"disk:/g.txt"_s << all;
}

void TestSyncModeChange::applyModeChange()
{
    QFETCH(SyncMode, mode);
    QFETCH(QString, path);
    QFETCH(QStringList, present);
    // The cloud side of these two rows is created here, after the setup run, so the engine has not
    // yet synced New or g.txt when the mode changes.
    if (path == u"disk:/New")
        QVERIFY(QDir().mkpath(f->cloudRoot() + u"/New"_s));
    if (path == u"disk:/g.txt")
        QVERIFY(f->cloudFile(u"g.txt"_s, "g"));

    runTask(f->engine->applyModeChange(mode, path));
    QCOMPARE(f->engine->policy().pathModes.value(path), mode);
    // Decodes the saved bytes instead of asking the engine again, which proves the override
    // reached the settings and not just memory.
    const auto stored = SyncPolicyStore::fromJson(f->settings->value(u"SyncPolicyStore"_s).toByteArray());
    QVERIFY(stored && stored->pathModes.value(path) == mode);
    QCOMPARE(f->engine->state(), SyncState::success());

    QStringList entries;
    // Hidden entries are listed too, so a hidden leftover in the local root fails the comparison.
    QDirIterator it(f->localRoot(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(f->localRoot()).relativeFilePath(it.next());
    entries.removeAll(u"g.txt"_s); // downloaded by the run where the file's mode allows it
    entries.sort();
    present.sort();
    QCOMPARE(entries, present);
    if (path == u"/")
        QCOMPARE(f->server->requests().size(), 0);
    // isDir() is also false for a missing path, so this holds whether or not the file was
    // downloaded; it fails if a folder was made under the file's name.
    QCOMPARE(QFileInfo(f->localRoot() + u"/g.txt"_s).isDir(), false);
    // One run: the root is listed at most once.
    int rootListings = 0;
    for (const auto &request : f->server->requests(u"GET /v1/disk/resources"_s))
        rootListings += request.queryItem(u"path"_s) == u"disk:/" ? 1 : 0;
    // Zero is allowed because the root row makes no requests at all.
    QVERIFY(rootListings <= 1);
}

void TestSyncModeChange::signedOut()
{
    // Must come before the mode change, which then has no client to run with: the override is
    // stored, but no folder is made and no request is sent.
    f->engine->detach();
    runTask(f->engine->applyModeChange(SyncMode::computerOnly, u"disk:/Later"_s));
    QCOMPARE(f->engine->policy().pathModes.value(u"disk:/Later"_s), SyncMode::computerOnly);
    QVERIFY(!f->hasLocal(u"Later"_s));
    QCOMPARE(f->engine->state(), SyncState::idle());
    QCOMPARE(f->server->requests().size(), 0);

    // cloudOnly without a client removes nothing: nothing can be checked against the cloud.
    runTask(f->engine->applyModeChange(SyncMode::cloudOnly, u"disk:/Docs"_s));
    QCOMPARE(f->local(u"Docs/a.txt"_s), QByteArray("a"));
}

QTEST_GUILESS_MAIN(TestSyncModeChange)
#include "tst_syncmodechange.moc"
