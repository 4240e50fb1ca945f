#pragma once

#include <QString>

// One run per sync folder at a time, across processes: a lock file named after the folder in
// the application's data folder, held by an exclusive flock() on it. The system lets the lock go
// when its owner ends in any way (killed, crashed), so a file left behind holds nothing and is
// taken over; age never matters, so a long run keeps its lock. The file's content means nothing,
// so nothing of it is flushed to disk: after a power cut an empty file is as good as none.
//
// Not thread-safe; the lock is released by unlock() or when the object is destroyed.
class SyncFolderLock
{
public:
    // dataDir empty: the application's data folder. Creates nothing until tryLock().
    SyncFolderLock(const QString &dataDir, const QString &syncFolder);
    ~SyncFolderLock();
    SyncFolderLock(const SyncFolderLock &) = delete;
    SyncFolderLock &operator=(const SyncFolderLock &) = delete;

    // The lock file's name (no folder) for a sync folder.
    static QString fileNameFor(const QString &syncFolder);

    // Takes the lock without waiting. True when this object holds it (also when it already did).
    bool tryLock();
    void unlock();
    bool isLocked() const;
    // After a failed tryLock(): true when another live process (or another object) holds the
    // lock, false when the lock file could not be opened at all.
    bool isHeldElsewhere() const { return m_heldElsewhere; }
    QString filePath() const { return m_filePath; }

private:
    QString m_filePath;
    int m_fd = -1; // the locked file's descriptor while held
    bool m_heldElsewhere = false;
};
