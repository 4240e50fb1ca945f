/*
 * Turns inotify events from the sync folder's tree into a set of changed folders and one debounced
 * changed() signal. watch() opens the inotify descriptor and addTree() places a watch on each
 * folder; readEvents() then runs whenever the descriptor is readable, and grows or shrinks the
 * watched tree as folders come and go. m_paths and m_watches are the two directions of one map and
 * have to change together, while m_unwatched holds folders left without a watch. m_lostEvents
 * records that the set of changed folders may have gaps, which takeChanges() passes on to its
 * caller.
 */
#include "syncfolderwatcher.h"

#include "api/diskapiclient.h"
#include "util/interfacelanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcWatcher, "nimbrel.sync.watcher")

namespace {

// IN_CLOSE_WRITE reports a file when its writer closes it, not at each write. IN_ONLYDIR makes
// adding a watch fail if the path is no longer a folder, and IN_EXCL_UNLINK silences files that
// were unlinked but are still open.
constexpr uint32_t WatchMask = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;
// The part of WatchMask that tells of an entry inside a watched folder; events about the watched
// folder itself are handled apart.
constexpr uint32_t ChangeMask = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE;

// The slash test keeps siblings apart: "/d/a/b" is below "/d/a", "/d/ab" is not. The folder counts
// as below itself, so removeTree() drops it too.
bool isBelow(const QString &path, const QString &dir)
{
    return path == dir || (path.startsWith(dir) && path.size() > dir.size() && path.at(dir.size()) == u'/');
}

} // namespace

SyncFolderWatcher::SyncFolderWatcher(QObject *parent)
    : QObject(parent)
    , m_debounce(new QTimer(this))
{
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(defaultDebounceMs);
    connect(m_debounce, &QTimer::timeout, this, &SyncFolderWatcher::changed);
}

SyncFolderWatcher::~SyncFolderWatcher()
{
    closeAll();
}

void SyncFolderWatcher::setDebounceInterval(int ms)
{
    m_debounce->setInterval(ms);
}

bool SyncFolderWatcher::isOwnTemporaryName(const QString &name)
{
    return DiskAPIClient::isPartialDownloadName(name) || name.startsWith(u".nimbrel-"_s);
}

bool SyncFolderWatcher::watch(const QString &folder)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // After the folder was lost m_rootWd is -1, so a call with the same path starts over instead
    // of returning here.
    if (clean == m_folder && m_rootWd >= 0)
        return true;
    closeAll();
    // Set before addTree() runs, because addOne() and isExcluded() compare paths with it.
    m_folder = clean;
    // Whatever happened before this moment was not seen.
    m_lostEvents = true;
    m_changedFolders.clear();
    const QFileInfo root(clean);
    bool ok = root.isDir();
    if (ok) {
        // Without IN_NONBLOCK the read loop in readEvents() would hang the thread once the queue
        // is empty.
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) {
            qCWarning(lcWatcher) << "no change notification for the sync folder:" << std::strerror(errno);
            // Every folder is left to the timed runs.
            m_unwatched.insert(clean);
            QDirIterator it(clean, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                m_unwatched.insert(it.next());
            ok = false;
        } else {
            m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &SyncFolderWatcher::readEvents);
            addTree(clean);
            // Stays -1 when addOne() failed for the folder itself, and watch() then returns false.
            m_rootWd = m_watches.value(clean, -1);
            ok = m_rootWd >= 0;
        }
    }
    if (!m_unwatched.isEmpty())
        qCWarning(lcWatcher) << m_unwatched.size() << "folders of the sync folder are not watched"
                             << "(the system's limit of watches is reached)";
    Q_EMIT statusChanged();
    return ok;
}

void SyncFolderWatcher::stop()
{
    closeAll();
    m_folder.clear();
    Q_EMIT statusChanged();
}

SyncFolderWatcher::Changes SyncFolderWatcher::takeChanges()
{
    Changes changes;
    changes.folders = std::exchange(m_changedFolders, {});
    // While watching, the flag drops to false, so the next result is whole unless events get lost
    // in between. While nothing is watched it becomes true, and the next result is reported as not
    // whole.
    changes.whole = !std::exchange(m_lostEvents, !isWatching());
    return changes;
}

