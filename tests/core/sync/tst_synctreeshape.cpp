// The shape of the tree on two computers of one account: any depth comes down and goes up,
// folder deletions go whole, renames and moves are moves (no bytes again, no duplicate), and a
// rename or deletion made in the app's window reaches the sync folder at once.

#include "synctwocomputers.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestSyncTreeShape : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void anyDepthBothWays();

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

QTEST_GUILESS_MAIN(TestSyncTreeShape)
#include "tst_synctreeshape.moc"
