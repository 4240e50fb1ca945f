// The engine never destroys what the cloud does not hold: cloudOnly removals only of files the
// cloud holds with the same content, replaced files moved to the trash first, symbolic links
// never followed, nothing written outside the sync folder.

#include "syncfixture.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Overrides = QMap<QString, SyncMode>;

class TestSyncSafety : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds these slots by name: init runs before and cleanup after each data row, and a
    // slot ending in _data supplies the rows of its namesake. Renaming one without the other
    // breaks the pairing.
    void init();
    void cleanup();
    void cloudOnlyRemovesOnlyHeldFiles_data();
    void cloudOnlyRemovesOnlyHeldFiles();
    void cloudOnlyFoldersRemovedOnlyWhenEmpty();
    void cloudOnlyListsOnlyWhereLocalExists();
    void cloudOnlyWithoutAnswerKeepsEverything();
    void firstMeetingKeepsBoth_data();
    void firstMeetingKeepsBoth();
    void folderInTheWayIsKept();
    void linksAreNeverFollowed();
    void nothingWrittenOutside();

private:
    std::unique_ptr<SyncFixture> f;
};

void TestSyncSafety::init()
{
    f = std::make_unique<SyncFixture>();
}

void TestSyncSafety::cleanup()
{
    // Destroying the fixture here, not at the next init, ends one row's engine and server before
    // another row begins. Qt Test calls cleanup after a failed row too.
    f.reset();
}

void TestSyncSafety::cloudOnlyRemovesOnlyHeldFiles_data()
{
    QTest::addColumn<QString>("where"); // "folder": an override on the folder; "item": on the file
    QTest::addColumn<QByteArray>("cloud"); // "-": no cloud file; "dir": a cloud folder
    QTest::addColumn<QByteArray>("local");
    QTest::addColumn<bool>("removed");
    for (const QString &where : {u"folder"_s, u"item"_s}) {
        const QByteArray w = where.toLatin1();
        QTest::addRow("%s: same content", w.constData()) << where << QByteArray("same bytes") << QByteArray("same bytes") << true;
        // Both texts are 10 bytes long and differ only in case, so a comparison by size alone
        // would wrongly remove the local file.
        QTest::addRow("%s: same size, other content", w.constData()) << where << QByteArray("same bytes") << QByteArray("SAME BYTES") << false;
        QTest::addRow("%s: other size", w.constData()) << where << QByteArray("cloud") << QByteArray("local edit") << false;
        QTest::addRow("%s: cloud has a folder there", w.constData()) << where << QByteArray("dir") << QByteArray("local") << false;
    }
    QTest::newRow("folder: not in the cloud") << u"folder"_s << QByteArray("-") << QByteArray("only here") << false;
}

void TestSyncSafety::cloudOnlyRemovesOnlyHeldFiles()
{
    QFETCH(QString, where);
    QFETCH(QByteArray, cloud);
    QFETCH(QByteArray, local);
    QFETCH(bool, removed);
    // The same file is reached by two routes: an override on disk:/Big that it inherits, or one on
    // disk:/Big/f.txt itself, which leaves the folder in everywhere mode.
    const QString key = where == u"folder" ? u"disk:/Big"_s : u"disk:/Big/f.txt"_s;
    QVERIFY(f->start(SyncMode::everywhere, Overrides{{key, SyncMode::cloudOnly}}));
    // The folder is made in the cloud for all rows, so in the "-" row only the file is missing
    // there, not its parent.
    QVERIFY(QDir().mkpath(f->cloudRoot() + u"/Big"_s));
    if (cloud == "dir")
        QVERIFY(QDir().mkpath(f->cloudRoot() + u"/Big/f.txt"_s));
    else if (cloud != "-")
        QVERIFY(f->cloudFile(u"Big/f.txt"_s, cloud));
    QVERIFY(f->localFile(u"Big/f.txt"_s, local));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->hasLocal(u"Big/f.txt"_s), !removed);
    if (!removed)
        QCOMPARE(f->local(u"Big/f.txt"_s), local);
    // The folder goes only when nothing is left in it.
    QCOMPARE(f->hasLocal(u"Big"_s), where == u"item" || !removed);
    // A kept file must not be sent up either: cloudOnly leaves it where it is, even when its bytes
    // differ from the cloud's.
    QCOMPARE(f->count(u"GET /v1/disk/resources/upload"_s), 0);
}

