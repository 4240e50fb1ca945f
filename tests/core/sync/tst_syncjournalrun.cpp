// Runs with a journal against the stand-in: edits carried both ways, deletions, conflicts, and
// the safety rules that hold whatever the journal says.

#include "syncfixture.h"

#include "sync/syncfolderlock.h"
#include "sync/syncjournal.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// A change made by someone else between a run's decision on one entry and its action.
struct ChangeBefore {
    SyncAction action = SyncAction::nothing;
    QString key;
    std::function<void()> change; // made once
};

QCoro::Task<void> changeBefore(ChangeBefore *before, SyncRunStep step)
{
    if (step.action == before->action && step.key == before->key && before->change)
        std::exchange(before->change, {})();
    co_return;
}

} // namespace

class TestSyncJournalRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void editsAfterAgreement_data();
    void editsAfterAgreement();
    void idleRunTouchesNothing();
    void metadataAloneCostsOneHash_data();
    void metadataAloneCostsOneHash();
    void rowsWithoutChangeTimeRecordItUnhashed();
    void firstRunRecordsOnlyTheSameBytes();
    void damagedJournalIsShownAndBothKept();
    void busyJournalIsKeptAndWaitedFor();
    void incompleteListingOverwritesNothing();
    void failedListingIsNoAbsence();
    void cloudOnlyWithoutHashKeeps();
    void localFileAppearingDuringDownloadIsKept();
    void fileRewrittenDuringUploadIsUploadedAgain();
    void unstorableNamesFailAlone_data();
    void unstorableNamesFailAlone();
    void firstMeetingOfFileAndFolderKeepsBoth();
    void massDeletionWaitsForConfirmation();
    void emptiedOrMissingFolderDeletesNothing_data();
    void emptiedOrMissingFolderDeletesNothing();
    void folderDeletedWithPropagation();
    void folderDeletionTakesOnlyWhatWasSeen_data();
    void folderDeletionTakesOnlyWhatWasSeen();
    void deletionWaitsForAChangeAfterTheDecision_data();
    void deletionWaitsForAChangeAfterTheDecision();
    void oneRunPerFolder();
    void taskProgressAndOutcome();

private:
    // Files f00..f(n-1) in the cloud, synced once so that the journal knows them.
    void syncedFiles(int n);
    // Qt Test calls cleanup() after a failed test as well, so the server and the folders of one
    // test never outlive it.
    std::unique_ptr<SyncFixture> f;
};

void TestSyncJournalRun::init()
{
    f = std::make_unique<SyncFixture>();
    QVERIFY(f->start(SyncMode::everywhere));
}

void TestSyncJournalRun::cleanup()
{
    f.reset();
}

void TestSyncJournalRun::syncedFiles(int n)
{
    // The number is padded to two digits, so 5 gives "f05.txt"; callers use these names directly.
    for (int i = 0; i < n; ++i)
        QVERIFY(f->cloudFile(u"f%1.txt"_s.arg(i, 2, 10, QChar(u'0')), "content " + QByteArray::number(i)));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
}

// A change is a list of steps parted by "|", each a side, a colon and the new content; "-" as
// content deletes the file. So "local:-|cloud:edited there" deletes here and edits there before
// the same run.
void TestSyncJournalRun::editsAfterAgreement_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("propagate");
    QTest::addColumn<QByteArray>("local");   // a.txt afterwards ("<missing>" when gone)
    QTest::addColumn<QByteArray>("cloud");
    QTest::addColumn<QString>("trashed");    // what went to a trash: "local", "cloud" or empty

    QTest::newRow("local edit, larger") << u"local:base and more"_s << false << QByteArray("base and more")
                                        << QByteArray("base and more") << QString();
    // "BASE text" and "base text" both have 9 bytes, so a comparison of sizes alone would miss
    // this edit.
    QTest::newRow("local edit, same size") << u"local:BASE text"_s << false << QByteArray("BASE text")
                                           << QByteArray("BASE text") << QString();
    QTest::newRow("local edit, smaller") << u"local:b"_s << false << QByteArray("b") << QByteArray("b") << QString();
    QTest::newRow("cloud edit, larger") << u"cloud:base text, longer"_s << false << QByteArray("base text, longer")
                                        << QByteArray("base text, longer") << QString();
    QTest::newRow("cloud edit, smaller") << u"cloud:tiny"_s << false << QByteArray("tiny") << QByteArray("tiny") << QString();
    QTest::newRow("cloud edit, same size") << u"cloud:BASE TEXT"_s << false << QByteArray("BASE TEXT")
                                           << QByteArray("BASE TEXT") << QString();
    // With propagation off a deletion is undone: the file comes back from the side that still has
    // it, and nothing goes to a trash.
    QTest::newRow("deleted here, propagation off") << u"local:-"_s << false << QByteArray("base text")
                                                  << QByteArray("base text") << QString();
    // The trash used belongs to the side that lost its copy through the run, here the cloud.
    QTest::newRow("deleted here, propagation on") << u"local:-"_s << true << QByteArray("<missing>")
                                                 << QByteArray("<missing>") << u"cloud"_s;
    QTest::newRow("deleted there, propagation off") << u"cloud:-"_s << false << QByteArray("base text")
                                                   << QByteArray("base text") << QString();
    QTest::newRow("deleted there, propagation on") << u"cloud:-"_s << true << QByteArray("<missing>")
                                                  << QByteArray("<missing>") << u"local"_s;
    // An edit beats a deletion even with propagation on, because carrying out the deletion would
    // lose content that exists nowhere else.
    QTest::newRow("deleted here, edited there") << u"local:-|cloud:edited there"_s << true
                                               << QByteArray("edited there") << QByteArray("edited there") << QString();
    QTest::newRow("edited here, deleted there") << u"local:edited here|cloud:-"_s << true
                                               << QByteArray("edited here") << QByteArray("edited here") << QString();
    QTest::newRow("the same edit on both sides") << u"local:same edit|cloud:same edit"_s << false
                                                << QByteArray("same edit") << QByteArray("same edit") << QString();
}

