// Reconciliation and local upload against the stand-in server: modes and overrides, the size
// rule, the depth limit, local-only entries, hidden names, name equivalence, and existence
// answered from the run's own listings.

#include "syncfixture.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Overrides = QMap<QString, SyncMode>;
// Columns and QFETCH carry their values in QVariant, which needs both types known to the meta-type
// system. The alias keeps the comma of QMap<QString, SyncMode> out of the macro's argument list.
Q_DECLARE_METATYPE(SyncMode)
Q_DECLARE_METATYPE(Overrides)

class TestSyncReconcile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    // Qt Test pairs a slot ending in _data with the slot of the same name without it and runs the
    // test once per row, so both names must change together.
    void sizeRule_data();
    void sizeRule();
    void modesAndOverrides_data();
    void modesAndOverrides();
    void depthLimit();
    void localOnlyEntries();
    void equivalentNamesMatch();
    void itemWithoutNameMatchesByPath();
    void existingCloudFileNotUploaded();
    void computerOnlyCreatesMissingCloudFolder();
    void cloudOnlyLocalFolderNotEntered();
    void idleRunSendsOnlyListings();
    void unlistedFolderAskedOnce();
    void largeFolderMatchesEveryName();

private:
    // Repeats are kept, so callers can count how often one folder was asked for.
    QStringList listedPaths() const;
    // Made anew in init() and dropped in cleanup(), so no data row sees the files, requests or
    // records of another.
    std::unique_ptr<SyncFixture> f;
};

void TestSyncReconcile::init()
{
    f = std::make_unique<SyncFixture>();
}

// Qt Test calls this after a failed check too, so a test that returns early still gives up its
// fixture.
void TestSyncReconcile::cleanup()
{
    f.reset();
}

// Reads the path parameter of the listing requests the server holds at this moment. After
// clearRequests() that means only the later runs, and a folder fetched in several pages appears
// once per page.
QStringList TestSyncReconcile::listedPaths() const
{
    QStringList paths;
    for (const auto &request : f->server->requests(u"GET /v1/disk/resources"_s))
        paths << request.queryItem(u"path"_s);
    return paths;
}

void TestSyncReconcile::sizeRule_data()
{
    QTest::addColumn<SyncMode>("mode");
    QTest::addColumn<QByteArray>("before"); // local content; "-" for none
    QTest::addColumn<bool>("downloaded"); // the local a.txt holds the cloud's bytes
    const QByteArray none = "-";
    // A local copy of other bytes is never lost nor stranded, whatever its size: both versions
    // end up on both sides (the cloud's under the name, everywhere; the local one, computerOnly).
    QTest::newRow("everywhere, missing") << SyncMode::everywhere << none << true;
    QTest::newRow("everywhere, smaller") << SyncMode::everywhere << QByteArray("4444") << true;
    // Ten bytes on both sides with different content: equal size alone must not pass for the same
    // file.
    QTest::newRow("everywhere, equal") << SyncMode::everywhere << QByteArray("0000000000") << true;
    QTest::newRow("everywhere, larger") << SyncMode::everywhere << QByteArray("121212121212") << true;
    QTest::newRow("computerOnly, missing") << SyncMode::computerOnly << none << true;
    // The name goes the other way here: the local 4444 keeps a.txt and the cloud's ten bytes
    // become the copy.
    QTest::newRow("computerOnly, smaller") << SyncMode::computerOnly << QByteArray("4444") << false;
}

