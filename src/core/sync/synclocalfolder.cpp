/*
 * Holds a folder as an open descriptor and works inside it relative to that descriptor, so a
 * folder renamed or moved meanwhile still is the one worked on. openRoot() starts the chain and
 * openChild() goes down one name at a time without following a symbolic link; a Reader lists the
 * entries with their states. A failed open gives a folder that is not open, on which later calls
 * fail without reaching the disk. A failed system call leaves its reason in errno, so
 * lastErrorText() has to be asked before anything else changes it.
 */
#include "synclocalfolder.h"

#include "syncfoldercheck.h"

#include "api/systemerrors.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// How many of a batch's files are waited for at once (see flushFiles()).
constexpr size_t FlushThreads = 8;

QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}

// The times become one count of nanoseconds: 12 s and 5 ns give 12'000'000'005. The callers ask
// without following links, so a symbolic link comes out as other.
LocalState stateOf(const struct stat &st)
{
    LocalState state;
    if (S_ISREG(st.st_mode))
        state.kind = LocalState::Kind::file;
    else if (S_ISDIR(st.st_mode))
        state.kind = LocalState::Kind::dir;
    else
        state.kind = LocalState::Kind::other;
    state.size = st.st_size;
    state.mtimeNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    state.inode = st.st_ino;
    state.ctimeNs = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return state;
}

constexpr int DirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

unsigned long deviceOf(int fd)
{
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<unsigned long>(st.st_dev) : 0;
}

// A folder on another device than its parent is a mount point: a pseudo file system there
// (proc, sysfs…) is no folder of files.
bool isPseudoMount(int parentFd, const char *name)
{
    const int fd = ::openat(parentFd, name, DirFlags | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool pseudo = SyncFolderCheck::pseudoFileSystem(fd).has_value();
    ::close(fd);
    return pseudo;
}

} // namespace

LocalFolder::LocalFolder(int fd, QString path)
    : m_fd(fd)
    , m_device(deviceOf(fd))
    , m_path(std::move(path))
{
}

LocalFolder::~LocalFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

LocalFolder::LocalFolder(LocalFolder &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_device(other.m_device)
    , m_error(other.m_error)
    , m_path(std::move(other.m_path))
{
}

LocalFolder &LocalFolder::operator=(LocalFolder &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_device = other.m_device;
        m_error = other.m_error;
        m_path = std::move(other.m_path);
    }
    return *this;
}

LocalFolder LocalFolder::openRoot(const QString &path)
{
    const int fd = ::open(encoded(path).constData(), DirFlags);
    LocalFolder folder(fd, path);
    if (fd < 0)
        folder.m_error = errno;
    return folder;
}

LocalFolder LocalFolder::openChild(const QString &name) const
{
    if (m_fd < 0 || !isStorableName(name))
        return {};
    const int fd = ::openat(m_fd, encoded(name).constData(), DirFlags | O_NOFOLLOW);
    LocalFolder folder(fd, childPath(name));
    if (fd < 0) {
        folder.m_error = errno;
    } else if (folder.m_device != m_device && SyncFolderCheck::pseudoFileSystem(fd)) {
        // The refused folder is a new one without a descriptor; the one just opened is closed on
        // return. The file system is looked at only where the device differs from this folder's.
        LocalFolder refused;
        refused.m_error = EXDEV;
        return refused;
    }
    return folder;
}

LocalFolder LocalFolder::openPath(const QString &root, const QStringList &components)
{
    LocalFolder folder = openRoot(root);
    for (const QString &component : components) {
        if (!folder.isOpen())
            break;
        // The child is opened while its parent's descriptor is still held; the assignment then
        // closes the parent's. After a failure the loop ends with the folder that failed and its
        // error.
        folder = folder.openChild(component);
    }
    return folder;
}

LocalFolder::Reader::Reader(const LocalFolder &folder)
{
    if (folder.m_fd < 0) {
        m_failed = true;
        return;
    }
    m_device = folder.m_device;
    // The duplicate shares the position: read from the beginning each time.
    m_fd = ::dup(folder.m_fd);
    // As the position is shared, two readers of the same LocalFolder must not be used in turns:
    // each would skip what the other read. The duplicate is the reader's own and outlives the
    // folder object.
    if (m_fd < 0 || ::lseek(m_fd, 0, SEEK_SET) != 0) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_failed = true;
    }
}

