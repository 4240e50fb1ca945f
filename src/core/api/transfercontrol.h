#pragma once

#include <QString>

#include <atomic>
#include <functional>

// Progress of a file transfer: the bytes moved so far and the whole size (-1 while unknown).
// Called on the thread that owns the client, at most about ten times a second while bytes move,
// and once more with (bytes, bytes) when the transfer has succeeded.
using TransferProgress = std::function<void(qint64 done, qint64 total)>;

// Cancels a running transfer. cancel() may be called from any thread; the transfer notices it
// within a fraction of a second and fails with TransferError::cancelled(). A handle is meant for
// one transfer (once cancelled it stays cancelled).
class TransferCancel
{
public:
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_cancelled{false};
};

// Which checksum a transfer computes of the bytes it moves. MD5 costs about as much CPU time as
// moving the bytes, so a transfer computes it only for a caller that checks it; it is then
// computed on a thread of its own, alongside the transfer.
enum class TransferDigest { none, md5 };

// Whether a download writes its file through to the disk and renames it over its destination
// before it hands it over (a disk flush per file), or writes it straight under a new name of its
// caller's and leaves the flush and the name to the caller, which flushes a whole batch at once.
enum class TransferFlush { writeThrough, byCaller };

// What a successful transfer moved: its size in bytes and, when TransferDigest::md5 was asked
// for, the MD5 of exactly those bytes (lowercase hex); otherwise md5 is empty.
struct TransferResult {
    qint64 bytes = 0;
    QString md5;
};
