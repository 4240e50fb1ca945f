#include "downloadsink.h"

#include "errors.h"
#include "streamdigest.h"
#include "systemerrors.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThreadPool>

#include <QCoroFuture>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

const QString PartialPrefix = u".nimbrel-download-"_s;
// How many bytes a download writes before it starts them on their way to the disk.
constexpr qint64 WriteBackChunk = 8 * 1024 * 1024;

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

#ifdef Q_OS_UNIX
// The process's umask, read without changing it. umask() itself can only be read by setting
// it, and for that moment every file or folder another thread makes would go without the mask
// (two threads doing it at once could even leave it at 0), so the kernel's own figure is read
// where it has one.
mode_t processUmask()
{
#ifdef Q_OS_LINUX
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[4096];
        const ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (got > 0) {
            text[got] = '\0';
            if (const char *line = std::strstr(text, "\nUmask:"))
                return mode_t(std::strtoul(line + 7, nullptr, 8) & 0777);
        }
    }
#endif
    // Without the kernel's figure: set for a moment, to a mask that keeps what others make
    // meanwhile private rather than open.
    static std::mutex setting;
    const std::lock_guard guard(setting);
    const mode_t mask = ::umask(0077);
    ::umask(mask);
    return mask;
}
#endif

// The permissions of a new file: all that the process's umask lets through.
std::filesystem::perms newFileMode()
{
    namespace fs = std::filesystem;
    fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
        | fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
#ifdef Q_OS_UNIX
    mode &= ~fs::perms(processUmask());
#endif
    return mode;
}

} // namespace

// Starts the written bytes of a file on their way to the disk, on a thread of its own: the call
// waits while the disk's queue is full, which must never hold up the event loop (nor the reading
// of the socket). It works on a descriptor of its own, so that it may end after the sink. The
// destructor waits for the call under way and ends the thread.
class DownloadSink::WriteBack
{
public:
    explicit WriteBack(int fd)
        : m_fd(::dup(fd)) // without one (no descriptor left) the calls fail and nothing is started
        , m_thread([this] { run(); })
    {
    }
    ~WriteBack()
    {
        {
            std::lock_guard guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WriteBack(const WriteBack &) = delete;
    WriteBack &operator=(const WriteBack &) = delete;

    // The file now holds end bytes from its start.
    void upTo(qint64 end)
    {
        {
            std::lock_guard guard(m_lock);
            m_target = end;
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        qint64 done = 0;
        std::unique_lock lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || m_target > done; });
            if (m_stop)
                return;
            const qint64 end = m_target;
            lock.unlock();
#ifdef Q_OS_LINUX
            ::sync_file_range(m_fd, done, end - done, SYNC_FILE_RANGE_WRITE);
#endif
            done = end;
            lock.lock();
        }
    }

    const int m_fd;
    std::mutex m_lock;
    std::condition_variable m_wake;
    qint64 m_target = 0;
    bool m_stop = false;
    std::thread m_thread; // last: it starts once the rest is there
};

DownloadSink::DownloadSink(QString destination)
    : m_destination(QFileInfo(destination).absoluteFilePath())
    , m_folder(QFileInfo(m_destination).absolutePath())
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

DownloadSink::~DownloadSink()
{
    m_digest.reset();
    m_writeBack.reset();
    if (m_inPlaceFd >= 0)
        ::close(m_inPlaceFd);
    if (m_committed)
        return;
    if (m_inPlaceFd >= 0)
        ::unlink(QFile::encodeName(m_destination).constData());
    if (m_file) {
        m_file->setAutoRemove(true);
        m_file.reset();
    }
    for (auto it = m_createdFolders.crbegin(); it != m_createdFolders.crend(); ++it) {
        std::error_code ignored;
        std::filesystem::remove(fsPath(*it), ignored); // only ever removes an empty folder
    }
}

bool DownloadSink::isPartialName(const QString &fileName)
{
    return fileName.startsWith(PartialPrefix);
}