void TestSyncJournalRun::editsAfterAgreement()
{
    QFETCH(QString, change);
    QFETCH(bool, propagate);
    QFETCH(QByteArray, local);
    QFETCH(QByteArray, cloud);
    QFETCH(QString, trashed);

    QVERIFY(f->cloudFile(u"a.txt"_s, "base text"));
    // Another entry stays, so that deleting a.txt does not empty the sync folder (which asks).
    QVERIFY(f->cloudFile(u"other.txt"_s, "other"));
    f->run();
    QCOMPARE(f->local(u"a.txt"_s), QByteArray("base text"));
    f->engine->setPropagateDeletes(propagate);
    QTRY_VERIFY(!f->engine->isRunning());

    for (const QString &step : change.split(u'|')) {
        const QString side = step.section(u':', 0, 0);
        const QString content = step.section(u':', 1);
        const QString path = (side == u"local" ? f->localRoot() : f->cloudRoot()) + u"/a.txt"_s;
        if (content == u"-")
            QVERIFY(QFile::remove(path));
        else
            QVERIFY(SyncFixture::write(path, content.toUtf8()));
    }
    const int tasksBefore = f->engine->tasks().size();
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->local(u"a.txt"_s), local);
    QCOMPARE(f->cloud(u"a.txt"_s), cloud);
    QCOMPARE(f->trash().contains(u"a.txt"_s), trashed == u"local");
    QCOMPARE(f->server->trashPaths().contains(u"trash:/a.txt"_s), trashed == u"cloud");
    if (change.contains(u"same edit"))
        QCOMPARE(f->engine->tasks().size(), tasksBefore); // the same bytes: recorded, nothing moved

    // Agreed now: the next run moves nothing.
    const int tasksAfter = f->engine->tasks().size();
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->engine->tasks().size(), tasksAfter);
}

void TestSyncJournalRun::idleRunTouchesNothing()
{
    // One file on each side, so the first run has to transfer in both directions before the idle
    // one is measured.
    QVERIFY(f->cloudFile(u"A/B/one.txt"_s, "one"));
    QVERIFY(f->localFile(u"A/two.txt"_s, "two"));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    // Forgets the first run's requests, so that the counts below belong to the second run alone.
    f->server->clearRequests();
    f->run();
    // Unchanged files have to be recognised without reading their content, so nothing is hashed.
    QCOMPARE(f->engine->lastRunStats().filesHashed, 0);
    QCOMPARE(f->engine->lastRunStats().transfers, 0);
    for (const DevServer::RecordedRequest &request : f->server->requests())
        QCOMPARE(request.route(), u"GET /v1/disk/resources"_s); // the listing pages only
    // One listing for each folder: the root, "A" and "A/B".
    QCOMPARE(f->server->requests().size(), 3);
}

void TestSyncJournalRun::metadataAloneCostsOneHash_data()
{
    QTest::addColumn<QByteArray>("rewrite"); // written in place, the old time put back; empty: chmod
    QTest::addColumn<QByteArray>("expected"); // what both sides hold afterwards
    QTest::newRow("permissions changed") << QByteArray() << QByteArray("base text");
    QTest::newRow("the same bytes written again") << QByteArray("base text") << QByteArray("base text");
    QTest::newRow("other bytes of the same size") << QByteArray("BASE TEXT") << QByteArray("BASE TEXT");
}

void TestSyncJournalRun::metadataAloneCostsOneHash()
{
    // Size and time stay, the change time moves: the bytes decide, and are read once.
    QFETCH(QByteArray, rewrite);
    QFETCH(QByteArray, expected);
    QVERIFY(f->cloudFile(u"a.txt"_s, "base text"));
    QVERIFY(f->cloudFile(u"other.txt"_s, "other"));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QTRY_VERIFY(SyncFixture::rewriteKeepingTime(f->localRoot() + u"/a.txt"_s, rewrite));

    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->engine->lastRunStats().filesHashed, 1);
    QCOMPARE(f->engine->lastRunStats().transfers, expected == "base text" ? 0 : 1);
    QCOMPARE(f->cloud(u"a.txt"_s), expected);
    QCOMPARE(f->local(u"a.txt"_s), expected);
    f->run();
    QCOMPARE(f->engine->lastRunStats().filesHashed, 0);
    QCOMPARE(f->engine->lastRunStats().transfers, 0);
}

