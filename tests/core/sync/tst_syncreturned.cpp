// With deletions not carried over, a file deleted here comes back from the cloud: the run says
// which ones, and one action carries those deletions over after all.

#include "syncfixture.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

class TestSyncReturned : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void returnedAreListedAndCarriedOver_data();
    void returnedAreListedAndCarriedOver();
    void keptOnesStay();

private:
    static QString name(int i) { return u"f%1.txt"_s.arg(i, 2, 10, QChar(u'0')); }
    static QStringList sorted(QStringList list)
    {
        std::sort(list.begin(), list.end());
        return list;
    }
    std::unique_ptr<SyncFixture> f;
};

void TestSyncReturned::init()
{
    f = std::make_unique<SyncFixture>();
    QVERIFY(f->start(SyncMode::everywhere));
}

void TestSyncReturned::cleanup()
{
    f.reset();
}

void TestSyncReturned::returnedAreListedAndCarriedOver_data()
{
    QTest::addColumn<int>("files");   // f00.. in the root, besides A/nested.txt
    QTest::addColumn<int>("deleted"); // f00.. deleted here, and A/nested.txt
    QTest::addColumn<bool>("held");   // many: the deletions wait for the confirmation
    QTest::newRow("a few") << 5 << 3 << false;
    QTest::newRow("many at once") << 14 << 12 << true;
}

void TestSyncReturned::returnedAreListedAndCarriedOver()
{
    QFETCH(int, files);
    QFETCH(int, deleted);
    QFETCH(bool, held);
    for (int i = 0; i < files; ++i)
        QVERIFY(f->cloudFile(name(i), "content " + QByteArray::number(i)));
    QVERIFY(f->cloudFile(u"A/nested.txt"_s, "nested"));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QVERIFY(!f->engine->propagateDeletes());
    QVERIFY(f->engine->returnedFiles().isEmpty());

    QStringList expected{u"/A/nested.txt"_s};
    for (int i = 0; i < deleted; ++i) {
        QVERIFY(QFile::remove(f->localRoot() + u'/' + name(i)));
        expected << u'/' + name(i);
    }
    QVERIFY(QFile::remove(f->localRoot() + u"/A/nested.txt"_s));
    QSignalSpy changes(f->engine.get(), &SyncEngine::returnedFilesChanged);
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    // They came back, and the engine says which.
    QCOMPARE(sorted(f->engine->returnedFiles()), sorted(expected));
    QCOMPARE(changes.size(), 1);
    QCOMPARE(sorted(changes.first().first().toStringList()), sorted(expected));
    QCOMPARE(f->local(name(1)), QByteArray("content 1"));
    // A run that brings nothing back adds nothing.
    f->run();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(f->engine->returnedFiles().size(), expected.size());

    // One edited since it came back stays on both sides; the others go.
    QVERIFY(f->localFile(name(0), "edited after it came back"));
    runTask(f->engine->carryOverReturnedFiles());
    QVERIFY(f->engine->returnedFiles().isEmpty());
    QTRY_VERIFY(!f->engine->isRunning());
    if (held) {
        // The same confirmation as any mass deletion: nothing is gone from the cloud yet.
        QCOMPARE(f->engine->state().kind(), SyncState::Kind::error);
        QCOMPARE(f->engine->pendingDeletions(), deleted);
        for (int i = 1; i < deleted; ++i)
            QVERIFY(f->hasCloud(name(i)) && !f->server->trashPaths().contains(u"trash:/"_s + name(i)));
        // Still held by the next run, and nothing comes back meanwhile.
        f->run();
        QCOMPARE(f->engine->pendingDeletions(), deleted);
        QVERIFY(!f->hasLocal(name(1)));
        f->engine->confirmDeletions();
        QTRY_VERIFY(!f->engine->isRunning());
    }
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->engine->pendingDeletions(), 0);
    const QStringList cloudTrash = f->server->trashPaths();
    for (int i = 1; i < deleted; ++i) {
        QVERIFY2(!f->hasLocal(name(i)) && !f->hasCloud(name(i)), qPrintable(name(i)));
        QVERIFY(cloudTrash.contains(u"trash:/"_s + name(i)));
        QVERIFY(f->trash().contains(name(i))); // the copy here went to the desktop trash
    }
    QVERIFY(!f->hasLocal(u"A/nested.txt"_s) && !f->hasCloud(u"A/nested.txt"_s));
    QCOMPARE(f->local(name(0)), QByteArray("edited after it came back"));
    QCOMPARE(f->cloud(name(0)), QByteArray("edited after it came back"));
    for (int i = deleted; i < files; ++i)
        QVERIFY(f->hasLocal(name(i)) && f->hasCloud(name(i)));

    // Nothing comes back afterwards, and nothing more is listed.
    const int changesBefore = int(changes.size());
    f->run();
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QVERIFY(!f->hasLocal(name(1)));
    QVERIFY(f->engine->returnedFiles().isEmpty());
    QCOMPARE(changes.size(), changesBefore);
}

void TestSyncReturned::keptOnesStay()
{
    for (int i = 0; i < 3; ++i)
        QVERIFY(f->cloudFile(name(i), "content"));
    f->run();
    QVERIFY(QFile::remove(f->localRoot() + u'/' + name(1)));
    f->run();
    QCOMPARE(f->engine->returnedFiles(), QStringList{u'/' + name(1)});
    f->engine->keepReturnedFiles();
    QVERIFY(f->engine->returnedFiles().isEmpty());
    f->run();
    QVERIFY(f->hasLocal(name(1)) && f->hasCloud(name(1)));
    QVERIFY(f->server->trashPaths().isEmpty());
    QVERIFY(f->engine->returnedFiles().isEmpty());
}

QTEST_GUILESS_MAIN(TestSyncReturned)
#include "tst_syncreturned.moc"
