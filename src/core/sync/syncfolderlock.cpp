#include "syncfolderlock.h"

#include "syncjournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const QByteArray path = QFile::encodeName(m_filePath);
    // The owner before removes the file as it lets go; a lock taken on the file it removed
    // guards nothing, so the name is opened again (a few times at most: each time someone else
    // took the lock and let it go in between).
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            qCWarning(lcJournal) << "cannot open the sync lock" << m_filePath << ":" << qt_error_string(errno);
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            m_heldElsewhere = error == EWOULDBLOCK;
            if (!m_heldElsewhere)
                qCWarning(lcJournal) << "cannot take the sync lock" << m_filePath << ":" << qt_error_string(error);
            return false;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino) {
            m_fd = fd;
            return true;
        }
        ::close(fd);
    }
    m_heldElsewhere = true;
    return false;
}

void SyncFolderLock::unlock()
{
    if (m_fd < 0)
        return;
    // Removed while still locked, so nobody takes a lock on this file after it is gone.
    ::unlink(QFile::encodeName(m_filePath).constData());
    ::close(m_fd);
    m_fd = -1;
}

bool SyncFolderLock::isLocked() const
{
    return m_fd >= 0;
}
