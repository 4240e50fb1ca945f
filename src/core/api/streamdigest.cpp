#include "streamdigest.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <unistd.h>

namespace {

constexpr qint64 FileSlice = 1024 * 1024;

} // namespace

StreamDigest::StreamDigest(std::shared_ptr<TransferCancel> cancel)
    : m_cancel(std::move(cancel))
{
    start();
}

StreamDigest::StreamDigest(int fd, std::shared_ptr<TransferCancel> cancel)
    : m_fd(fd)
    , m_cancel(std::move(cancel))
{
    start();
}

StreamDigest::~StreamDigest()
{
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
    // An unfinished promise is cancelled by its destructor; nobody waits on it any more.
}

void StreamDigest::start()
{
    m_future = m_promise.future();
    m_promise.start();
    m_thread = std::thread([this] { work(); });
}

void StreamDigest::addData(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return;
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return m_stopping || m_queued == 0 || m_queued + chunk.size() <= MaxQueued; });
    if (m_stopping)
        return;
    m_queue.emplace_back(chunk, m_generation);
    m_queued += chunk.size();
    lock.unlock();
    m_changed.notify_all();
}

bool StreamDigest::hasRoomFor(qint64 size)
{
    std::lock_guard guard(m_lock);
    return m_stopping || m_queued == 0 || m_queued + size <= MaxQueued;
}

void StreamDigest::reset()
{
    {
        std::lock_guard guard(m_lock);
        m_queue.clear();
        m_queued = 0;
        ++m_generation;
    }
    m_changed.notify_all();
}

void StreamDigest::written(qint64 size)
{
    {
        std::lock_guard guard(m_lock);
        m_fileSize = std::max(m_fileSize, size);
    }
    m_changed.notify_all();
}

void StreamDigest::finish()
{
    {
        std::lock_guard guard(m_lock);
        m_finished = true;
    }
    m_changed.notify_all();
}

QString StreamDigest::waitForResult()
{
    finish();
    m_future.waitForFinished();
    return m_future.resultCount() > 0 ? m_future.result() : QString();
}

int StreamDigest::errorNumber() const
{
    return m_errorNumber;
}

void StreamDigest::work()
{
    quint64 hashGeneration = 0;
    qint64 fileHashed = 0;
    std::vector<char> buffer;
    const auto deliver = [this](const QString &md5) {
        {
            std::lock_guard guard(m_lock);
            m_stopping = true; // a producer waiting for room gives up
        }
        m_changed.notify_all();
        m_promise.addResult(md5);
        m_promise.finish();
    };

    for (;;) {
        QByteArray chunk;
        qint64 slice = 0;
        {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [&] {
                return m_stopping || !m_queue.empty() || m_fileSize > fileHashed || m_finished;
            });
            if (m_stopping)
                return;
            if (m_cancel && m_cancel->isCancelled()) {
                lock.unlock();
                deliver(QString());
                return;
            }
            if (!m_queue.empty()) {
                quint64 generation = 0;
                std::tie(chunk, generation) = std::move(m_queue.front());
                m_queue.pop_front();
                m_queued -= chunk.size();
                if (generation != hashGeneration) {
                    m_hash.reset();
                    hashGeneration = generation;
                }
            } else if (m_fileSize > fileHashed) {
                slice = std::min(FileSlice, m_fileSize - fileHashed);
            } else {
                // Finished, and every byte hashed.
                if (hashGeneration != m_generation)
                    m_hash.reset();
                break;
            }
        }
        if (!chunk.isEmpty()) {
            m_changed.notify_all(); // room in the queue
            m_hash.addData(chunk);
            continue;
        }
        buffer.resize(size_t(FileSlice));
        const ssize_t got = ::pread(m_fd, buffer.data(), size_t(slice), off_t(fileHashed));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            m_errorNumber = got < 0 ? errno : EIO;
            deliver(QString());
            return;
        }
        m_hash.addData(QByteArrayView(buffer.data(), got));
        fileHashed += got;
    }
    deliver(QString::fromLatin1(m_hash.result().toHex()));
}
