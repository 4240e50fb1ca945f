// The shape of the tree on two computers of one account: any depth comes down and goes up,
// folder deletions go whole, renames and moves are moves (no bytes again, no duplicate), and a
// rename or deletion made in the app's window reaches the sync folder at once.

#include "storefixture.h"
#include "synctwocomputers.h"

#include "devserver.h"
#include "sync/syncfolderwatcher.h"

#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

quint64 inodeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

DiskResource resource(const QString &path, bool isDir)
{
    DiskResource r;
    r.path = u"disk:"_s + path;
    r.name = path.section(u'/', -1);
    r.type = isDir ? ResourceType::Dir : ResourceType::File;
    return r;
}

// A signed-in store whose engine has synced the disk once, everywhere.
AppStore *syncedStore(StoreFixture &fixture)
{
    AppStore *store = fixture.createSignedIn();
    SyncEngine *engine = store->syncEngine();
    if (!QTest::qWaitFor([&] { return engine->lastSyncDate().isValid() && !engine->isRunning(); }, 10'000))
        return nullptr;
    return engine->state() == SyncState::success() ? store : nullptr;
}

// Long enough for a slow machine (two cores, sanitizers): it bounds the wait, it is no figure.
constexpr int settleMs = 30'000;

// No run goes on and no change the folder watcher saw waits for one. A change seen during a run
// starts the next run as that run ends, so the state read right after a run can be that one's.
bool settled(const SyncEngine *engine)
{
    return !engine->isRunning() && !engine->watcher()->hasPendingChange();
}

} // namespace

using namespace Qt::StringLiterals;

class TestSyncTreeShape : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void anyDepthBothWays();
    void renamesHereAreMoves_data();
    void renamesHereAreMoves();
    void cloudRenamesAreRenamesHere_data();
    void cloudRenamesAreRenamesHere();
    void manyMovesAreNoMassDeletion();
    void appRenameIsFollowed_data();
    void appRenameIsFollowed();
    void appDeletionIsFollowed_data();
    void appDeletionIsFollowed();
    void appUploadComesDownAtOnce();

private:
    std::unique_ptr<SyncFixture> f;
};

void TestSyncTreeShape::init()
{
    f = std::make_unique<SyncFixture>();
    QVERIFY(f->start(SyncMode::everywhere));
}

void TestSyncTreeShape::cleanup()
{
    f.reset();
}

void TestSyncTreeShape::anyDepthBothWays()
{
    SecondComputer b(*f);
    const QString deep = u"1/2/3/4/5/6/7/8"_s;
    QVERIFY(f->localFile(deep + u"/from-a.txt"_s, "a"));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->cloud(deep + u"/from-a.txt"_s), QByteArray("a"));

    b.run();
    QCOMPARE(b.engine->state(), SyncState::success());
    QCOMPARE(b.read(deep + u"/from-a.txt"_s), QByteArray("a"));

    // Both ways, edits and new files alike.
    QVERIFY(b.file(deep + u"/from-a.txt"_s, "edited on b"));
    QVERIFY(b.file(deep + u"/9/10/from-b.txt"_s, "b"));
    b.run();
    QCOMPARE(b.engine->state(), SyncState::success());
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->local(deep + u"/from-a.txt"_s), QByteArray("edited on b"));
    QCOMPARE(f->local(deep + u"/9/10/from-b.txt"_s), QByteArray("b"));

    // And nothing more once they agree.
    f->server->clearRequests();
    f->run();
    b.run();
    QCOMPARE(f->count(u"PUT /transfer/upload/*"_s) + f->count(u"GET /transfer/download/*"_s), 0);
}

namespace {

// A tree both computers hold: a file, a folder of seven files with a folder inside, and a
// folder beside them.
const QStringList SyncedTree{u"Docs/a.txt"_s,          u"Docs/Inner/f1.txt"_s, u"Docs/Inner/f2.txt"_s,
                             u"Docs/Inner/f3.txt"_s,   u"Docs/Inner/f4.txt"_s, u"Docs/Inner/f5.txt"_s,
                             u"Docs/Inner/f6.txt"_s,   u"Docs/Inner/f7.txt"_s, u"Docs/Inner/Deeper/y.txt"_s,
                             u"Other/keep.txt"_s};

QByteArray contentOf(const QString &rel)
{
    return "the bytes of " + rel.toUtf8();
}

// The files of the tree once from has become to.
QStringList movedTree(const QString &from, const QString &to)
{
    QStringList moved;
    for (const QString &rel : SyncedTree) {
        const QString path = u'/' + rel;
        moved << (path == from || path.startsWith(from + u'/') ? to + path.mid(from.size()) : path).mid(1);
    }
    return moved;
}

} // namespace