LocalFolder::Reader::~Reader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// max counts the entries looked at, skipped ones included, so true can come with nothing added.
// The call that meets the end returns false but may have added entries before it; failed() then
// tells an error from the end.
bool LocalFolder::Reader::readSome(int max, QList<std::pair<QString, LocalState>> &out)
{
    if (m_fd < 0 || m_ended)
        return false;
    for (int n = 0; n < max; ++n) {
        // The entries straight from the kernel into the reader's own buffer, a batch at a time.
        if (m_next >= m_filled) {
            const ssize_t got = ::getdents64(m_fd, m_buffer, sizeof m_buffer);
            if (got <= 0) {
                if (got < 0)
                    m_failed = true;
                m_ended = true;
                return false;
            }
            m_filled = got;
            m_next = 0;
        }
        const auto *entry = reinterpret_cast<const struct dirent64 *>(m_buffer + m_next);
        m_next += entry->d_reclen;
        const char *raw = entry->d_name;
        if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
            continue;
        // Decoded once: a name that is not valid UTF-8 would not come back unchanged from its
        // text (an initial byte order mark is kept as a character, as the encoding gives it back).
        QStringDecoder decode(QStringConverter::Utf8,
                              QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        const QString name = decode(QByteArrayView(raw));
        if (decode.hasError())
            continue; // not nameable again
        struct stat st;
        if (::fstatat(m_fd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        LocalState state = stateOf(st);
        // Opening the folder to look at its file system is kept to entries on another device. Such
        // a mount is listed as other, in line with openChild() refusing it.
        if (state.isDir() && static_cast<unsigned long>(st.st_dev) != m_device && isPseudoMount(m_fd, raw))
            state.kind = LocalState::Kind::other;
        out.append({name, state});
    }
    return true;
}

std::optional<LocalState> LocalFolder::stat(const QString &name) const
{
    struct stat st;
    if (m_fd < 0 || ::fstatat(m_fd, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return stateOf(st);
}

// A folder that is already there counts as made; a file or a link of that name is a failure. The
// umask narrows the 0777.
bool LocalFolder::makeFolder(const QString &name) const
{
    if (m_fd < 0)
        return false;
    if (::mkdirat(m_fd, encoded(name).constData(), 0777) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    const auto existing = stat(name);
    if (existing && existing->isDir())
        return true;
    errno = EEXIST;
    return false;
}

// The kernel checks for the target and renames in one step, so nothing created in between is
// overwritten; a taken name fails with EEXIST.
bool LocalFolder::renameNoReplace(const QString &from, const QString &to) const
{
    return m_fd >= 0
        && ::renameat2(m_fd, encoded(from).constData(), m_fd, encoded(to).constData(), RENAME_NOREPLACE) == 0;
}

bool LocalFolder::moveNoReplace(const LocalFolder &from, const QString &fromName, const LocalFolder &to,
                                const QString &toName)
{
    return from.m_fd >= 0 && to.m_fd >= 0
        && ::renameat2(from.m_fd, encoded(fromName).constData(), to.m_fd, encoded(toName).constData(),
                       RENAME_NOREPLACE) == 0;
}

bool LocalFolder::renameOver(const QString &from, const QString &to) const
{
    return m_fd >= 0 && ::renameat(m_fd, encoded(from).constData(), m_fd, encoded(to).constData()) == 0;
}

bool LocalFolder::removeFile(const QString &name) const
{
    return m_fd >= 0 && ::unlinkat(m_fd, encoded(name).constData(), 0) == 0;
}

bool LocalFolder::removeEmptyFolder(const QString &name) const
{
    return m_fd >= 0 && ::unlinkat(m_fd, encoded(name).constData(), AT_REMOVEDIR) == 0;
}

// Flushing the folder itself is what makes new, renamed and removed names survive a crash;
// flushFiles() covers contents only.
bool LocalFolder::flushEntries() const
{
    return m_fd >= 0 && ::fsync(m_fd) == 0;
}

bool LocalFolder::flushFiles(const QStringList &names) const
{
    std::vector<int> files;
    files.reserve(size_t(names.size()));
    const auto closeAll = [&files] {
        const int error = errno;
        for (const int fd : files)
            ::close(fd);
        errno = error;
    };
    // Writing is started for the whole batch before any of it is waited for. The files stay open
    // until the end, one descriptor each.
    for (const QString &name : names) {
        const int fd = openForReading(name);
        if (fd < 0) {
            closeAll();
            return false;
        }
        files.push_back(fd);
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    // Waited for by several threads at once: the file system then commits the files of the
    // batch together (one journal commit for many), where one wait after the other pays a
    // commit for each file.
    std::atomic<size_t> next = 0;
    // errno belongs to a thread, so the first failure travels in this atomic and is put back into
    // the caller's errno below.
    std::atomic<int> failure = 0;
    const auto flushSome = [&] {
        // next++ gives each file to one thread; once a failure is seen, no thread goes on to
        // another file.
        for (size_t i; (i = next++) < files.size() && failure.load() == 0;) {
            if (::fdatasync(files[i]) != 0) {
                int expected = 0;
                failure.compare_exchange_strong(expected, errno);
            }
        }
    };
    // The calling thread flushes too, so one fewer is started: 3 files take 2 helpers, 20 take 7,
    // and an empty list takes none.
    const size_t helpers = std::min(files.size(), size_t(FlushThreads)) - (files.empty() ? 0 : 1);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i)
        threads.emplace_back(flushSome);
    flushSome();
    for (std::thread &thread : threads)
        thread.join();
    errno = failure.load();
    closeAll();
    return errno == 0;
}

// The content goes first, then the folder, so that the name is on disk as well.
bool LocalFolder::flushFile(const QString &name) const
{
    const int fd = openForReading(name);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok && ::fsync(m_fd) == 0;
}

bool LocalFolder::setMode(const QString &name, unsigned mode) const
{
    return m_fd >= 0 && ::fchmodat(m_fd, encoded(name).constData(), mode & 07777, 0) == 0;
}

int LocalFolder::modeOf(const QString &name) const
{
    struct stat st;
    if (m_fd < 0 || ::fstatat(m_fd, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

int LocalFolder::openForReading(const QString &name) const
{
    if (m_fd < 0)
        return -1;
    return ::openat(m_fd, encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

QString LocalFolder::lastErrorText()
{
    return SystemErrors::fileReason(errno);
}

bool isStorableName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    if (name.contains(QChar(u'\0')) || name.contains(u'/'))
        return false;
    // A UTF-16 unit takes at most 3 bytes of UTF-8 (a pair of surrogates 4): a short name fits
    // without being encoded.
    if (name.size() * 3 <= NAME_MAX)
        return true;
    // With NAME_MAX at 255, up to 85 units pass above. 86 could take 258 bytes and are encoded to
    // be counted: 86 plain letters take 86 bytes and 86 Cyrillic ones 172, so both still fit.
    return QFile::encodeName(name).size() <= NAME_MAX;
}