void TestSyncJournalRun::rowsWithoutChangeTimeRecordItUnhashed()
{
    // Rows from a journal that kept no change time: the first run records it, reading nothing.
    syncedFiles(3);
    const QString file = QDir(f->journalFolder()).filePath(SyncJournal::fileNameFor(u"test-account"_s, f->localRoot()));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"old-rows"_s);
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(u"UPDATE entries SET local_ctime_ns = 0"_s));
    }
    QSqlDatabase::removeDatabase(u"old-rows"_s);
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->engine->lastRunStats().filesHashed, 0);
    QCOMPARE(f->engine->lastRunStats().transfers, 0);
    {
        const auto journal = SyncJournal::open(f->journalFolder(), u"test-account"_s, f->localRoot());
        QVERIFY(journal);
        for (const JournalEntry &entry : journal->children(u"/"_s))
            QVERIFY2(entry.localCtimeNs != 0, qPrintable(entry.path));
    }
    // Recorded: a change time moving from now on is seen.
    QTRY_VERIFY(SyncFixture::rewriteKeepingTime(f->localRoot() + u"/f01.txt"_s, "CONTENT 1"));
    f->run();
    QCOMPARE(f->engine->lastRunStats().filesHashed, 1);
    QCOMPARE(f->cloud(u"f01.txt"_s), QByteArray("CONTENT 1"));
}

void TestSyncJournalRun::firstRunRecordsOnlyTheSameBytes()
{
    // No base: the same bytes on both sides are recorded; different ones are both kept.
    QVERIFY(f->cloudFile(u"same.txt"_s, "12345"));
    QVERIFY(f->localFile(u"same.txt"_s, "12345"));
    QVERIFY(f->cloudFile(u"differ.txt"_s, "12345"));
    QVERIFY(f->localFile(u"differ.txt"_s, "54321"));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->engine->tasks().size(), 2); // the local version up as a copy, the cloud's down
    QCOMPARE(f->local(u"differ.txt"_s), QByteArray("12345"));
    QCOMPARE(f->cloud(u"differ.txt"_s), QByteArray("12345"));
    const QStringList names = QDir(f->localRoot()).entryList(QDir::Files);
    QCOMPARE(names.size(), 3);
    QCOMPARE(QDir(f->cloudRoot()).entryList(QDir::Files), names);
    auto journal = SyncJournal::open(f->journalFolder(), u"test-account"_s, f->localRoot());
    QVERIFY(journal);
    QVERIFY(journal->entry(u"/same.txt"_s));
    QVERIFY(journal->entry(u"/differ.txt"_s));
    for (const QString &name : names) {
        if (name.startsWith(u"differ (конфликт "_s))
            QCOMPARE(f->local(name), QByteArray("54321"));
    }
}

void TestSyncJournalRun::damagedJournalIsShownAndBothKept()
{
    QVERIFY(f->cloudFile(u"a.txt"_s, "agreed"));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    // Edited on both sides, and the journal that knew the agreement is damaged.
    QVERIFY(f->localFile(u"a.txt"_s, "edited here"));
    QVERIFY(f->cloudFile(u"a.txt"_s, "edited in the cloud"));
    const QString journalFile = QDir(f->journalFolder()).filePath(SyncJournal::fileNameFor(u"test-account"_s, f->localRoot()));
    QVERIFY(QFileInfo::exists(journalFile));
    QVERIFY(SyncFixture::write(journalFile, QByteArray(8192, 'x')));
    f->run();
    QCOMPARE(f->engine->state().kind(), SyncState::Kind::error);
    QVERIFY2(f->engine->state().message().startsWith(u"Журнал синхронизации был повреждён"_s),
             qPrintable(f->engine->state().message()));
    // Met again without a base: both versions on both sides, nothing in a trash.
    const QStringList names = QDir(f->localRoot()).entryList(QDir::Files);
    QCOMPARE(names.size(), 2);
    QCOMPARE(QDir(f->cloudRoot()).entryList(QDir::Files), names);
    QCOMPARE(f->local(u"a.txt"_s), QByteArray("edited in the cloud"));
    QCOMPARE(f->local(names.at(names.at(0) == u"a.txt" ? 1 : 0)), QByteArray("edited here"));
    QVERIFY(f->trash().isEmpty());
    // Told once: the rebuilt journal is in use from then on.
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
}