void TestSyncSafety::cloudOnlyFoldersRemovedOnlyWhenEmpty()
{
    QVERIFY(f->start(SyncMode::everywhere, Overrides{{u"disk:/Big"_s, SyncMode::cloudOnly}}));
    // Each file holds its own path as content, identical on both sides, so all four qualify for
    // removal.
    for (const QString &file : {u"Big/sub/a.txt"_s, u"Big/other/c.txt"_s, u"Big/other/deeper/d.txt"_s, u"Big/top.txt"_s})
        QVERIFY(f->cloudFile(file, file.toUtf8()) && f->localFile(file, file.toUtf8()));
    // This one file has no cloud counterpart, so it must hold back Big/sub and Big while its
    // neighbour a.txt still goes.
    QVERIFY(f->localFile(u"Big/sub/b.txt"_s, "not in the cloud"));
    // The cloud has the folder but not this file. Even a metadata file counts as content, so the
    // folder around it is not treated as empty.
    QVERIFY(f->localFile(u"Big/hidden/.DS_Store"_s, "meta"));
    QVERIFY(QDir().mkpath(f->cloudRoot() + u"/Big/hidden"_s));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    // Its absence also proves the order: d.txt, then deeper, then other, since a folder can go
    // only after its contents.
    QVERIFY(!f->hasLocal(u"Big/other"_s));
    QVERIFY(!f->hasLocal(u"Big/top.txt"_s));
    QVERIFY(!f->hasLocal(u"Big/sub/a.txt"_s));
    QCOMPARE(f->local(u"Big/sub/b.txt"_s), QByteArray("not in the cloud"));
    QCOMPARE(f->local(u"Big/hidden/.DS_Store"_s), QByteArray("meta"));
    QVERIFY(f->hasCloud(u"Big/other/deeper/d.txt"_s)); // the cloud side is never touched
}

void TestSyncSafety::cloudOnlyListsOnlyWhereLocalExists()
{
    QVERIFY(f->start(SyncMode::everywhere, Overrides{{u"disk:/Big"_s, SyncMode::cloudOnly}}));
    QVERIFY(f->cloudFile(u"Big/a/x.txt"_s, "x"));
    QVERIFY(f->cloudFile(u"Big/b/y.txt"_s, "y"));
    QVERIFY(QDir().mkpath(f->localRoot() + u"/Big/a"_s)); // empty: nothing to compare
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    // An empty local folder holds nothing to lose, so a and then Big are removed although the
    // cloud has files in both a and b.
    QVERIFY(!f->hasLocal(u"Big"_s));
    QStringList listed;
    for (const auto &request : f->server->requests(u"GET /v1/disk/resources"_s))
        listed << request.queryItem(u"path"_s);
    // Neither a nor b is listed: a is empty here and b does not exist here, so an answer about
    // them could change nothing. The order matters too, parent before child.
    QCOMPARE(listed, (QStringList{u"disk:/"_s, u"disk:/Big"_s}));
}

void TestSyncSafety::cloudOnlyWithoutAnswerKeepsEverything()
{
    QVERIFY(f->start(SyncMode::everywhere, Overrides{{u"disk:/Big"_s, SyncMode::cloudOnly}}));
    QVERIFY(f->cloudFile(u"Big/a.txt"_s, "a") && f->localFile(u"Big/a.txt"_s, "a"));
    // The root is listed normally; the listing of Big, needed to compare, fails.
    DevServer::Fault broken;
    broken.status = 500;
    // Faults are used up in the order they were added. The default one stands for an ordinary
    // answer and is spent on the root, which leaves the 500 for Big.
    f->server->addFault(u"GET /v1/disk/resources"_s, DevServer::Fault{}, 1);
    f->server->addFault(u"GET /v1/disk/resources"_s, broken, 1);
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success()); // a kept file does not fail the run
    QCOMPARE(f->local(u"Big/a.txt"_s), QByteArray("a"));
    // Both faults are spent by now, so Big can be compared: the bytes match, the file goes and the
    // emptied folder follows.
    f->run();
    QVERIFY(!f->hasLocal(u"Big"_s));
}

