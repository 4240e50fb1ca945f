#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Worker threads started on demand, so that a server costs little when idle and many
// connections (idle keep-alive ones each hold a worker) never wait for each other.
class GrowingPool : public httplib::TaskQueue
{
public:
    explicit GrowingPool(size_t maxThreads);

    void enqueue(std::function<void()> fn) override;
    void shutdown() override; // runs the queued jobs, then joins every worker

private:
    void work();

    const size_t m_max;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    size_t m_idle = 0;
    bool m_shutdown = false;
};