void TestSyncJournalRun::busyJournalIsKeptAndWaitedFor()
{
    // Another process (a command-line run, a tool reading it) holds the journal: its record is
    // neither set aside nor replaced, and nothing is decided without it.
    syncedFiles(2);
    QVERIFY(f->localFile(u"f00.txt"_s, "edited here"));
    const QString file = QDir(f->journalFolder()).filePath(SyncJournal::fileNameFor(u"test-account"_s, f->localRoot()));
    QVERIFY(QFileInfo::exists(file));
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"holder"_s);
        holder.setDatabaseName(file);
        QVERIFY(holder.open());
        QSqlQuery q(holder);
        // Held exclusively from its first write until it closes (SQLite's locks hold between
        // connections of one process as between processes).
        QVERIFY(q.exec(u"PRAGMA locking_mode=EXCLUSIVE"_s));
        QVERIFY(q.exec(u"BEGIN IMMEDIATE"_s));
        QVERIFY(q.exec(u"UPDATE meta SET value = value WHERE key = 'account'"_s));
        QVERIFY(q.exec(u"COMMIT"_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"cannot use the sync journal"_s));
        f->run();
        QVERIFY2(f->engine->state().message().contains(u"Журнал синхронизации занят другим процессом"_s),
                 qPrintable(f->engine->state().message()));
        QCOMPARE(f->count(u"GET /v1/disk/resources"_s), 1); // the first run's listing only
        q.finish();
        holder.close();
    }
    QSqlDatabase::removeDatabase(u"holder"_s);
    QVERIFY(QDir(f->journalFolder()).entryList({u"*.broken-*"_s}, QDir::Files).isEmpty());

    // Tried again with the record: the edit goes up over the agreed version, no copy is made.
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->cloud(u"f00.txt"_s), QByteArray("edited here"));
    QCOMPARE(QDir(f->cloudRoot()).entryList(QDir::Files), (QStringList{u"f00.txt"_s, u"f01.txt"_s}));
    QCOMPARE(QDir(f->localRoot()).entryList(QDir::Files), (QStringList{u"f00.txt"_s, u"f01.txt"_s}));
}

void TestSyncJournalRun::incompleteListingOverwritesNothing()
{
    // A page with no items while its total says more: nothing goes up over the cloud's files,
    // nothing is deleted, and the run says so.
    for (int i = 0; i < 100; ++i) {
        QVERIFY(f->cloudFile(u"n%1.txt"_s.arg(i), "newer cloud content"));
        QVERIFY(f->localFile(u"n%1.txt"_s.arg(i), "old"));
    }
    DevServer::Fault shortPage;
    // The answer is a success, so the contradiction between no items and a total of 100 is the one
    // sign that the listing is not whole.
    shortPage.status = 200;
    shortPage.body = R"({"path":"disk:/","type":"dir","name":"disk","_embedded":{"items":[],"limit":500,"offset":0,"total":100}})";
    f->server->addFault(u"GET /v1/disk/resources"_s, shortPage);
    f->run();
    QVERIFY(f->engine->state().message().contains(u"не полностью"_s));
    // Taken at its word, the empty list would make all 100 local files look new and send "old"
    // over the cloud's content.
    QCOMPARE(f->count(u"GET /v1/disk/resources/upload"_s), 0);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(f->cloud(u"n%1.txt"_s.arg(i)), QByteArray("newer cloud content"));
    // The local side is left alone too: the newer content was not fetched over it.
    QCOMPARE(f->local(u"n7.txt"_s), QByteArray("old"));
}

void TestSyncJournalRun::failedListingIsNoAbsence()
{
    QVERIFY(f->cloudFile(u"deep/a/b/file.txt"_s, "newer"));
    // Longer than the cloud's version, so an upload after a misread absence would replace it
    // visibly.
    QVERIFY(f->localFile(u"deep/a/b/file.txt"_s, "old, longer text"));
    DevServer::Fault unavailable;
    unavailable.status = 503;
    unavailable.body = R"({"error":"Unavailable","description":"try later"})";
    // The count of -1 keeps the fault in force, so asking again for the listing does not help.
    f->server->addFault(u"GET /v1/disk/resources"_s, unavailable, -1);
    f->run();
    QCOMPARE(f->engine->state().kind(), SyncState::Kind::error);
    // A folder that could not be listed says nothing about its files, so none may be uploaded as
    // if missing there.
    QCOMPARE(f->count(u"GET /v1/disk/resources/upload"_s), 0);
    QCOMPARE(f->cloud(u"deep/a/b/file.txt"_s), QByteArray("newer"));
}

void TestSyncJournalRun::cloudOnlyWithoutHashKeeps()
{
    // Starts the fixture again with a mode for this one file: its place is the cloud, so a run may
    // remove the local copy, but only once it is known to be the same.
    QVERIFY(f->start(SyncMode::everywhere, {{u"/a.txt"_s, SyncMode::cloudOnly}}));
    QVERIFY(f->cloudFile(u"a.txt"_s, "cloud bytes"));
    QVERIFY(f->localFile(u"a.txt"_s, "local bytes")); // same size, other content
    DevServer::Fault noHash;
    noHash.status = 200;
    // The item has the right size, 11 bytes, and no md5, so the run cannot know whether the
    // content is equal.
    noHash.body = R"({"path":"disk:/","type":"dir","name":"disk","_embedded":{"items":[
        {"name":"a.txt","path":"disk:/a.txt","type":"file","size":11}],"limit":500,"offset":0,"total":1}})";
    f->server->addFault(u"GET /v1/disk/resources"_s, noHash);
    f->run();
    // An equal size is not enough to delete by, so the local copy stays.
    QCOMPARE(f->local(u"a.txt"_s), QByteArray("local bytes"));
    // With the hash the same-size file of other content stays too; the same bytes go.
    f->run();
    QCOMPARE(f->local(u"a.txt"_s), QByteArray("local bytes"));
    QVERIFY(f->localFile(u"a.txt"_s, "cloud bytes"));
    f->run();
    QVERIFY(!f->hasLocal(u"a.txt"_s));
}

