#pragma once

#include <QString>

#include <memory>

class QLockFile;

// One run per sync folder at a time, across processes: a lock file named after the folder in
// the application's data folder. A lock whose owner died (killed, crashed) is taken over: the
// file records the owner's process id and a lock that nobody alive holds counts as stale. Age
// alone never makes a lock stale, so a long run keeps its lock.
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
    // After a failed tryLock(): true when another live process holds the lock, false when the
    // lock file could not be written at all.
    bool isHeldElsewhere() const { return m_heldElsewhere; }
    QString filePath() const { return m_filePath; }

private:
    QString m_filePath;
    std::unique_ptr<QLockFile> m_lock;
    bool m_heldElsewhere = false;
};