void SyncFolderWatcher::closeAll()
{
    // The notifier goes first, so that it never listens on a closed descriptor.
    delete m_notifier;
    m_notifier = nullptr;
    // Closing the inotify descriptor makes the kernel drop its watches, so they need no removal
    // one by one.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_rootWd = -1;
    m_paths.clear();
    m_watches.clear();
    m_unwatched.clear();
    m_debounce->stop();
    m_noticed = 0;
}

int SyncFolderWatcher::addOne(const QString &dir)
{
    // A folder already watched passes even at the limit, since adding it again uses up no further
    // watch.
    if (m_maxWatches >= 0 && m_paths.size() >= m_maxWatches && !m_watches.contains(dir))
        return ENOSPC;
    // The sync folder itself may be reached through a link the user chose; nothing below it is.
    const uint32_t mask = WatchMask | (dir == m_folder ? 0 : IN_DONT_FOLLOW);
    const int wd = inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), mask);
    if (wd < 0)
        return errno;
    // A folder moved within the tree keeps its descriptor under its new name.
    if (const QString old = m_paths.value(wd); !old.isEmpty())
        m_watches.remove(old);
    m_paths.insert(wd, dir);
    m_watches.insert(dir, wd);
    m_unwatched.remove(dir);
    return 0;
}

bool SyncFolderWatcher::isExcluded(const QString &path, bool isDir) const
{
    if (m_ignore.isEmpty() || path.size() <= m_folder.size())
        return false;
    return m_ignore.isExcluded(path.mid(m_folder.size() + 1), isDir);
}

void SyncFolderWatcher::addTree(const QString &dir)
{
    QStringList pending{dir};
    while (!pending.isEmpty()) {
        const QString current = pending.takeLast();
        // The watch is placed before the children are listed. A subfolder made in between then
        // shows up in the list, as an event or both; in the other order it could be missed.
        const int error = addOne(current);
        // A folder that came into the tree (made, or moved in with its contents) is new to
        // whoever reads the changes, and so is everything below it (unless excluded).
        if (!isExcluded(current, true))
            m_changedFolders.insert(current);
        // At the limit the walk still goes down, so that the folders below are counted as
        // unwatched too. Other errors give up this branch.
        if (error == ENOSPC)
            m_unwatched.insert(current);
        else if (error != 0)
            continue; // gone meanwhile, or not a folder we may enter
        const QFileInfoList children = QDir(current).entryInfoList(
            QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo &child : children) {
            if (!isOwnTemporaryName(child.fileName()))
                pending.append(child.absoluteFilePath());
        }
    }
}

// A watch follows the folder and not its path, so after a move its events would still be filed
// under the old name. When the folder moved within the tree, IN_MOVED_TO makes addTree() watch it
// again under the new one.
void SyncFolderWatcher::removeTree(const QString &dir)
{
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        if (isBelow(it.key(), dir)) {
            inotify_rm_watch(m_fd, it.value());
            m_paths.remove(it.value());
            it = m_watches.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_unwatched.begin(); it != m_unwatched.end();) {
        if (isBelow(*it, dir))
            it = m_unwatched.erase(it);
        else
            ++it;
    }
}

void SyncFolderWatcher::forgetWatch(int wd)
{
    const QString path = m_paths.take(wd);
    // The name may already belong to a newer watch: if "/d/a" went from descriptor 3 to 7, a late
    // notice about 3 must leave the entry for 7 alone.
    if (!path.isEmpty() && m_watches.value(path) == wd)
        m_watches.remove(path);
}

void SyncFolderWatcher::retryUnwatched()
{
    // A copy, because addOne() and the removal below change m_unwatched during the loop. The first
    // ENOSPC ends it, as there is no room for the others either.
    const QStringList paths = m_unwatched.values();
    for (const QString &path : paths) {
        if (!QFileInfo(path).isDir())
            m_unwatched.remove(path);
        else if (addOne(path) == ENOSPC)
            break;
    }
}