void TestSyncJournalRun::localFileAppearingDuringDownloadIsKept()
{
    QVERIFY(f->cloudFile(u"a.txt"_s, "cloud"));
    DevServer::Fault slow;
    // The delay is the window in which the file is made; the timer looks every 5 ms, far more
    // often than needed to hit 400 ms.
    slow.delayMs = 400;
    f->server->addFault(u"GET /transfer/download/*"_s, slow);
    // Made while the download is under way: once it reached the server, during its delay.
    QTimer meanwhile;
    connect(&meanwhile, &QTimer::timeout, this, [&] {
        // The timer fires inside the event loop that runs during f->run(). A recorded request
        // proves that the engine had already decided to download when the file appears.
        if (f->count(u"GET /transfer/download/*"_s) >= 1) {
            // Stopped before the write, so the file is made once only.
            meanwhile.stop();
            QVERIFY(f->localFile(u"a.txt"_s, "made by the user meanwhile"));
        }
    });
    meanwhile.start(5);
    f->run();
    QCOMPARE(f->local(u"a.txt"_s), QByteArray("made by the user meanwhile"));
    // The download fails instead of replacing a file that was not there when the run looked.
    QCOMPARE(f->engine->state().kind(), SyncState::Kind::error);
    QCOMPARE(f->taskLines().first(), u"download disk:/a.txt failed"_s);
    // Hidden files are listed as well, so a partly downloaded file left under a temporary name
    // would show up here.
    QCOMPARE(QDir(f->localRoot()).entryList(QDir::Files | QDir::Hidden), QStringList{u"a.txt"_s});
}