void TestSyncTreeShape::renamesHereAreMoves_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("propagate");
    QTest::newRow("file renamed") << u"/Docs/a.txt"_s << u"/Docs/b.txt"_s << false;
    QTest::newRow("file renamed, deletions on") << u"/Docs/a.txt"_s << u"/Docs/b.txt"_s << true;
    QTest::newRow("file moved to another folder") << u"/Docs/a.txt"_s << u"/Other/a.txt"_s << false;
    QTest::newRow("folder renamed") << u"/Docs/Inner"_s << u"/Docs/Renamed"_s << false;
    QTest::newRow("folder renamed, deletions on") << u"/Docs/Inner"_s << u"/Docs/Renamed"_s << true;
    QTest::newRow("folder moved into a new folder") << u"/Docs/Inner"_s << u"/New/Inner"_s << false;
}

void TestSyncTreeShape::renamesHereAreMoves()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, propagate);
    SecondComputer b(*f);
    for (const QString &rel : SyncedTree)
        QVERIFY(f->localFile(rel, contentOf(rel)));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    b.run();
    QCOMPARE(b.engine->state(), SyncState::success());
    f->engine->setPropagateDeletes(propagate); // a change of it starts a run
    b.engine->setPropagateDeletes(propagate);
    QTRY_VERIFY(!f->engine->isRunning() && !b.engine->isRunning());
    const quint64 inodeOnB = inodeOf(b.root() + from);
    QVERIFY(inodeOnB != 0);

    // A renames or moves it: one move in the cloud, no bytes.
    QVERIFY(QDir().mkpath(QFileInfo(f->localRoot() + to).absolutePath()));
    QVERIFY(QFile::rename(f->localRoot() + from, f->localRoot() + to));
    f->server->clearRequests();
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->count(u"PUT /transfer/upload/*"_s), 0);
    QCOMPARE(f->count(u"POST /v1/disk/resources/move"_s), 1);
    QVERIFY(!f->hasCloud(from.mid(1)));

    // B follows it with one rename of its own copy: the same inode, nothing downloaded.
    f->server->clearRequests();
    b.run();
    QCOMPARE(b.engine->state(), SyncState::success());
    QCOMPARE(f->count(u"GET /transfer/download/*"_s), 0);
    QCOMPARE(f->count(u"PUT /transfer/upload/*"_s), 0);
    QCOMPARE(inodeOf(b.root() + to), inodeOnB);

    // Agreed: nothing moves again, and the old name comes back nowhere.
    f->server->clearRequests();
    f->run();
    b.run();
    QCOMPARE(f->count(u"PUT /transfer/upload/*"_s) + f->count(u"GET /transfer/download/*"_s), 0);
    QVERIFY(!f->hasLocal(from.mid(1)));
    QVERIFY(!f->hasCloud(from.mid(1)));
    QVERIFY(!b.has(from.mid(1)));
    const QStringList moved = movedTree(from, to);
    for (qsizetype i = 0; i < moved.size(); ++i) {
        QCOMPARE(f->local(moved.at(i)), contentOf(SyncedTree.at(i)));
        QCOMPARE(f->cloud(moved.at(i)), contentOf(SyncedTree.at(i)));
        QCOMPARE(b.read(moved.at(i)), contentOf(SyncedTree.at(i)));
    }
}

void TestSyncTreeShape::cloudRenamesAreRenamesHere_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("propagate");
    QTest::newRow("file renamed") << u"/Docs/a.txt"_s << u"/Docs/b.txt"_s << false;
    QTest::newRow("file moved to another folder, deletions on") << u"/Docs/a.txt"_s << u"/Other/a.txt"_s << true;
    QTest::newRow("folder renamed") << u"/Docs/Inner"_s << u"/Docs/Renamed"_s << false;
    QTest::newRow("folder renamed, deletions on") << u"/Docs/Inner"_s << u"/Docs/Renamed"_s << true;
    QTest::newRow("folder moved into a new folder") << u"/Docs/Inner"_s << u"/New/Inner"_s << false;
}

