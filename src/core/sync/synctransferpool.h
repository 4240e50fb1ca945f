#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>

// The transfers of a run that go on at once, at most a fixed number: each one a coroutine of
// its own on the run's thread (no thread per transfer), all of them on the client's one
// connection pool. The run waits for room before it starts one and for all of them before it
// leaves a folder, so that none outlives the run.
//
// One waiter at a time (the run's walk). It is resumed from the end of the transfer that made
// room, on the run's thread.
class SyncTransferPool
{
public:
    explicit SyncTransferPool(int limit);
    ~SyncTransferPool();
    SyncTransferPool(const SyncTransferPool &) = delete;
    SyncTransferPool &operator=(const SyncTransferPool &) = delete;

    int limit() const { return m_limit; }
    int running() const { return m_running; }
    // Started by startBeside() and not ended yet.
    int besideRunning() const { return m_beside; }
    // Starts task, which runs at once up to its first suspension, and counts it until it ends.
    // Whatever it throws is kept: the first such failure is taken by takeFailure().
    void start(QCoro::Task<void> task);
    // The same for work that goes on beside the transfers (the placing of a batch of them):
    // it takes no place of the limit, and idle() waits for it too.
    void startBeside(QCoro::Task<void> task);
    // Resumes once fewer than limit() transfers run.
    QCoro::Task<void> room();
    // Resumes once nothing runs, beside work included.
    QCoro::Task<void> idle();
    // The first failure a transfer threw since the last call (null: none), forgotten then.
    std::exception_ptr takeFailure();

private:
    struct Wait {
        SyncTransferPool *pool;
        bool forIdle;
        bool await_ready() const noexcept { return pool->satisfied(forIdle); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept
        {
            pool->m_waiter = waiter;
            pool->m_waitsForIdle = forIdle;
        }
        void await_resume() const noexcept {}
    };

    bool satisfied(bool forIdle) const { return forIdle ? m_running + m_beside == 0 : m_running < m_limit; }
    QCoro::Task<void> track(QCoro::Task<void> task, bool beside);

    const int m_limit;
    int m_running = 0;
    int m_beside = 0;
    std::coroutine_handle<> m_waiter;
    bool m_waitsForIdle = false;
    std::exception_ptr m_failure;
};