void TestSyncJournalRun::fileRewrittenDuringUploadIsUploadedAgain()
{
    // The rewrite below has the same length, 200,000 bytes, so the size does not give the change
    // away.
    QVERIFY(f->localFile(u"a.txt"_s, QByteArray(200'000, 'A')));
    DevServer::Fault slow;
    slow.delayMs = 400;
    f->server->addFault(u"PUT /transfer/upload/*"_s, slow);
    // Rewritten while the upload is under way: once it reached the server, during its delay.
    QTimer meanwhile;
    connect(&meanwhile, &QTimer::timeout, this, [&] {
        if (f->count(u"PUT /transfer/upload/*"_s) >= 1) {
            meanwhile.stop();
            QVERIFY(f->localFile(u"a.txt"_s, QByteArray(200'000, 'B')));
        }
    });
    meanwhile.start(5);
    f->run();
    // The bytes sent no longer match the file on disk. The run must report that instead of
    // recording the two sides as agreed.
    QCOMPARE(f->engine->state().kind(), SyncState::Kind::error);
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    // The second run has to see the file as still unsynced and send the new content.
    QCOMPARE(f->cloud(u"a.txt"_s), QByteArray(200'000, 'B'));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
}

void TestSyncJournalRun::unstorableNamesFailAlone_data()
{
    QTest::addColumn<QByteArray>("item"); // one listing item, besides the good one
    // In the raw string the escape stays as text for the JSON parser, which turns it into a real
    // NUL inside the name.
    QTest::newRow("NUL") << QByteArray(R"({"name":"a\u0000b","path":"disk:/a\u0000b","type":"file","size":4,"md5":"0123456789abcdef0123456789abcdef"})");
    QTest::newRow("slash") << QByteArray(R"({"name":"a/b","path":"disk:/a/b","type":"file","size":4,"md5":"0123456789abcdef0123456789abcdef"})");
    // Joined to the sync folder, this name would lead to its parent.
    QTest::newRow("dot dot") << QByteArray(R"({"name":"..","path":"disk:/..","type":"dir"})");
    // 300 characters are more than the 255 bytes that common file systems allow for a name.
    QTest::newRow("too long") << ("{\"name\":\"" + QByteArray(300, 'n') + "\",\"path\":\"disk:/" + QByteArray(300, 'n')
                                  + "\",\"type\":\"file\",\"size\":4,\"md5\":\"0123456789abcdef0123456789abcdef\"}");
}

void TestSyncJournalRun::unstorableNamesFailAlone()
{
    QFETCH(QByteArray, item);
    QVERIFY(f->cloudFile(u"good.txt"_s, "good"));
    QVERIFY(f->localFile(u"a"_s, "mine")); // what a name cut at the NUL would have hit
    // The hash of what the server really holds for good.txt, so that the made-up listing and the
    // download agree.
    const QByteArray md5 = QCryptographicHash::hash("good", QCryptographicHash::Md5).toHex();
    DevServer::Fault listing;
    listing.status = 200;
    // The item under test is spliced in before the good one. The total of 2 matches the items
    // sent, so the listing counts as complete and just the bad name can fail.
    listing.body = R"({"path":"disk:/","type":"dir","name":"disk","_embedded":{"items":[)" + item
        + R"(,{"name":"good.txt","path":"disk:/good.txt","type":"file","size":4,"md5":")" + md5
        + R"("}],"limit":500,"offset":0,"total":2}})";
    f->server->addFault(u"GET /v1/disk/resources"_s, listing);
    f->run();
    // Exactly one object is reported as not synced, and the good file next to it still arrives.
    QVERIFY2(f->engine->state().message().startsWith(u"Не синхронизировано объектов: 1."_s),
             qPrintable(f->engine->state().message()));
    QCOMPARE(f->local(u"good.txt"_s), QByteArray("good"));
    QCOMPARE(f->local(u"a"_s), QByteArray("mine"));
}

void TestSyncJournalRun::firstMeetingOfFileAndFolderKeepsBoth()
{
    // No base: a file here where the cloud has a folder (and the reverse). The local item takes a
    // copy's name and goes up, the cloud's comes down under the name.
    QVERIFY(f->cloudFile(u"x/inner.txt"_s, "folder in the cloud"));
    QVERIFY(f->localFile(u"x"_s, "file here"));
    QVERIFY(f->cloudFile(u"y"_s, "file in the cloud"));
    QVERIFY(f->localFile(u"y/inner.txt"_s, "folder here"));
    QVERIFY(f->cloudFile(u"z.txt"_s, "still synced"));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    const QStringList copiesOfX = QDir(f->localRoot()).entryList({u"x (конфликт *)"_s});
    const QStringList copiesOfY = QDir(f->localRoot()).entryList({u"y (конфликт *)"_s});
    QCOMPARE(copiesOfX.size(), 1);
    QCOMPARE(copiesOfY.size(), 1);
    for (const auto &[rel, content] : QList<std::pair<QString, QByteArray>>{
             {u"x/inner.txt"_s, "folder in the cloud"}, {copiesOfX.first(), "file here"},
             {u"y"_s, "file in the cloud"}, {copiesOfY.first() + u"/inner.txt"_s, "folder here"},
             {u"z.txt"_s, "still synced"}}) {
        QCOMPARE(f->local(rel), content);
        QCOMPARE(f->cloud(rel), content);
    }
    const int tasks = f->engine->tasks().size();
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->engine->tasks().size(), tasks);
}

void TestSyncJournalRun::massDeletionWaitsForConfirmation()
{
    syncedFiles(20);
    f->engine->setPropagateDeletes(true);
    QTRY_VERIFY(!f->engine->isRunning());
    // 15 of 20 is both more than ten and more than half, so the deletions are held back.
    for (int i = 0; i < 15; ++i)
        QVERIFY(QFile::remove(f->localRoot() + u"/f%1.txt"_s.arg(i, 2, 10, QChar(u'0'))));
    f->run();
    QCOMPARE(f->engine->state().kind(), SyncState::Kind::error);
    QVERIFY(f->engine->state().message().contains(u"15"_s));
    // The number held back is kept on the engine, and until it is confirmed not one delete request
    // goes out.
    QCOMPARE(f->engine->pendingDeletions(), 15);
    QVERIFY(f->hasCloud(u"f00.txt"_s));
    QCOMPARE(f->count(u"DELETE /v1/disk/resources"_s), 0);

    // Ten or fewer, or half or fewer, go without asking.
    QVERIFY(f->localFile(u"f00.txt"_s, "content 0"));
    f->engine->confirmDeletions();
    QTRY_VERIFY(!f->engine->isRunning());
    f->run();
    // State and trash are checked after a further run, when the confirmed deletions have been
    // carried out.
    QTRY_COMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->engine->pendingDeletions(), 0);
    QVERIFY(!f->hasCloud(u"f01.txt"_s));
    QVERIFY(f->hasCloud(u"f00.txt"_s));
    QVERIFY(f->hasCloud(u"f19.txt"_s));
    // f01 to f14: the 15 deleted files less the one put back.
    QCOMPARE(f->server->trashPaths().size(), 14);
}

void TestSyncJournalRun::emptiedOrMissingFolderDeletesNothing_data()
{
    QTest::addColumn<bool>("missing");
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("propagate");
    for (int files : {1, 3, 12}) {
        for (bool propagate : {true, false}) {
            QTest::addRow("emptied, %d files%s", files, propagate ? ", deletions on" : "") << false << files << propagate;
            QTest::addRow("missing, %d files%s", files, propagate ? ", deletions on" : "") << true << files << propagate;
        }
    }
}