// The cloud always holds the ten bytes 0123456789, and only the local side varies. With no local
// file one download is the whole run; otherwise two files must exist on each side, a.txt and a
// copy, with the same bytes under the same name.
void TestSyncReconcile::sizeRule()
{
    QFETCH(SyncMode, mode);
    QFETCH(QByteArray, before);
    QFETCH(bool, downloaded);
    QVERIFY(f->start(mode));
    QVERIFY(f->cloudFile(u"a.txt"_s, "0123456789"));
    if (before != "-")
        QVERIFY(f->localFile(u"a.txt"_s, before));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->local(u"a.txt"_s), downloaded ? QByteArray("0123456789") : before);
    QCOMPARE(f->cloud(u"a.txt"_s), f->local(u"a.txt"_s));
    // entryList sorts by name by default, so the lists of the two roots can be compared directly,
    // whatever the copy is called.
    const QStringList names = QDir(f->localRoot()).entryList(QDir::Files);
    QCOMPARE(QDir(f->cloudRoot()).entryList(QDir::Files), names);
    if (before == "-") {
        QCOMPARE(f->taskLines(), QStringList{u"download disk:/a.txt done"_s});
        QCOMPARE(names, QStringList{u"a.txt"_s});
    } else {
        // This check has to come before the indexing below, since it ends the test when there are
        // not exactly two names.
        QCOMPARE(names.size(), 2);
        // The test does not fix the name of the copy: of the two names it is the one that is not
        // a.txt.
        const QString copy = names.at(names.at(0) == u"a.txt" ? 1 : 0);
        // The copy holds whichever version lost the name. For everywhere with 4444 that is 4444;
        // for computerOnly with 4444 it is 0123456789.
        QCOMPARE(f->local(copy), downloaded ? before : QByteArray("0123456789"));
        QCOMPARE(f->cloud(copy), f->local(copy));
    }
}

void TestSyncReconcile::modesAndOverrides_data()
{
    QTest::addColumn<SyncMode>("global");
    QTest::addColumn<Overrides>("overrides");
    QTest::addColumn<QStringList>("expected"); // local files after the run
    // The exact number of listing requests, which shows that folders kept in the cloud are not
    // walked without need.
    QTest::addColumn<int>("listings");

    const auto E = SyncMode::everywhere, C = SyncMode::computerOnly, O = SyncMode::cloudOnly;
    const QStringList all{u"A/B/b.txt"_s, u"A/a.txt"_s, u"C/c.txt"_s, u"root.txt"_s};
    // Four listings: the root, A, A/B and C.
    QTest::newRow("everywhere") << E << Overrides{} << all << 4;
    QTest::newRow("root cloudOnly stops the walk") << O << Overrides{} << QStringList{} << 0;
    QTest::newRow("a folder's override below the whole disk's cloudOnly")
        << O << Overrides{{u"disk:/A"_s, E}} << QStringList{u"A/B/b.txt"_s, u"A/a.txt"_s} << 3;
    // A is still listed, because the way to the override on A/B leads through it, but its own
    // a.txt stays in the cloud. The two overrides also mix the disk:/ and plain notations.
    QTest::newRow("an override below a cloudOnly folder")
        << E << Overrides{{u"disk:/A"_s, O}, {u"/A/B"_s, C}} << QStringList{u"A/B/b.txt"_s, u"C/c.txt"_s, u"root.txt"_s} << 4;
    QTest::newRow("deep override, nothing else walked")
        << O << Overrides{{u"disk:/A/B"_s, C}} << QStringList{u"A/B/b.txt"_s} << 3;
    // A/B is never asked for, which leaves the root, A and C.
    QTest::newRow("nested cloudOnly")
        << E << Overrides{{u"disk:/A/B"_s, O}} << QStringList{u"A/a.txt"_s, u"C/c.txt"_s, u"root.txt"_s} << 3;
    QTest::newRow("plain-notation override")
        << C << Overrides{{u"/C"_s, O}} << QStringList{u"A/B/b.txt"_s, u"A/a.txt"_s, u"root.txt"_s} << 3;
    // An override on / wins over the default mode, so this row expects the same as plain
    // everywhere.
    QTest::newRow("root override is the whole disk") << O << Overrides{{u"/"_s, E}} << all << 4;
    QTest::newRow("folder overrides under the whole disk's")
        << O << Overrides{{u"/"_s, C}, {u"disk:/C"_s, O}} << QStringList{u"A/B/b.txt"_s, u"A/a.txt"_s, u"root.txt"_s} << 3;
}

