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
    m_future = m_promise.future();
    m_promise.start();
}

StreamDigest::StreamDigest(int fd, std::shared_ptr<TransferCancel> cancel)
    : m_fd(fd)
    , m_cancel(std::move(cancel))
{
    m_future = m_promise.future();
    m_promise.start();
}

StreamDigest::~StreamDigest()
{
    if (!m_threadStarted)
        return; // an unfinished promise is cancelled by its destructor; nobody waits on it
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void StreamDigest::startThread()
{
    // Before the thread, only the producer touched the hash; from now on only the thread does.
    m_threadStarted = true;
    m_threadGeneration = m_generation;
    m_thread = std::thread([this] { work(); });
}

void StreamDigest::deliverInline()
{
    m_stopping = true;
    if (m_cancel && m_cancel->isCancelled()) {
        m_promise.addResult(QString());
    } else {
        m_promise.addResult(QString::fromLatin1(m_hash.result().toHex()));
    }
    m_promise.finish();
}

bool StreamDigest::hashFileInline(qint64 size)
{
    QByteArray buffer(qsizetype(size - m_inlineBytes), Qt::Uninitialized);
    while (m_inlineBytes < size) {
        const ssize_t got = ::pread(m_fd, buffer.data(), size_t(size - m_inlineBytes), off_t(m_inlineBytes));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            m_errorNumber = got < 0 ? errno : EIO;
            return false;
        }
        m_hash.addData(QByteArrayView(buffer.constData(), got));
        m_inlineBytes += got;
    }
    return true;
}

void StreamDigest::addData(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return;
    if (!m_threadStarted) {
        if (m_stopping)
            return;
        if (m_inlineBytes + chunk.size() <= InlineBytes) {
            m_hash.addData(chunk);
            m_inlineBytes += chunk.size();
            return;
        }
        startThread();
    }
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
    if (!m_threadStarted)
        return true;
    std::lock_guard guard(m_lock);
    const bool room = m_stopping || m_queued == 0 || m_queued + size <= MaxQueued;
    if (!room)
        m_wantsRoom = true;
    return room;
}

void StreamDigest::setRoomCallback(const void *owner, std::function<void()> callback)
{
    std::lock_guard guard(m_lock);
    m_roomOwner = owner;
    m_onRoom = std::move(callback);
}

void StreamDigest::clearRoomCallback(const void *owner)
{
    std::lock_guard guard(m_lock);
    if (m_roomOwner != owner)
        return;
    m_roomOwner = nullptr;
    m_onRoom = {};
}

void StreamDigest::reset()
{
    if (readsFile())
        return;
    if (!m_threadStarted) {
        m_hash.reset();
        m_inlineBytes = 0;
        ++m_generation;
        return;
    }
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
    if (!m_threadStarted) {
        if (m_stopping || size <= m_inlineBytes)
            return;
        if (size <= InlineBytes) {
            if (!hashFileInline(size)) {
                m_stopping = true;
                m_promise.addResult(QString());
                m_promise.finish();
            }
            return;
        }
        startThread();
    }
    {
        std::lock_guard guard(m_lock);
        m_fileSize = std::max(m_fileSize, size);
    }
    m_changed.notify_all();
}

void StreamDigest::finish()
{
    if (!m_threadStarted) {
        if (!m_stopping)
            deliverInline();
        return;
    }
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
    // Where the hashing in line stopped.
    quint64 hashGeneration = m_threadGeneration;
    qint64 fileHashed = m_inlineBytes;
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
                // A producer that paused for room hears of it at once, with half the queue
                // still to hash meanwhile, rather than at its next look.
                if (m_wantsRoom && m_queued <= MaxQueued / 2) {
                    m_wantsRoom = false;
                    if (m_onRoom)
                        m_onRoom();
                }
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