void TestSyncSafety::firstMeetingKeepsBoth_data()
{
    QTest::addColumn<QByteArray>("local");
    QTest::addColumn<QByteArray>("cloud");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("withTrash");
    // The row names speak of the local file: 8 bytes here against 22 in the cloud. The reversed
    // row below shows that size does not pick the winner.
    QTest::newRow("smaller here") << QByteArray("old text") << QByteArray("the newer, longer text") << u"everywhere"_s << true;
    QTest::newRow("smaller here, no trash") << QByteArray("old text") << QByteArray("the newer, longer text") << u"everywhere"_s << false;
    QTest::newRow("larger here") << QByteArray("the newer, longer text") << QByteArray("old text") << u"everywhere"_s << true;
    QTest::newRow("same size, other bytes") << QByteArray("version A") << QByteArray("version B") << u"everywhere"_s << true;
    QTest::newRow("same bytes") << QByteArray("same") << QByteArray("same") << u"everywhere"_s << true;
    QTest::newRow("computerOnly") << QByteArray("mine") << QByteArray("the cloud's") << u"computerOnly"_s << true;
    QTest::newRow("computerOnly, same bytes") << QByteArray("same") << QByteArray("same") << u"computerOnly"_s << true;
}

void TestSyncSafety::firstMeetingKeepsBoth()
{
    // No base, both sides present: the same bytes are recorded; otherwise both versions reach
    // both sides, and nothing goes to a trash.
    QFETCH(QByteArray, local);
    QFETCH(QByteArray, cloud);
    QFETCH(QString, mode);
    QFETCH(bool, withTrash);
    QVERIFY(f->start(*syncModeFromRawValue(mode)));
    QVERIFY(f->cloudFile(u"Docs/a.txt"_s, cloud));
    QVERIFY(f->localFile(u"Docs/a.txt"_s, local));
    if (!withTrash) {
        // A trash that cannot be made: its place is taken by a plain file.
        QVERIFY(SyncFixture::write(f->dir.filePath(u"blocked"_s), "x"));
        // No directory can be created beneath a plain file, so a trash under this path is
        // impossible. The outcome must be the same, because keeping both versions does not need
        // one.
        qputenv("XDG_DATA_HOME", QFile::encodeName(f->dir.filePath(u"blocked/data"_s)));
    }
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QVERIFY(f->trash().isEmpty());
    const QStringList localNames = QDir(f->localRoot() + u"/Docs"_s).entryList(QDir::Files);
    const QStringList cloudNames = QDir(f->cloudRoot() + u"/Docs"_s).entryList(QDir::Files);
    // QDir sorts names by default, so the two lists can be compared directly; the copy must carry
    // the same name on both sides.
    QCOMPARE(localNames, cloudNames);
    if (local == cloud) {
        QCOMPARE(localNames, QStringList{u"a.txt"_s});
        // Equal bytes only need recording, so no transfer task may appear.
        QCOMPARE(f->engine->tasks().size(), 0);
    } else {
        QCOMPARE(localNames.size(), 2);
        // Takes whichever of the two names is not a.txt, so the check does not depend on how the
        // copy sorts.
        const QString copy = localNames.at(localNames.at(0) == u"a.txt" ? 1 : 0);
        QVERIFY2(copy.startsWith(u"a (конфликт "_s) && copy.endsWith(u".txt"_s), qPrintable(copy));
        // everywhere: the cloud's version keeps the name; computerOnly: the local one does.
        const bool localKeepsName = mode == u"computerOnly";
        // With "mine" here and "the cloud's" there, computerOnly leaves a.txt as "mine" and the
        // copy as "the cloud's" on both sides; under everywhere the two contents change places.
        QCOMPARE(f->local(u"Docs/a.txt"_s), localKeepsName ? local : cloud);
        QCOMPARE(f->local(u"Docs/"_s + copy), localKeepsName ? cloud : local);
        QCOMPARE(f->cloud(u"Docs/a.txt"_s), localKeepsName ? local : cloud);
        QCOMPARE(f->cloud(u"Docs/"_s + copy), localKeepsName ? cloud : local);
    }
    // Agreed for good: the next run moves nothing.
    const qsizetype tasks = f->engine->tasks().size();
    // The first run must have left a record of the agreed state. Without it this run would meet
    // the files as strangers again.
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->engine->tasks().size(), tasks);
}

void TestSyncSafety::folderInTheWayIsKept()
{
    // A cloud file where the computer has a folder: the folder and its contents stay, under a
    // copy's name, and go up; the cloud's file comes down beside it.
    QVERIFY(f->start(SyncMode::everywhere));
    QVERIFY(f->cloudFile(u"thing"_s, QByteArray(10000, 'c')));
    QVERIFY(f->localFile(u"thing/inside.txt"_s, "mine"));
    f->run();
    // The filter accepts directories only, so a conflict copy made as a file would not be counted.
    const QStringList copies = QDir(f->localRoot()).entryList({u"thing (конфликт *)"_s}, QDir::Dirs);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(f->local(copies.first() + u"/inside.txt"_s), QByteArray("mine"));
    QCOMPARE(f->cloud(copies.first() + u"/inside.txt"_s), QByteArray("mine"));
    QCOMPARE(f->local(u"thing"_s), QByteArray(10000, 'c'));
}