void TestSyncTreeShape::cloudRenamesAreRenamesHere()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, propagate);
    for (const QString &rel : SyncedTree)
        QVERIFY(f->cloudFile(rel, contentOf(rel)));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    f->engine->setPropagateDeletes(propagate);
    QTRY_VERIFY(!f->engine->isRunning());
    const quint64 inode = inodeOf(f->localRoot() + from);
    QVERIFY(inode != 0);

    // Renamed or moved through the API (another computer, the service's own pages).
    if (!f->hasCloud(QFileInfo(to).path().mid(1)))
        runTask(f->api->createDirectory(QFileInfo(to).path()));
    runTask(f->api->move(from, to, false));
    f->server->clearRequests();
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->count(u"GET /transfer/download/*"_s), 0);
    QCOMPARE(f->count(u"PUT /transfer/upload/*"_s), 0);
    QCOMPARE(inodeOf(f->localRoot() + to), inode);
    QVERIFY(!f->hasLocal(from.mid(1)));

    f->server->clearRequests();
    f->run();
    QCOMPARE(f->count(u"PUT /transfer/upload/*"_s) + f->count(u"GET /transfer/download/*"_s), 0);
    QVERIFY(!f->hasCloud(from.mid(1)));
    QVERIFY(!f->hasLocal(from.mid(1)));
    const QStringList moved = movedTree(from, to);
    for (qsizetype i = 0; i < moved.size(); ++i)
        QCOMPARE(f->local(moved.at(i)), contentOf(SyncedTree.at(i)));
}

void TestSyncTreeShape::manyMovesAreNoMassDeletion()
{
    // Twelve files, every one the journal knows, moved to another folder with deletions on:
    // the old names are no deletions, so the mass-deletion guard has nothing to hold back.
    for (int i = 0; i < 12; ++i)
        QVERIFY(f->localFile(u"From/f%1.txt"_s.arg(i), "bytes of " + QByteArray::number(i)));
    QVERIFY(QDir().mkpath(f->localRoot() + u"/To"_s));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    f->engine->setPropagateDeletes(true);
    QTRY_VERIFY(!f->engine->isRunning());

    for (int i = 0; i < 12; ++i) {
        QVERIFY(QFile::rename(f->localRoot() + u"/From/f%1.txt"_s.arg(i), f->localRoot() + u"/To/f%1.txt"_s.arg(i)));
    }
    f->server->clearRequests();
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->engine->pendingDeletions(), 0);
    QCOMPARE(f->count(u"PUT /transfer/upload/*"_s), 0);
    QCOMPARE(f->count(u"POST /v1/disk/resources/move"_s), 12);
    for (int i = 0; i < 12; ++i) {
        QCOMPARE(f->cloud(u"To/f%1.txt"_s.arg(i)), "bytes of " + QByteArray::number(i));
        QVERIFY(!f->hasCloud(u"From/f%1.txt"_s.arg(i)));
    }
}

void TestSyncTreeShape::appRenameIsFollowed_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("isDir");
    QTest::addColumn<bool>("propagate");
    QTest::newRow("file") << u"/Docs/a.txt"_s << u"/Docs/b.txt"_s << false << false;
    QTest::newRow("file, deletions on") << u"/Docs/a.txt"_s << u"/Docs/b.txt"_s << false << true;
    QTest::newRow("folder") << u"/Docs/Inner"_s << u"/Docs/Renamed"_s << true << false;
}

void TestSyncTreeShape::appRenameIsFollowed()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, isDir);
    QFETCH(bool, propagate);
    f.reset(); // the store's own fixture here
    StoreFixture fixture(StoreFixture::Options{true, u"everywhere"_s});
    fixture.putFile(u"Docs/a.txt"_s, "a");
    fixture.putFile(u"Docs/Inner/x.txt"_s, "x");
    fixture.putFile(u"Docs/Inner/Deeper/y.txt"_s, "y");
    AppStore *store = syncedStore(fixture);
    QVERIFY(store);
    SyncEngine *engine = store->syncEngine();
    engine->setPropagateDeletes(propagate);
    QTRY_VERIFY(!engine->isRunning());
    const QString root = fixture.syncFolder();
    const quint64 inode = inodeOf(root + from);
    QVERIFY(inode != 0);

    runTask(store->rename(resource(from, isDir), to.section(u'/', -1)));
    QVERIFY(!store->errorMessage());
    // At once, as the same rename: the old name gone, the new one the same file.
    QTRY_VERIFY(QFileInfo::exists(root + to));
    QVERIFY(!QFileInfo::exists(root + from));
    QCOMPARE(inodeOf(root + to), inode);

    // A full walk afterwards finds both sides agreeing: nothing goes up or comes down again,
    // and the old name does not come back on either side.
    QTRY_VERIFY_WITH_TIMEOUT(settled(engine), settleMs);
    fixture.server().clearRequests();
    runTask(engine->syncNow());
    // The watcher's run for the rename here may follow the walk: it too finds nothing to do.
    QTRY_VERIFY_WITH_TIMEOUT(settled(engine), settleMs);
    QCOMPARE(engine->state(), SyncState::success());
    QCOMPARE(fixture.server().requests(u"PUT /transfer/upload/*"_s).size(), 0);
    QCOMPARE(fixture.server().requests(u"GET /transfer/download/*"_s).size(), 0);
    QVERIFY(!fixture.existsOnDisk(from.mid(1)));
    QVERIFY(fixture.existsOnDisk(to.mid(1)));
    QVERIFY(!QFileInfo::exists(root + from));
    if (isDir)
        QCOMPARE(SyncFixture::read(root + to + u"/Deeper/y.txt"_s), QByteArray("y"));
}