void TestSyncReconcile::modesAndOverrides()
{
    QFETCH(SyncMode, global);
    QFETCH(Overrides, overrides);
    QFETCH(QStringList, expected);
    QFETCH(int, listings);
    QVERIFY(f->start(global, overrides));
    // Each file contains its own path, and all of them exist only in the cloud, so any upload in
    // this test would be wrong.
    for (const QString &file : {u"A/B/b.txt"_s, u"A/a.txt"_s, u"C/c.txt"_s, u"root.txt"_s})
        QVERIFY(f->cloudFile(file, file.toUtf8()));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QStringList present;
    // Hidden files are included so that a temporary file left behind by a download would show up
    // as an unexpected entry.
    QDirIterator it(f->localRoot(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        present << QDir(f->localRoot()).relativeFilePath(it.next());
    present.sort();
    QCOMPARE(present, expected);
    QCOMPARE(listedPaths().size(), listings);
    QCOMPARE(f->count(u"GET /v1/disk/resources/upload"_s), 0);
}

// The files lie five, six and ten folders deep, and the deepest folder must be listed exactly
// once.
void TestSyncReconcile::depthLimit()
{
    // No depth limit: every level is listed and comes down.
    QVERIFY(f->start(SyncMode::everywhere));
    QVERIFY(f->cloudFile(u"1/2/3/4/5/five.txt"_s, "5"));
    QVERIFY(f->cloudFile(u"1/2/3/4/5/6/six.txt"_s, "6"));
    QVERIFY(f->cloudFile(u"1/2/3/4/5/6/7/8/9/10/ten.txt"_s, "10"));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->local(u"1/2/3/4/5/five.txt"_s), QByteArray("5"));
    QCOMPARE(f->local(u"1/2/3/4/5/6/six.txt"_s), QByteArray("6"));
    QCOMPARE(f->local(u"1/2/3/4/5/6/7/8/9/10/ten.txt"_s), QByteArray("10"));
    QCOMPARE(listedPaths().count(u"disk:/1/2/3/4/5/6/7/8/9/10"_s), 1);
}

void TestSyncReconcile::localOnlyEntries()
{
    QVERIFY(f->start(SyncMode::everywhere));
    QVERIFY(f->localFile(u"notes.txt"_s, "notes"));
    QVERIFY(f->localFile(u"New/inner/x.txt"_s, "x"));
    QVERIFY(f->localFile(u".DS_Store"_s, "meta"));
    QVERIFY(f->localFile(u".hidden/h.txt"_s, "h"));
    // A hidden name inside a folder that does get uploaded, so the rule has to hold below the root
    // as well.
    QVERIFY(f->localFile(u"New/.hidden"_s, "h"));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->cloud(u"notes.txt"_s), QByteArray("notes"));
    QCOMPARE(f->cloud(u"New/inner/x.txt"_s), QByteArray("x"));
    QVERIFY(!f->hasCloud(u".DS_Store"_s));
    QVERIFY(!f->hasCloud(u".hidden"_s));
    QVERIFY(!f->hasCloud(u"New/.hidden"_s));
    // Compared unsorted, so the order counts too: the file in the root goes up before the one
    // inside New.
    QCOMPARE(f->taskLines(), (QStringList{u"upload /notes.txt done"_s, u"upload /New/inner/x.txt done"_s}));
    QCOMPARE(f->count(u"PUT /v1/disk/resources"_s), 2); // New, New/inner

    // Nothing is uploaded twice, in this run or the next.
    f->server->clearRequests();
    f->run();
    // The task list carries on across runs, so two entries after the second run mean that it added
    // none.
    QCOMPARE(f->taskLines().size(), 2);
    QCOMPARE(f->count(u"GET /v1/disk/resources/upload"_s), 0);
}

// The first two names differ only in how the accented letter is encoded, and they hold the same
// bytes, so they must be taken for one file. The third differs in its first letter and must go up
// as a file of its own.
void TestSyncReconcile::equivalentNamesMatch()
{
    QVERIFY(f->start(SyncMode::everywhere));
    QVERIFY(f->cloudFile(u"Caf\u00e9.txt"_s, "same"));     // precomposed
    QVERIFY(f->localFile(u"Cafe\u0301.txt"_s, "same"));    // decomposed
    QVERIFY(f->localFile(u"cafe\u0301.txt"_s, "other"));   // letter case matters
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    // Had the two spellings not been matched, the decomposed one would have been uploaded as a
    // second file.
    QVERIFY(!f->hasCloud(u"Cafe\u0301.txt"_s));
    QCOMPARE(f->cloud(u"cafe\u0301.txt"_s), QByteArray("other"));
}

