/*
 * Turns a sync folder into a fixed lock file path and holds a QLockFile on it. The constructor
 * computes the path without touching the disk. tryLock() creates the parent folder and fills
 * m_lock once the lock is taken, so a failed try leaves m_lock empty and just sets
 * m_heldElsewhere.
 */
#include "syncfolderlock.h"

#include "syncjournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcJournal)

SyncFolderLock::SyncFolderLock(const QString &dataDir, const QString &syncFolder)
{
    const QString dir = SyncJournal::cleanFolderPath(dataDir.isEmpty() ? SyncJournal::defaultDataDir() : dataDir);
    m_filePath = QDir(dir).filePath(fileNameFor(syncFolder));
}

SyncFolderLock::~SyncFolderLock()
{
    unlock();
}

QString SyncFolderLock::fileNameFor(const QString &syncFolder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("nimbrel-sync-lock\n"));
    hash.addData(SyncJournal::cleanFolderPath(syncFolder).toUtf8());
    // 16 bytes of the hash give 32 hex digits, so the name has 42 characters however long the path
    // is.
    return u"sync-"_s + QString::fromLatin1(hash.result().left(16).toHex()) + u".lock"_s;
}

bool SyncFolderLock::tryLock()
{
    if (isLocked())
        return true;
    m_heldElsewhere = false;
    if (!QDir().mkpath(QFileInfo(m_filePath).absolutePath())) {
        qCWarning(lcJournal) << "cannot create the folder of the sync lock" << m_filePath;
        return false;
    }
    auto lock = std::make_unique<QLockFile>(m_filePath);
    // QLockFile's default stale time is 30 seconds, which a long run could exceed.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        return true;
    }
    m_heldElsewhere = lock->error() == QLockFile::LockFailedError;
    if (!m_heldElsewhere)
        qCWarning(lcJournal) << "cannot write the sync lock" << m_filePath;
    return false;
}

void SyncFolderLock::unlock()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

bool SyncFolderLock::isLocked() const
{
    return m_lock && m_lock->isLocked();
}
