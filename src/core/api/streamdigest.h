#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFuture>
#include <QPromise>
#include <QString>

#include "transfercontrol.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// The MD5 of the bytes of a transfer, computed on a thread of its own so that hashing overlaps
// with moving the bytes instead of adding to the transfer's time (MD5 runs at about the speed of
// a loopback connection, so done in line it almost doubles a transfer's time). The first
// InlineBytes are hashed in line, by the caller: a small file's hash costs less than a thread's
// start, and its transfer never starts one.
//
// It hashes a file being written or sent: the bytes are read back through the file's descriptor
// (pread, from offset 0) as far as written() says, so nothing is queued and nothing ever blocks
// the writer (the download, written on the client's thread) or the sender (an upload's body).
// finish() says no more bytes come; result() then gives the lowercase hex MD5 once every byte
// has been hashed. A cancel, or a failed read of the file, gives an empty text instead. The
// destructor stops the thread (without waiting for the hash) and joins it.
class StreamDigest
{
public:
    static constexpr qint64 InlineBytes = 256 * 1024;

    // Hashes the file behind fd, which must stay open until result() is ready or the digest is
    // destroyed.
    StreamDigest(int fd, std::shared_ptr<TransferCancel> cancel);
    ~StreamDigest();
    StreamDigest(const StreamDigest &) = delete;
    StreamDigest &operator=(const StreamDigest &) = delete;

    // The file now holds size bytes from its start (or, for an upload, the body has been sent
    // as far as size); a smaller size than before changes nothing (a body sent again from its
    // start is the same bytes).
    void written(qint64 size);

    void finish();
    QFuture<QString> result() { return m_future; }
    // finish() and waits for result() on the calling thread; for worker threads.
    QString waitForResult();
    // Once result() is ready and empty without a cancel: the errno of the failed read.
    int errorNumber() const;

private:
    // The thread, once the bytes pass InlineBytes.
    void startThread();
    bool hashFileInline(qint64 size);
    void deliverInline();
    void work();

    const int m_fd = -1;
    const std::shared_ptr<TransferCancel> m_cancel;
    std::mutex m_lock;
    std::condition_variable m_changed; // more of the file to hash, finished, or stopping
    qint64 m_fileSize = 0;
    bool m_finished = false;
    bool m_threadStarted = false;
    qint64 m_inlineBytes = 0; // hashed in line, before the thread
    bool m_stopping = false;
    int m_errorNumber = 0;
    QCryptographicHash m_hash{QCryptographicHash::Md5}; // the worker's own
    QPromise<QString> m_promise;
    QFuture<QString> m_future;
    std::thread m_thread;
};
