#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFuture>
#include <QPromise>
#include <QString>

#include "transfercontrol.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The MD5 of the bytes of a transfer, computed on a thread of its own so that hashing overlaps
// with moving the bytes instead of adding to the transfer's time (MD5 runs at about the speed of
// a loopback connection, so done in line it almost doubles a transfer's time). The first
// InlineBytes are hashed in line, by the caller: a small file's hash costs less than a thread's
// start, and its transfer never starts one.
//
// Two ways to feed it, chosen by the constructor:
// - chunks: addData() queues a chunk without copying it (QByteArray shares its bytes). It blocks
//   while more than MaxQueued bytes wait, so a producer faster than the hash never piles up
//   memory; a producer on the event loop asks hasRoomFor() first and pauses while it is false.
// - a file being written or sent: the bytes are read back through the file's descriptor (pread,
//   from offset 0) as far as written() says; nothing is queued and nothing ever blocks the
//   writer (the download, written on the client's thread) or the sender (an upload's body).
// finish() says no more bytes come; result() then gives the lowercase hex MD5 once every byte
// has been hashed. A cancel, or a failed read of the file, gives an empty text instead. The
// destructor stops the thread (without waiting for the hash) and joins it.
class StreamDigest
{
public:
    static constexpr qint64 MaxQueued = 8 * 1024 * 1024;
    static constexpr qint64 InlineBytes = 256 * 1024;

    explicit StreamDigest(std::shared_ptr<TransferCancel> cancel = {});
    // Hashes the file behind fd, which must stay open until result() is ready or the digest is
    // destroyed.
    StreamDigest(int fd, std::shared_ptr<TransferCancel> cancel);
    ~StreamDigest();
    StreamDigest(const StreamDigest &) = delete;
    StreamDigest &operator=(const StreamDigest &) = delete;

    // Chunks mode. Any thread, one producer at a time.
    void addData(const QByteArray &chunk);
    // Chunks mode: whether addData(chunk) of size bytes would return without waiting. After a
    // false, the room callback is called once the queue is half empty.
    bool hasRoomFor(qint64 size);
    // Chunks mode: called on the hashing thread, with the digest's lock held (it may only post
    // something), when a producer that was refused room may go on; owner names whose callback it
    // is, so that only its own is cleared.
    void setRoomCallback(const void *owner, std::function<void()> callback);
    void clearRoomCallback(const void *owner);
    // Chunks mode: forgets every byte given so far (a body sent again from its start). In file
    // mode nothing is forgotten: the bytes are the file's from its start, sent again or not.
    void reset();
    // File mode: the file now holds size bytes from its start (or, for an upload, the body has
    // been sent as far as size); a smaller size than before changes nothing.
    void written(qint64 size);
    bool readsFile() const { return m_fd >= 0; }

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
    std::condition_variable m_changed; // work to do, or room in the queue
    std::deque<std::pair<QByteArray, quint64>> m_queue; // chunk and the generation it belongs to
    qint64 m_queued = 0;
    quint64 m_generation = 0;
    qint64 m_fileSize = 0;
    bool m_finished = false;
    bool m_threadStarted = false;
    qint64 m_inlineBytes = 0;        // hashed in line, of the current generation
    quint64 m_threadGeneration = 0;  // the generation when the thread started
    bool m_stopping = false;
    bool m_wantsRoom = false; // a producer was refused room
    const void *m_roomOwner = nullptr;
    std::function<void()> m_onRoom;
    int m_errorNumber = 0;
    QCryptographicHash m_hash{QCryptographicHash::Md5}; // the worker's own
    QPromise<QString> m_promise;
    QFuture<QString> m_future;
    std::thread m_thread;
};