void DownloadSink::checkDestination(const QString &destination)
{
    std::error_code error;
    const std::filesystem::path target = fsPath(destination);
    if (std::filesystem::is_directory(std::filesystem::symlink_status(target, error))
        && !std::filesystem::is_empty(target, error))
        throw FileError(
            QCoreApplication::translate("DownloadSink", "Не удалось сохранить файл %1: на этом месте папка")
                .arg(SystemErrors::quoted(destination)));
}

int DownloadSink::handle() const
{
    return m_inPlace ? m_inPlaceFd : m_file->handle();
}

bool DownloadSink::makeFolders()
{
    // The missing folders, innermost first, up to the first one that exists.
    QStringList missing;
    for (QString folder = m_folder; !QFileInfo(folder).exists();) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) {
            setErrorString(SystemErrors::fileError(
                QCoreApplication::translate("DownloadSink", "Не удалось создать папку"), folder, errno)
                               .errorDescription());
            return false;
        }
        m_createdFolders.append(folder);
    }
    if (!QFileInfo(m_folder).isDir()) {
        setErrorString(SystemErrors::fileError(
            QCoreApplication::translate("DownloadSink", "Не удалось создать папку"), m_folder, ENOTDIR)
                           .errorDescription());
        return false;
    }
    return true;
}

bool DownloadSink::prepare()
{
    if (m_file || m_inPlaceFd >= 0)
        return true;
    if (m_inPlace) {
        // Private to its owner until it is whole; made anew, never opened through a link.
        const QByteArray name = QFile::encodeName(m_destination);
        const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::open(name.constData(), flags, 0600);
        if (fd < 0 && errno == ENOENT) {
            if (!makeFolders())
                return false;
            fd = ::open(name.constData(), flags, 0600);
        }
        if (fd < 0) {
            setErrorString(SystemErrors::fileError(
                QCoreApplication::translate("DownloadSink", "Не удалось создать временный файл в папке"),
                m_folder, errno)
                               .errorDescription());
            return false;
        }
        m_inPlaceFd = fd;
    } else {
        if (!makeFolders())
            return false;
        auto file = std::make_unique<QTemporaryFile>(QDir(m_folder).filePath(PartialPrefix + u"XXXXXX"_s));
        file->setAutoRemove(true);
        errno = 0;
        if (!file->open()) {
            setErrorString(SystemErrors::fileError(
                QCoreApplication::translate("DownloadSink", "Не удалось создать временный файл в папке"),
                m_folder, errno)
                               .errorDescription());
            return false;
        }
        m_file = std::move(file);
    }
    if (m_wantMd5)
        m_digest = std::make_unique<StreamDigest>(handle(), m_cancel);
    return true;
}

void DownloadSink::computeMd5(std::shared_ptr<TransferCancel> cancel)
{
    m_wantMd5 = true;
    m_cancel = std::move(cancel);
}

QFuture<QString> DownloadSink::md5()
{
    if (!m_digest) // nothing was written
        return QtFuture::makeReadyFuture(
            QString::fromLatin1(QCryptographicHash::hash(QByteArray(), QCryptographicHash::Md5).toHex()));
    m_digest->finish();
    return m_digest->result();
}

int DownloadSink::md5ErrorNumber() const
{
    return m_digest ? m_digest->errorNumber() : 0;
}

qint64 DownloadSink::writeData(const char *data, qint64 size)
{
    if (!prepare())
        return -1;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(handle(), data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            setErrorString(SystemErrors::fileError(
                QCoreApplication::translate("DownloadSink", "Не удалось записать файл"), m_destination,
                n < 0 ? errno : EIO)
                               .errorDescription());
            return -1;
        }
        done += n;
    }
    m_written += done;
    // The disk takes the bytes while the rest arrives: each full chunk is handed to it at once,
    // so the flush before the rename waits only for the last one instead of the whole file. A
    // download is then as fast as the slower of the network and the disk, not the two one after
    // the other.
    if (m_written - m_writtenBack >= WriteBackChunk) {
        if (!m_writeBack)
            m_writeBack = std::make_unique<WriteBack>(handle());
        m_writeBack->upTo(m_written);
        m_writtenBack = m_written;
    }
    if (m_digest)
        m_digest->written(m_written);
    return done;
}

