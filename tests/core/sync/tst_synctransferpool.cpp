// The pool of a run's transfers: work started beside them (the placing of a batch of downloads)
// takes none of their places, and the run's wait for the end of everything waits for it too.

#include "sync/synctransferpool.h"

#include "util/async.h"

#include <QTest>

#include <coroutine>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Holds whoever awaits it until it is opened.
struct Gate {
    std::coroutine_handle<> waiter;
    bool opened = false;
    void open()
    {
        opened = true;
        if (waiter)
            std::exchange(waiter, {}).resume();
    }
};

struct GateWait {
    Gate *gate;
    bool await_ready() const noexcept { return gate->opened; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { gate->waiter = handle; }
    void await_resume() const noexcept {}
};

QCoro::Task<void> heldBy(Gate *gate)
{
    co_await GateWait{gate};
}

QCoro::Task<void> waitForRoom(SyncTransferPool *pool, bool *resumed)
{
    co_await pool->room();
    *resumed = true;
}

QCoro::Task<void> waitForIdle(SyncTransferPool *pool, bool *resumed)
{
    co_await pool->idle();
    *resumed = true;
}

} // namespace

class TestSyncTransferPool : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void besideWorkTakesNoPlace();
};

void TestSyncTransferPool::besideWorkTakesNoPlace()
{
    SyncTransferPool pool(2);
    Gate first, second, beside;
    pool.start(heldBy(&first));
    pool.start(heldBy(&second));
    pool.startBeside(heldBy(&beside));
    QCOMPARE(pool.running(), 2);
    QCOMPARE(pool.besideRunning(), 1);

    // Full: room comes once a transfer ends, although the work beside goes on.
    bool room = false;
    launchDetached(waitForRoom(&pool, &room), u"room"_s);
    QVERIFY(!room);
    first.open();
    QVERIFY(room);
    QCOMPARE(pool.besideRunning(), 1);

    // The end of everything waits for the last transfer and then for the work beside.
    bool idle = false;
    launchDetached(waitForIdle(&pool, &idle), u"idle"_s);
    second.open();
    QVERIFY(!idle);
    QCOMPARE(pool.running(), 0);
    beside.open();
    QVERIFY(idle);
    QCOMPARE(pool.besideRunning(), 0);
}

QTEST_GUILESS_MAIN(TestSyncTransferPool)
#include "tst_synctransferpool.moc"
