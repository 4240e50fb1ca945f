#include "growingpool.h"

GrowingPool::GrowingPool(size_t maxThreads)
    : m_max(maxThreads)
{
}

void GrowingPool::enqueue(std::function<void()> fn)
{
    std::lock_guard guard(m_lock);
    m_jobs.push_back(std::move(fn));
    // An idle worker that was woken but has not yet taken its job still counts as idle: compare
    // with the jobs waiting, or a second connection accepted meanwhile would wait for a worker
    // held by a keep-alive connection.
    if (m_jobs.size() > m_idle && m_threads.size() < m_max)
        m_threads.emplace_back([this] { work(); });
    m_wake.notify_one();
}

void GrowingPool::shutdown()
{
    {
        std::lock_guard guard(m_lock);
        m_shutdown = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

void GrowingPool::work()
{
    std::unique_lock guard(m_lock);
    for (;;) {
        ++m_idle;
        m_wake.wait(guard, [this] { return !m_jobs.empty() || m_shutdown; });
        --m_idle;
        if (m_jobs.empty())
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        guard.unlock();
        job();
        guard.lock();
    }
}