bool DownloadSink::restart()
{
    if ((!m_file && m_inPlaceFd < 0) || m_written == 0)
        return true;
    m_digest.reset();
    m_writeBack.reset();
    if (::ftruncate(handle(), 0) != 0 || ::lseek(handle(), 0, SEEK_SET) != 0) {
        setErrorString(SystemErrors::fileError(
            QCoreApplication::translate("DownloadSink", "Не удалось записать файл"), m_destination, errno)
                           .errorDescription());
        return false;
    }
    m_written = 0;
    m_writtenBack = 0;
    if (m_wantMd5)
        m_digest = std::make_unique<StreamDigest>(handle(), m_cancel);
    return true;
}

void DownloadSink::startFlush()
{
    if (m_flushStarted || !prepare())
        return; // commit() reports the failure to prepare
    m_flushStarted = true;
    if (m_inPlace && !m_writeBack) {
        m_flushing = QtFuture::makeReadyFuture(0);
        return;
    }
    const int fd = ::dup(handle());
    if (fd < 0) {
        m_flushing = QtFuture::makeReadyFuture(errno);
        return;
    }
    // The thread owns what it uses (a descriptor and the write-back of its own), so that it
    // may outlive the sink of a download that fails meanwhile.
    auto promise = std::make_shared<QPromise<int>>();
    m_flushing = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, fd, writeBack = std::shared_ptr<WriteBack>(std::move(m_writeBack)), flush = !m_inPlace,
         hook = m_beforeFlush]() mutable {
            writeBack.reset(); // waits for the call under way and ends its thread
            if (flush && hook)
                hook();
            const int error = flush && ::fsync(fd) != 0 ? errno : 0;
            ::close(fd);
            promise->addResult(error);
            promise->finish();
        });
}

QCoro::Task<void> DownloadSink::commit()
{
    if (!prepare())
        throw FileError(errorString());
    m_digest.reset(); // its reads are over: the caller has waited for md5()
    // Written through before the rename: a crash never leaves a renamed file whose contents
    // were still only in memory.
    startFlush();
    const int error = co_await m_flushing;
    if (error != 0)
        throw SystemErrors::fileError(
            QCoreApplication::translate("DownloadSink", "Не удалось записать файл"), m_destination, error);
    if (m_inPlace)
        commitInPlace();
    else
        place();
}

void DownloadSink::place()
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path target = fsPath(m_destination);
    const auto status = fs::symlink_status(target, error);
    if (fs::is_directory(status)) {
        // Only an empty folder is ever removed to make room for a file.
        if (!fs::remove(target, error))
            throw SystemErrors::fileError(
                QCoreApplication::translate("DownloadSink", "Не удалось заменить файлом папку"),
                m_destination, error ? error.value() : ENOTEMPTY);
    }
    // The temporary file is private to its owner; the file takes the old file's permissions,
    // or those of any new file.
    const fs::perms mode = fs::is_regular_file(status) ? status.permissions() : newFileMode();
    fs::permissions(fsPath(m_file->fileName()), mode, error);

    // rename() replaces the old entry in one step, and replaces a symbolic link itself rather
    // than writing through it.
    m_file->close();
    fs::rename(fsPath(m_file->fileName()), target, error);
    if (error)
        throw SystemErrors::fileError(
            QCoreApplication::translate("DownloadSink", "Не удалось сохранить файл"), m_destination,
            error.value());
    m_file->setAutoRemove(false);
    m_committed = true;
}

void DownloadSink::commitInPlace()
{
    // Those of any new file: the name it takes is the caller's business.
    if (::fchmod(m_inPlaceFd, mode_t(newFileMode())) != 0 || ::close(std::exchange(m_inPlaceFd, -1)) != 0)
        throw SystemErrors::fileError(
            QCoreApplication::translate("DownloadSink", "Не удалось записать файл"), m_destination, errno);
    m_committed = true;
}
