#pragma once

#include "syncdecision.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// One folder of the sync folder, held open by a directory descriptor. Everything below it is
// reached relative to that descriptor without following links: children are opened with
// O_NOFOLLOW, entries are read with fstatat(AT_SYMLINK_NOFOLLOW), and files are placed with
// renameat2, so a link that appears anywhere inside the sync folder is never followed, and no
// path is looked up component by component again for each item.
//
// Move-only; the descriptor is closed with the object.
class LocalFolder
{
public:
    LocalFolder() = default;
    ~LocalFolder();
    LocalFolder(LocalFolder &&other) noexcept;
    LocalFolder &operator=(LocalFolder &&other) noexcept;
    LocalFolder(const LocalFolder &) = delete;
    LocalFolder &operator=(const LocalFolder &) = delete;

    // The sync folder itself (the user chose it, so a link to it is followed, once).
    static LocalFolder openRoot(const QString &path);
    // A sub-folder by name; not open when it is missing, not a folder, a link, or a pseudo file
    // system (proc, sysfs… mounted there: openError() EXDEV).
    LocalFolder openChild(const QString &name) const;
    // The folder below root reached through components, each opened without following links.
    static LocalFolder openPath(const QString &root, const QStringList &components);

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // The errno of the failed open; 0 when open.
    int openError() const { return m_error; }
    // The folder's path, for the transfers and for texts.
    QString path() const { return m_path; }
    QString childPath(const QString &name) const { return m_path + u'/' + name; }

    // Entries, read in one pass: name and state. Names that the file system holds in an
    // encoding that does not come back unchanged are left out (they could not be named again).
    // A folder where a pseudo file system is mounted (proc, sysfs, devtmpfs…) is read as
    // Kind::other, so the walk neither enters nor uploads it.
    class Reader
    {
    public:
        explicit Reader(const LocalFolder &folder);
        ~Reader();
        Reader(const Reader &) = delete;
        Reader &operator=(const Reader &) = delete;
        // Reads up to max entries into out; false once the folder has been read to its end.
        bool readSome(int max, QList<std::pair<QString, LocalState>> &out);
        bool failed() const { return m_failed; }

    private:
        int m_fd = -1;
        unsigned long m_device = 0;
        bool m_failed = false;
        bool m_ended = false;
        long m_filled = 0; // bytes of entries in the buffer
        long m_next = 0;   // where the next entry begins
        alignas(8) char m_buffer[16384];
    };

    // The entry's state now; nothing when it does not exist (or cannot be read).
    std::optional<LocalState> stat(const QString &name) const;
    // Creates a sub-folder (an existing one is fine). False with errno set otherwise.
    bool makeFolder(const QString &name) const;
    // Renames from to to only when to does not exist (renameat2 RENAME_NOREPLACE).
    bool renameNoReplace(const QString &from, const QString &to) const;
    // Moves fromName of from to toName of to only when toName does not exist there; both
    // folders are held open, so no link is followed on the way.
    static bool moveNoReplace(const LocalFolder &from, const QString &fromName, const LocalFolder &to,
                              const QString &toName);
    // Renames from over to (replacing it).
    bool renameOver(const QString &from, const QString &to) const;
    bool removeFile(const QString &name) const;
    bool removeEmptyFolder(const QString &name) const;
    // Flushes a file's contents to the disk (and the folder's entry list).
    bool flushFile(const QString &name) const;
    // Flushes the folder's entry list to the disk (a name made or renamed in it).
    bool flushEntries() const;
    // Writes the contents of the named files of the folder through to the disk, all at once:
    // the write-back of every one is started before the first is waited for, and a few threads
    // wait for them side by side, so that the disk flushes them together. Blocks (a worker
    // thread's work). False with errno set when one fails.
    bool flushFiles(const QStringList &names) const;
    // Gives to the file the permission bits of mode (for a replaced file's permissions).
    bool setMode(const QString &name, unsigned mode) const;
    // The permission bits of an entry, or -1.
    int modeOf(const QString &name) const;
    // Opens a plain file for reading (no link followed); -1 on failure.
    int openForReading(const QString &name) const;

    // The errno text of the last failure, in the platform's words.
    static QString lastErrorText();

private:
    LocalFolder(int fd, QString path);

    int m_fd = -1;
    unsigned long m_device = 0; // st_dev: a child on another device is a mount point
    int m_error = 0;
    QString m_path;
};

// Whether a name from the cloud can be held by the local file system exactly as it is: not
// empty, not "." or "..", no NUL or "/", and not longer than a file name may be.
bool isStorableName(const QString &name);
