/*
 * Computes an MD5 by reading a file back while another party is still extending or sending it.
 * written() only raises the known size: small sizes are hashed at once on the caller's thread, and
 * the first larger one starts a thread that carries on from the same offset with the same hash
 * object. Once the thread runs, m_lock guards the size and the flags, and m_changed wakes it.
 * Either way one result goes into the promise, and m_stopping then marks the digest as done.
 */
#include "streamdigest.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <unistd.h>

namespace {

constexpr qint64 FileSlice = 1024 * 1024;

} // namespace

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
        // Set under the lock, or the thread could test its condition, miss the notification and
        // sleep on, and join() would never return.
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
    m_thread = std::thread([this] { work(); });
}

void StreamDigest::deliverInline()
{
    // Makes a second finish() do nothing, such as the one inside waitForResult(), so the promise
    // is filled once.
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
            // A read of 0 bytes means the file is shorter than written() claimed; errno says
            // nothing then, so EIO stands in.
            m_errorNumber = got < 0 ? errno : EIO;
            return false;
        }
        m_hash.addData(QByteArrayView(buffer.constData(), got));
        m_inlineBytes += got;
    }
    return true;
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
    // A cancelled promise can finish without a result, and result() must not be called then.
    return m_future.resultCount() > 0 ? m_future.result() : QString();
}

int StreamDigest::errorNumber() const
{
    return m_errorNumber;
}

void StreamDigest::work()
{
    qint64 fileHashed = m_inlineBytes; // where the hashing in line stopped
    std::vector<char> buffer(static_cast<size_t>(FileSlice));
    const auto deliver = [this](const QString &md5) {
        {
            std::lock_guard guard(m_lock);
            m_stopping = true;
        }
        m_promise.addResult(md5);
        m_promise.finish();
    };

    for (;;) {
        qint64 slice = 0;
        {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [&] { return m_stopping || m_fileSize > fileHashed || m_finished; });
            if (m_stopping)
                return;
            if (m_cancel && m_cancel->isCancelled()) {
                // deliver() takes m_lock itself, and the mutex is not recursive.
                lock.unlock();
                deliver(QString());
                return;
            }
            if (m_fileSize <= fileHashed)
                break; // finished, and every byte hashed
            // After 100000 bytes hashed in line, written(1500000) leaves 1400000: one slice of
            // 1048576, then one of 351424. The read happens outside the lock, so written() never
            // waits for the disk.
            slice = std::min(FileSlice, m_fileSize - fileHashed);
        }
        const ssize_t got = ::pread(m_fd, buffer.data(), size_t(slice), off_t(fileHashed));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // Stored before deliver() finishes the promise, so whoever sees the result ready also
            // sees the number.
            m_errorNumber = got < 0 ? errno : EIO;
            deliver(QString());
            return;
        }
        m_hash.addData(QByteArrayView(buffer.data(), got));
        fileHashed += got;
    }
    deliver(QString::fromLatin1(m_hash.result().toHex()));
}