// The cloud folder is left empty and the listing is answered with a prepared body whose item has a
// path but no name field. The entry can only be matched to the local x.txt through the last part
// of disk:/x.txt.
void TestSyncReconcile::itemWithoutNameMatchesByPath()
{
    QVERIFY(f->start(SyncMode::everywhere));
    QVERIFY(f->localFile(u"x.txt"_s, "abc"));
    DevServer::Fault listing;
    listing.status = 200;
    listing.body = R"({"path":"disk:/","type":"dir","_embedded":{"items":[
        {"path":"disk:/x.txt","type":"file","size":3,"md5":"900150983cd24fb0d6963f7d28e17f72"}],
        "limit":500,"offset":0,"total":1}})";
    f->server->addFault(u"GET /v1/disk/resources"_s, listing);
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->count(u"GET /v1/disk/resources/upload"_s), 0);
    // One request in all, the listing itself: the match led to neither an upload nor a download.
    QCOMPARE(f->server->requests().size(), 1);
}

void TestSyncReconcile::existingCloudFileNotUploaded()
{
    QVERIFY(f->start(SyncMode::everywhere));
    QVERIFY(f->cloudFile(u"Docs/a.txt"_s, "cloud"));
    QVERIFY(f->localFile(u"Docs/a.txt"_s, "local, longer and different"));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    // Never uploaded over: the local version goes up beside it, as a copy.
    QCOMPARE(f->cloud(u"Docs/a.txt"_s), QByteArray("cloud"));
    QCOMPARE(f->local(u"Docs/a.txt"_s), QByteArray("cloud"));
    const QStringList names = QDir(f->localRoot() + u"/Docs"_s).entryList(QDir::Files);
    QCOMPARE(QDir(f->cloudRoot() + u"/Docs"_s).entryList(QDir::Files), names);
    QCOMPARE(names.size(), 2);
    const QString copy = names.at(names.at(0) == u"a.txt" ? 1 : 0);
    QCOMPARE(f->local(u"Docs/"_s + copy), QByteArray("local, longer and different"));
}

void TestSyncReconcile::computerOnlyCreatesMissingCloudFolder()
{
    QVERIFY(f->start(SyncMode::computerOnly));
    QVERIFY(f->localFile(u"Docs/Sub/new.txt"_s, "new"));
    QVERIFY(f->localFile(u"top.txt"_s, "top"));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->cloud(u"Docs/Sub/new.txt"_s), QByteArray("new"));
    QCOMPARE(f->cloud(u"top.txt"_s), QByteArray("top"));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    // Two uploads over both runs together: the second run found everything in step.
    QCOMPARE(f->engine->tasks().size(), 2);
}

void TestSyncReconcile::cloudOnlyLocalFolderNotEntered()
{
    // Local only, under a cloudOnly override: not uploaded, and not removed either (the cloud
    // does not hold it).
    QVERIFY(f->start(SyncMode::computerOnly, Overrides{{u"/Private"_s, SyncMode::cloudOnly}}));
    QVERIFY(f->localFile(u"Private/x.txt"_s, "x"));
    QVERIFY(f->localFile(u"Open/y.txt"_s, "y"));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    // Not even the empty folder may appear in the cloud, while Open shows that the same run does
    // upload elsewhere.
    QVERIFY(!f->hasCloud(u"Private"_s));
    QCOMPARE(f->cloud(u"Open/y.txt"_s), QByteArray("y"));
    QCOMPARE(f->local(u"Private/x.txt"_s), QByteArray("x"));
}

void TestSyncReconcile::idleRunSendsOnlyListings()
{
    QVERIFY(f->start(SyncMode::everywhere));
    for (const QString &file : {u"a.txt"_s, u"A/b.txt"_s, u"A/B/c.txt"_s, u"D/d.txt"_s})
        QVERIFY(f->cloudFile(file, "cloud"));
    for (const QString &file : {u"l.txt"_s, u"A/l.txt"_s, u"L/l.txt"_s})
        QVERIFY(f->localFile(file, "local"));
    f->run(); // brings both sides in step
    QCOMPARE(f->engine->state(), SyncState::success());
    // Forgets the traffic of the first run, so the counts below belong to the idle one alone.
    f->server->clearRequests();
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QStringList listed = listedPaths();
    listed.sort();
    // L began as a local folder only; it is listed here because the first run created it in the
    // cloud.
    QCOMPARE(listed, (QStringList{u"disk:/"_s, u"disk:/A"_s, u"disk:/A/B"_s, u"disk:/D"_s, u"disk:/L"_s}));
    // Counts requests of every kind, so with five listings above there is room for nothing else.
    QCOMPARE(f->server->requests().size(), 5);
}