void TestSyncJournalRun::emptiedOrMissingFolderDeletesNothing()
{
    QFETCH(bool, missing);
    QFETCH(int, files);
    QFETCH(bool, propagate);
    syncedFiles(files);
    f->engine->setPropagateDeletes(propagate);
    QTRY_VERIFY(!f->engine->isRunning());
    QVERIFY(QDir(f->localRoot()).removeRecursively());
    if (!missing) // should this fail, the system's error says what stood in the way
        QVERIFY2(QDir().mkpath(f->localRoot()), qPrintable(qt_error_string(errno)));
    f->server->clearRequests();
    for (int i = 0; i < 2; ++i) { // asked again on every run until answered
        f->run();
        QCOMPARE(f->engine->state().kind(), SyncState::Kind::error);
        QVERIFY2(f->engine->state().message().startsWith(u"Папка синхронизации пуста или недоступна"_s),
                 qPrintable(f->engine->state().message()));
        QCOMPARE(f->engine->pendingDeletions(), files); // the same question as a mass deletion
        QCOMPARE(f->server->requests().size(), 0);
        QCOMPARE(QFileInfo::exists(f->localRoot()), !missing); // not made again either
        QVERIFY(f->hasCloud(u"f00.txt"_s));
        // Given its path again (the preferences, the command line): still not made.
        QVERIFY(!f->engine->setSyncFolder(f->localRoot()));
        QCOMPARE(QFileInfo::exists(f->localRoot()), !missing);
    }

    // Answered: the folder is made again if it has to be, and the deletions are carried over
    // (with deletions on) or the files come back.
    f->engine->confirmDeletions();
    QTRY_VERIFY(!f->engine->isRunning());
    QTRY_COMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->engine->pendingDeletions(), 0);
    QCOMPARE(f->hasCloud(u"f00.txt"_s), !propagate);
    QCOMPARE(f->hasLocal(u"f00.txt"_s), !propagate);
    QCOMPARE(f->server->trashPaths().size(), propagate ? files : 0);
}

void TestSyncJournalRun::folderDeletedWithPropagation()
{
    QVERIFY(f->cloudFile(u"Gone/a.txt"_s, "a"));
    QVERIFY(f->cloudFile(u"Gone/Sub/b.txt"_s, "b"));
    QVERIFY(f->cloudFile(u"Kept/c.txt"_s, "c"));
    f->run();
    f->engine->setPropagateDeletes(true);
    QTRY_VERIFY(!f->engine->isRunning());
    // One deletion on each side before the same run: a whole tree here and a single file in the
    // cloud. With three files in all, the run stays below the number that needs confirming.
    QVERIFY(QDir(f->localRoot() + u"/Gone"_s).removeRecursively());
    QVERIFY(QFile::remove(f->cloudRoot() + u"/Kept/c.txt"_s));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QVERIFY(!f->hasCloud(u"Gone"_s));
    QVERIFY(!f->hasLocal(u"Kept/c.txt"_s));
    // Only the file was deleted in the cloud, so its folder stays here.
    QVERIFY(f->hasLocal(u"Kept"_s));
    // The local copy is moved to the trash with its content and can be brought back.
    QCOMPARE(f->trash().value(u"c.txt"_s), QByteArray("c"));
}

void TestSyncJournalRun::folderDeletionTakesOnlyWhatWasSeen_data()
{
    QTest::addColumn<bool>("partialListing"); // else a file arrives in the cloud after the listing
    QTest::newRow("the folder's listing is partial") << true;
    QTest::newRow("a file arrives in the cloud folder after its listing") << false;
}

void TestSyncJournalRun::folderDeletionTakesOnlyWhatWasSeen()
{
    // A folder deleted here goes to the cloud trash only once it is empty there: never with
    // files the walk did not see.
    QFETCH(bool, partialListing);
    QVERIFY(f->cloudFile(u"Gone/a.txt"_s, "a"));
    QVERIFY(f->cloudFile(u"Gone/b.txt"_s, "b"));
    QVERIFY(f->cloudFile(u"kept.txt"_s, "kept"));
    f->run();
    f->engine->setPropagateDeletes(true);
    QTRY_VERIFY(!f->engine->isRunning());
    QVERIFY(QDir(f->localRoot() + u"/Gone"_s).removeRecursively());
    ChangeBefore before;
    if (partialListing) {
        // The root is listed as usual; the folder's listing promises two items and brings none.
        DevServer::Fault asUsual;
        asUsual.delayMs = 1;
        f->server->addFault(u"GET /v1/disk/resources"_s, asUsual);
        DevServer::Fault shortPage;
        shortPage.status = 200;
        shortPage.body = R"({"path":"disk:/Gone","type":"dir","name":"Gone","_embedded":{"items":[],"limit":500,"offset":0,"total":2}})";
        f->server->addFault(u"GET /v1/disk/resources"_s, shortPage);
    } else {
        before.action = SyncAction::deleteCloud;
        before.key = u"/Gone/a.txt"_s;
        before.change = [this] {
            QVERIFY(f->cloudFile(u"Gone/new.txt"_s, "uploaded by another computer"));
            f->server->rescan();
        };
        f->engine->setBeforeActionHook([&before](SyncRunStep step) { return changeBefore(&before, std::move(step)); });
    }
    f->run();
    f->engine->setBeforeActionHook({});
    QVERIFY(f->hasCloud(u"Gone"_s));
    if (partialListing) {
        QVERIFY(f->engine->state().message().contains(u"не полностью"_s));
        QCOMPARE(f->cloud(u"Gone/a.txt"_s), QByteArray("a"));
        QCOMPARE(f->cloud(u"Gone/b.txt"_s), QByteArray("b"));
        QCOMPARE(f->server->trashPaths().size(), 0);
    } else {
        QVERIFY(!before.change);
        QCOMPARE(f->engine->state(), SyncState::success());
        QCOMPARE(f->cloud(u"Gone/new.txt"_s), QByteArray("uploaded by another computer"));
        QCOMPARE(f->server->trashPaths().size(), 2); // a.txt and b.txt, which the walk saw
        f->run();
        QCOMPARE(f->local(u"Gone/new.txt"_s), QByteArray("uploaded by another computer"));
    }
    QCOMPARE(f->local(u"kept.txt"_s), QByteArray("kept"));
}

