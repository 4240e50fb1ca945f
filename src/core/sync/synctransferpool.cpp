#include "synctransferpool.h"

#include <QtGlobal>

#include <algorithm>
#include <utility>

SyncTransferPool::SyncTransferPool(int limit)
    : m_limit(std::max(1, limit))
{
}

SyncTransferPool::~SyncTransferPool()
{
    Q_ASSERT(m_running == 0 && m_beside == 0);
}

void SyncTransferPool::start(QCoro::Task<void> task)
{
    ++m_running;
    // Eager: runs up to its first suspension now, then on its own to its end.
    track(std::move(task), false);
}

void SyncTransferPool::startBeside(QCoro::Task<void> task)
{
    ++m_beside;
    track(std::move(task), true);
}

QCoro::Task<void> SyncTransferPool::track(QCoro::Task<void> task, bool beside)
{
    try {
        co_await std::move(task);
    } catch (...) {
        if (!m_failure)
            m_failure = std::current_exception();
    }
    --(beside ? m_beside : m_running);
    // The last use of this object: the waiter may well end the run and with it the pool.
    if (m_waiter && satisfied(m_waitsForIdle))
        std::exchange(m_waiter, {}).resume();
}

QCoro::Task<void> SyncTransferPool::room()
{
    co_await Wait{this, false};
}

QCoro::Task<void> SyncTransferPool::idle()
{
    co_await Wait{this, true};
}

std::exception_ptr SyncTransferPool::takeFailure()
{
    return std::exchange(m_failure, nullptr);
}