void TestSyncReconcile::unlistedFolderAskedOnce()
{
    // A deep folder on both sides is asked for once with its children rather than once per
    // file.
    QVERIFY(f->start(SyncMode::everywhere));
    QVERIFY(QDir().mkpath(f->cloudRoot() + u"/1/2/3/4/5/6"_s));
    QVERIFY(f->cloudFile(u"1/2/3/4/5/6/old.txt"_s, "old"));
    for (const QString &name : {u"x.txt"_s, u"y.txt"_s, u"old.txt"_s})
        QVERIFY(f->localFile(u"1/2/3/4/5/6/"_s + name, name.toUtf8()));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->cloud(u"1/2/3/4/5/6/x.txt"_s), QByteArray("x.txt"));
    QCOMPARE(f->cloud(u"1/2/3/4/5/6/old.txt"_s), QByteArray("old"));
    // Three local files need an answer about this folder, yet it is asked for once.
    QCOMPARE(listedPaths().count(u"disk:/1/2/3/4/5/6"_s), 1);
    // x and y go up; old.txt, met with other bytes, is kept twice: its local version goes up
    // as the copy and the cloud's comes down.
    QCOMPARE(f->engine->tasks().size(), 4);
    QCOMPARE(f->local(u"1/2/3/4/5/6/old.txt"_s), QByteArray("old"));
}

void TestSyncReconcile::largeFolderMatchesEveryName()
{
    // A folder of thousands is observed, decided and let go of in slices, between which the
    // event loop runs: every name must still find its other side and its record.
    constexpr int Files = 4500;
    QVERIFY(f->start(SyncMode::everywhere));
    const auto name = [](int i) { return u"Big/f%1.txt"_s.arg(i); };
    // Both sides get identical bytes for each number, and different ones from number to number, so
    // a name paired with the wrong file would be noticed as a difference.
    for (int i = 0; i < Files; ++i) {
        QVERIFY(f->cloudFile(name(i), QByteArray::number(i)));
        QVERIFY(f->localFile(name(i), QByteArray::number(i)));
    }
    QVERIFY(f->cloudFile(u"Big/Caf\u00e9.txt"_s, "same"));  // precomposed
    QVERIFY(f->localFile(u"Big/Cafe\u0301.txt"_s, "same")); // decomposed
    QVERIFY(f->cloudFile(u"Big/down.txt"_s, "down"));
    QVERIFY(f->localFile(u"Big/up.txt"_s, "up"));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    // Files that exist on both sides without a record are compared by content: the 4500 numbered
    // ones and the accented one. down.txt and up.txt have no other side to compare with.
    QCOMPARE(f->engine->lastRunStats().filesHashed, Files + 1);
    QStringList tasks = f->taskLines();
    tasks.sort();
    QCOMPARE(tasks, (QStringList{u"download disk:/Big/down.txt done"_s, u"upload disk:/Big/up.txt done"_s}));
    QVERIFY(!f->hasCloud(u"Big/Cafe\u0301.txt"_s));

    // Idle: the listing pages and nothing else.
    f->server->clearRequests();
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    // The records written by the first run now vouch for the files, so none is read again.
    QCOMPARE(f->engine->lastRunStats().filesHashed, 0);
    QCOMPARE(f->engine->lastRunStats().transfers, 0);
    // One request for the root plus the pages of Big at 500 entries each. Big holds 4500 + 3 =
    // 4503 entries, and (4503 + 499) / 500 rounds up to 10 pages, so 11 requests in all.
    QCOMPARE(f->server->requests().size(), 1 + (Files + 3 + 499) / 500);

    // Gone from both sides but a few: the records of the rest are forgotten, the few still
    // match theirs (nothing compared or moved), though the folder now starts out small.
    for (int i = 10; i < Files; ++i) {
        // Removed on both sides, so there is no deletion left to carry over and the run must count
        // none. f0 to f9 and the three extra files remain.
        QVERIFY(QFile::remove(f->cloudRoot() + u'/' + name(i)));
        QVERIFY(QFile::remove(f->localRoot() + u'/' + name(i)));
    }
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->engine->lastRunStats().filesHashed, 0);
    QCOMPARE(f->engine->lastRunStats().transfers, 0);
    QCOMPARE(f->engine->lastRunStats().deletions, 0);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(f->cloud(name(i)), QByteArray::number(i));
}

// Runs the tests under a QCoreApplication, which gives the engine and the server an event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestSyncReconcile)
#include "tst_syncreconcile.moc"
