#pragma once

#include <QObject>
#include <QThreadPool>

#include <coroutine>
#include <optional>
#include <type_traits>
#include <utility>

namespace WorkerThread {

// Suspends the awaiting coroutine, runs work() on a thread of the global pool and resumes the
// coroutine with the result by a queued call on the coroutine's own thread.
template<typename Result, typename Work>
class Awaiter
{
public:
    explicit Awaiter(Work work) : m_work(std::move(work)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        // Lives on the awaiting thread; the queued call runs there, exactly once.
        auto *receiver = new QObject;
        QThreadPool::globalInstance()->start([this, receiver, awaiting]() mutable {
            m_result.emplace(m_work());
            QMetaObject::invokeMethod(
                receiver,
                [receiver, awaiting]() mutable {
                    delete receiver;
                    awaiting.resume();
                },
                Qt::QueuedConnection);
        });
    }

    Result await_resume() { return std::move(*m_result); }

private:
    Work m_work;
    std::optional<Result> m_result;
};

} // namespace WorkerThread

// Runs work() on a thread of the global pool while the awaiting coroutine waits without holding
// its event loop, and gives its result back on that coroutine's thread (which must run an event
// loop). work must own what it uses (its captures are its inputs). Keep the returned awaiter in
// a variable of its own and co_await that:
//
//     auto reading = onWorkerThread([reader] { return reader->readAll(); });
//     const auto entries = co_await reading;
//
// (With GCC 12, a lambda with captures written straight into a co_await expression was destroyed
// twice, releasing what its captures held while the work still used it.)
template<typename Work>
WorkerThread::Awaiter<std::invoke_result_t<Work &>, Work> onWorkerThread(Work work)
{
    return WorkerThread::Awaiter<std::invoke_result_t<Work &>, Work>(std::move(work));
}