void TestSyncTreeShape::appDeletionIsFollowed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isDir");
    QTest::addColumn<bool>("editedHere");
    QTest::newRow("file") << u"/Docs/a.txt"_s << false << false;
    QTest::newRow("folder") << u"/Docs/Inner"_s << true << false;
    QTest::newRow("file edited here") << u"/Docs/a.txt"_s << false << true;
    QTest::newRow("folder with an edit here") << u"/Docs/Inner"_s << true << true;
}

void TestSyncTreeShape::appDeletionIsFollowed()
{
    QFETCH(QString, path);
    QFETCH(bool, isDir);
    QFETCH(bool, editedHere);
    f.reset();
    StoreFixture fixture(StoreFixture::Options{true, u"everywhere"_s});
    fixture.putFile(u"Docs/a.txt"_s, "a");
    fixture.putFile(u"Docs/Inner/x.txt"_s, "x");
    fixture.putFile(u"Docs/keep.txt"_s, "keep");
    AppStore *store = syncedStore(fixture);
    QVERIFY(store);
    SyncEngine *engine = store->syncEngine();
    const QString root = fixture.syncFolder();
    const QString edited = isDir ? QString(root + path + u"/x.txt"_s) : QString(root + path);
    if (editedHere) {
        // Not synced yet: the edit is this computer's only.
        engine->setSyncEnabled(false);
        QVERIFY(SyncFixture::write(edited, "edited here, longer"));
    }

    runTask(store->moveToTrash(resource(path, isDir)));
    QVERIFY(!store->errorMessage());
    if (editedHere) {
        // The follow ran within moveToTrash() (no run was going): the copy stayed.
        QCOMPARE(SyncFixture::read(edited), QByteArray("edited here, longer"));
        engine->setSyncEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(settled(engine), settleMs);
        runTask(engine->syncNow());
        // The run that turning sync on asked for may have started first: then that one does it.
        QTRY_VERIFY_WITH_TIMEOUT(settled(engine), settleMs);
        QCOMPARE(engine->state(), SyncState::success());
        QCOMPARE(SyncFixture::read(fixture.server().root() + path + (isDir ? u"/x.txt"_s : QString())),
                 QByteArray("edited here, longer")); // it goes up again
        return;
    }
    QTRY_VERIFY(!QFileInfo::exists(root + path));
    QVERIFY(QFileInfo::exists(root + u"/Docs/keep.txt"_s));
    QTRY_VERIFY_WITH_TIMEOUT(settled(engine), settleMs);
    runTask(engine->syncNow()); // deletions are off: without the follow the copy went up again
    QTRY_VERIFY_WITH_TIMEOUT(settled(engine), settleMs);
    QCOMPARE(engine->state(), SyncState::success());
    QVERIFY(!fixture.existsOnDisk(path.mid(1)));
    QVERIFY(!QFileInfo::exists(root + path));
}

void TestSyncTreeShape::appUploadComesDownAtOnce()
{
    f.reset();
    StoreFixture fixture(StoreFixture::Options{true, u"everywhere"_s});
    fixture.putFile(u"Docs/a.txt"_s, "a");
    AppStore *store = syncedStore(fixture);
    QVERIFY(store);
    const QString local = fixture.makeLocalFile(u"new.txt"_s, "uploaded in the app");
    runTask(store->uploadFiles({local}, u"disk:/Docs"_s));
    // The schedule's tick is 25 s away: the file comes down because the upload asked.
    QTRY_COMPARE_WITH_TIMEOUT(SyncFixture::read(fixture.syncFolder() + u"/Docs/new.txt"_s),
                              QByteArray("uploaded in the app"), 5000);
    // The run that brought it may still be recording it: the store goes only once it ended,
    // so that nothing of it is left waiting on an event loop that is gone.
    QTRY_VERIFY(!store->syncEngine()->isRunning());
}

QTEST_GUILESS_MAIN(TestSyncTreeShape)
#include "tst_synctreeshape.moc"