void TestSyncJournalRun::deletionWaitsForAChangeAfterTheDecision_data()
{
    QTest::addColumn<bool>("deletedHere"); // else deleted in the cloud
    QTest::newRow("deleted here, restored before the cloud deletion") << true;
    QTest::newRow("deleted in the cloud, edited here before the local deletion") << false;
}

void TestSyncJournalRun::deletionWaitsForAChangeAfterTheDecision()
{
    // Deletions are carried out after the walk; a file restored or edited here between the
    // decision and then stays, on both sides, and the next run sends it up.
    QFETCH(bool, deletedHere);
    QVERIFY(f->cloudFile(u"a.txt"_s, "agreed"));
    QVERIFY(f->cloudFile(u"kept.txt"_s, "kept"));
    f->run();
    f->engine->setPropagateDeletes(true);
    QTRY_VERIFY(!f->engine->isRunning());
    if (deletedHere)
        QVERIFY(QFile::remove(f->localRoot() + u"/a.txt"_s));
    else
        QVERIFY(QFile::remove(f->cloudRoot() + u"/a.txt"_s));
    const QByteArray changed = deletedHere ? "restored here" : "edited here";
    ChangeBefore before{deletedHere ? SyncAction::deleteCloud : SyncAction::deleteLocal, u"/a.txt"_s,
                        [this, changed] { QVERIFY(f->localFile(u"a.txt"_s, changed)); }};
    f->engine->setBeforeActionHook([&before](SyncRunStep step) { return changeBefore(&before, std::move(step)); });
    f->run();
    f->engine->setBeforeActionHook({});
    QVERIFY(!before.change);
    QCOMPARE(f->local(u"a.txt"_s), changed);
    QVERIFY(f->trash().isEmpty());
    QVERIFY(f->server->trashPaths().isEmpty());
    if (deletedHere)
        QCOMPARE(f->cloud(u"a.txt"_s), QByteArray("agreed"));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->cloud(u"a.txt"_s), changed);
    QCOMPARE(f->local(u"a.txt"_s), changed);
}

void TestSyncJournalRun::oneRunPerFolder()
{
    QVERIFY(f->cloudFile(u"a.txt"_s, "a"));
    // Built from the same journal folder and root as the engine's lock, so the two compete
    // although they are in one process.
    SyncFolderLock other(f->journalFolder(), f->localRoot());
    QVERIFY(other.tryLock());
    f->run();
    QCOMPARE(f->engine->state().kind(), SyncState::Kind::error);
    // Without the lock the run ends before it downloads anything.
    QVERIFY(!f->hasLocal(u"a.txt"_s));
    // Releasing the lock is all the next run needs; the refused one left nothing to clear up.
    other.unlock();
    f->run();
    QCOMPARE(f->local(u"a.txt"_s), QByteArray("a"));
}

void TestSyncJournalRun::taskProgressAndOutcome()
{
    QVERIFY(f->cloudFile(u"big.bin"_s, QByteArray(3'000'000, 'x')));
    QList<double> seen;
    bool outcomeBeforeFinish = true;
    // Records what an observer would see at each signal, since a wrong value in between would be
    // gone by the end of the run.
    connect(f->engine.get(), &SyncEngine::tasksChanged, this, [&] {
        const TransferTask &task = f->engine->tasks().first();
        seen << task.progress;
        // A task shown as finished must already have its final progress and outcome, or an
        // observer could show a finished task that is incomplete.
        if (task.isFinished && (task.progress != 1.0 || task.isError))
            outcomeBeforeFinish = false;
    });
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QVERIFY(outcomeBeforeFinish);
    QCOMPARE(seen.first(), 0.0);
    QCOMPARE(seen.last(), 1.0);
    // Progress may repeat a value between signals but never go back.
    QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
    const TransferTask &task = f->engine->tasks().first();
    QCOMPARE(task.bytesDone, 3'000'000);
    QCOMPARE(task.bytesTotal, 3'000'000);
}

// The macro supplies a main() with a QCoreApplication, so the tests have an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestSyncJournalRun)
#include "tst_syncjournalrun.moc"