void TestSyncSafety::linksAreNeverFollowed()
{
    QVERIFY(f->start(SyncMode::everywhere));
    const QString outside = f->dir.filePath(u"outside"_s);
    QVERIFY(SyncFixture::write(outside + u"/secret.txt"_s, "private"));
    // QFile::link does not create missing parent folders, so the sync root has to exist before the
    // links are made.
    QVERIFY(QDir().mkpath(f->localRoot()));
    QVERIFY(QFile::link(outside, f->localRoot() + u"/Linked"_s));
    QVERIFY(QFile::link(outside + u"/secret.txt"_s, f->localRoot() + u"/secret-link.txt"_s));
    // The cloud has a real folder under the link's name. Following the link would put
    // from-cloud.txt into outside.
    QVERIFY(f->cloudFile(u"Linked/from-cloud.txt"_s, "cloud"));
    // This text is longer than the 7 bytes behind the link, so an engine that looked through it
    // would see a differing file to replace.
    QVERIFY(f->cloudFile(u"secret-link.txt"_s, "a longer cloud text"));

    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(QDir(outside).entryList(QDir::Files), QStringList{u"secret.txt"_s}); // nothing written through
    QCOMPARE(SyncFixture::read(outside + u"/secret.txt"_s), QByteArray("private"));
    QVERIFY(QFileInfo(f->localRoot() + u"/secret-link.txt"_s).isSymLink());
    QCOMPARE(f->cloud(u"secret-link.txt"_s), QByteArray("a longer cloud text"));
    QVERIFY(!f->hasCloud(u"Linked/secret.txt"_s)); // nothing uploaded through
    QCOMPARE(f->count(u"GET /v1/disk/resources/upload"_s), 0);

    // Nor removed through under cloudOnly, although the cloud holds the very same content.
    QVERIFY(SyncFixture::write(f->cloudRoot() + u"/Linked/secret.txt"_s, "private"));
    // Seen through the link, secret.txt would match the cloud's copy and qualify for removal, so
    // only the refusal to follow links keeps it.
    runTask(f->engine->applyModeChange(SyncMode::cloudOnly, u"disk:/Linked"_s));
    runTask(f->engine->applyModeChange(SyncMode::cloudOnly, u"disk:/secret-link.txt"_s));
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(SyncFixture::read(outside + u"/secret.txt"_s), QByteArray("private"));
    QVERIFY(QFileInfo(f->localRoot() + u"/Linked"_s).isSymLink());
    QVERIFY(QFileInfo(f->localRoot() + u"/secret-link.txt"_s).isSymLink());
}

void TestSyncSafety::nothingWrittenOutside()
{
    QVERIFY(f->start(SyncMode::everywhere));
    DevServer::Fault listing;
    listing.status = 200;
    // The names look harmless while the paths climb. For example, disk:/a/../../x goes one level
    // down and two up, ending above the root; the last path also lacks the disk: prefix.
    listing.body = R"({"path":"disk:/","type":"dir","_embedded":{"items":[
        {"name":"escape.txt","path":"disk:/../escape.txt","type":"file","size":3},
        {"name":"x","path":"disk:/a/../../x","type":"dir"},
        {"name":"y.txt","path":"/../../y.txt","type":"file","size":3}],
        "limit":500,"offset":0,"total":3}})";
    f->server->addFault(u"GET /v1/disk/resources"_s, listing);
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->count(u"GET /v1/disk/resources/download"_s), 0);
    // The single request is the root listing itself, so the folder entry x was not entered and no
    // other call was made for the refused entries.
    QCOMPARE(f->server->requests().size(), 1);
    // The fixture's own directory is where a climb of one level out of a root inside it could
    // land, so its settings file must be the only file there.
    QCOMPARE(QDir(f->dir.path()).entryList(QDir::Files), QStringList{u"settings.ini"_s});
    QVERIFY(!QFileInfo::exists(QDir::homePath() + u"/escape.txt"_s));
}

// The tests need an event loop but no display. The moc include that follows is required because
// the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestSyncSafety)
#include "tst_syncsafety.moc"