bool SyncFolderWatcher::hasPendingChange() const
{
    return m_debounce->isActive();
}

void SyncFolderWatcher::noteChange()
{
    ++m_noticed;
    // A running timer is not restarted, so a steady stream of events cannot put the signal off
    // forever. Events at 0, 300 and 450 ms give one changed() at 500 ms.
    if (!m_debounce->isActive())
        m_debounce->start();
}

void SyncFolderWatcher::readEvents()
{
    const int watchedBefore = watchedFolders();
    const int unwatchedBefore = unwatchedFolders();
    bool released = false;
    bool rootGone = false;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            // len covers the name with its padding: a 16-byte header and a len of 16 move the
            // offset by 32.
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // An overflow record carries descriptor -1 and belongs to no folder, so it is handled
            // before any lookup by descriptor.
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: new folders may be among them.
                m_lostEvents = true;
                addTree(m_folder);
                noteChange();
                continue;
            }
            if (event->wd == m_rootWd && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
                // Only noted here: closeAll() would close the descriptor this loop is still
                // reading.
                rootGone = true;
                m_lostEvents = true;
                continue;
            }
            if (event->mask & IN_IGNORED) {
                forgetWatch(event->wd);
                released = true;
                continue;
            }
            // Empty for events that were still queued when removeTree() or forgetWatch() dropped
            // their watch.
            const QString dir = m_paths.value(event->wd);
            if (dir.isEmpty() || !(event->mask & ChangeMask))
                continue;
            const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
            if (name.isEmpty() || isOwnTemporaryName(name))
                continue;
            const QString path = dir + u'/' + name;
            // Excluded entries wake no run; their folders are still watched, so that a change
            // of the rules finds the watch whole.
            const bool excluded = isExcluded(path, event->mask & IN_ISDIR);
            if (!excluded)
                m_changedFolders.insert(dir);
            if (event->mask & IN_ISDIR) {
                // Entries may have been put into the new folder before its watch existed, so the
                // whole subtree is walked.
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    addTree(path);
                else if (event->mask & IN_MOVED_FROM) {
                    removeTree(path);
                    released = true;
                } else if (event->mask & IN_DELETE) {
                    removeTree(path);
                    released = true;
                }
            }
            if (!excluded)
                noteChange();
        }
    }
    if (rootGone) {
        // The folder itself went away: nothing is watched until watch() finds it again.
        qCInfo(lcWatcher) << "the sync folder was moved or deleted; watching stopped";
        // closeAll() stops the timer, so noteChange() has to follow it, or the loss of the folder
        // would not be signalled.
        closeAll();
        noteChange();
    } else if (released && !m_unwatched.isEmpty()) {
        retryUnwatched();
    }
    if (rootGone || watchedBefore != watchedFolders() || unwatchedBefore != unwatchedFolders())
        Q_EMIT statusChanged();
}

QString SyncFolderWatcher::foldersText(int n)
{
    if (InterfaceLanguage::current() != InterfaceLanguage::Language::russian)
        return QCoreApplication::translate("SyncFolderWatcher", "%n папк(и)", nullptr, n);
    // Russian needs three forms (1 папка, 2 папки, 5 папок); other languages get theirs from the
    // translation through "%n".
    return QString::number(n) + u' '
        + InterfaceLanguage::russianPlural(n, u"папка"_s, u"папки"_s, u"папок"_s);
}

QString SyncFolderWatcher::statusText(bool watching, int unwatched)
{
    // Tested before watching: when inotify could not be started, nothing is watched but the
    // folders are listed as unwatched, and the line then says "limited" instead of "off".
    if (unwatched > 0)
        return QCoreApplication::translate(
            "SyncFolderWatcher", "Отслеживание изменений: ограничено (%1 без наблюдения)")
            .arg(foldersText(unwatched));
    if (watching)
        return QCoreApplication::translate("SyncFolderWatcher", "Отслеживание изменений: работает");
    return QCoreApplication::translate("SyncFolderWatcher", "Отслеживание изменений: выключено");
}

QString SyncFolderWatcher::statusText() const
{
    return statusText(isWatching(), unwatchedFolders());
}
