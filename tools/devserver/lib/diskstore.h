#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The disk behind the stand-in server: files and folders under a root folder, with the
// metadata the API reports, the trash, publication records and finished uploads.
//
// Every cloud path is resolved to a location strictly inside the root: "." and ".." are
// refused, the reserved folder (Reserved) is invisible, and a path through a symbolic link
// does not exist. Listings never show symbolic links or the reserved folder. Thread-safe:
// mutations are serialised by one lock; file contents are read without it.
class DiskStore
{
public:
    static constexpr const char *Reserved = ".nimbrel-devserver";

    struct Loc {
        QString rel; // "" for the root, "a/b" otherwise
        QString abs; // absolute local path
    };

    explicit DiskStore(const QString &root); // throws std::runtime_error when unusable
    ~DiskStore();

    QString root() const { return m_root; }
    void setOrigin(const QString &origin); // for public addresses: origin + "/d/" + key

    // "disk:/a/b", "disk:a", "/a/b" or "a/b". Throws HttpError 400 (malformed) or 404
    // (reserved name, symbolic link on the way). Existence is not checked.
    Loc resolve(const QString &cloudPath) const;
    static QString diskPath(const QString &rel);
    bool exists(const Loc &loc) const;
    bool isDir(const Loc &loc) const;
    bool isFile(const Loc &loc) const;

    // --- reads ---
    QJsonObject resource(const Loc &loc, qint64 limit, qint64 offset, const QString &sort);
    QJsonObject lastUploaded(int limit);
    QJsonObject diskInfo(qint64 totalSpace);
    // Files of the disk and of the trash, and of the trash alone. Both are counted by a walk
    // of the tree when first needed (and after invalidate()), then kept as running figures by
    // every change made through the store, so that neither a quota check nor the disk
    // information ever walks the tree again.
    qint64 usedSpace();
    qint64 trashSize();

    // --- changes (throw HttpError) ---
    void createFolder(const Loc &loc);
    void copy(const Loc &from, const Loc &to, bool overwrite);
    void move(const Loc &from, const Loc &to, bool overwrite);
    // Checks that copy/move would succeed without doing it.
    void checkTransfer(const Loc &from, const Loc &to, bool overwrite) const;
    void remove(const Loc &loc, bool permanently);

    // --- trash ---
    QJsonObject trashResource(const QString &trashPath, qint64 limit, qint64 offset);
    Loc restore(const QString &trashPath, const QString &newName, bool overwrite);
    void removeFromTrash(const QString &trashPath);
    void emptyTrash();
    QStringList trashPaths() const;

    // --- publishing ---
    QString publish(const Loc &loc, const QByteArray &settingsJson); // returns the key
    void unpublish(const Loc &loc);
    std::optional<Loc> publicLookup(const QString &keyOrAddress) const;
    QJsonObject publicResource(const Loc &loc);
    QString publicKeyFor(const QString &rel) const;
    QByteArray publicSettingsFor(const QString &rel) const;

    // --- uploads ---
    QString newIncomingFile() const; // a fresh temporary path outside every listing
    qint64 sizeOf(const Loc &loc) const; // 0 when absent
    // Renames a finished upload into place (throws 409 when the folder is missing or the
    // target may not be replaced). The temporary file is removed on failure.
    void commitUpload(const QString &tempPath, const Loc &target, bool overwrite);
    // Called whenever the tree changed in a way the caches cannot see: drops the cached
    // listings and the running figures (counted afresh when next needed).
    void invalidate();

private:
    struct Child {
        QByteArray name; // file-system name (UTF-8)
        bool dir;
    };
    using ChildList = std::shared_ptr<const std::vector<Child>>;
    struct CachedFolder {
        qint64 mtimeNs = 0;
        qint64 scannedNs = 0;
        ChildList children;
    };
    struct Md5Entry {
        qint64 size = 0;
        qint64 mtimeNs = 0;
        QString md5;
    };
    struct TrashEntry {
        QString origin; // "disk:/…"
        QString deleted;
    };
    struct Publication {
        QString key;
        QByteArray settings; // compact JSON
    };

    ChildList children(const QString &absDir);
    QJsonObject describe(const QString &abs, const QString &wirePath, const QString &name,
                         bool withPublication, const QString &publicationRel);
    QJsonObject folderWithPage(const QString &abs, const QString &wirePath, const QString &name,
                               const QString &childPrefix, qint64 limit, qint64 offset,
                               const QString &sort, bool disk, const QString &rel);
    QString md5For(const QString &abs, qint64 size, qint64 mtimeNs);
    QString trashDir() const;
    QString trashStoredName(const QString &trashPath) const; // throws 400/404
    void forgetPublications(const QString &rel);             // with m_lock held
    void movePublications(const QString &fromRel, const QString &toRel); // with m_lock held
    void loadState();
    void saveState(); // with m_lock held
    void copyTree(const QString &from, const QString &to) const;
    void changedLocked(); // with m_lock held: drops the caches a change makes stale
    void countLocked();   // with m_lock held: makes sure the running figures are known
    static qint64 bytesUnder(const QString &abs); // a file's size, or a folder's files'
    // With m_lock held: adds to the running figures (nothing while they are unknown).
    void adjustLocked(qint64 usedDelta, qint64 trashDelta);

    QString m_root;
    QString m_reserved;
    QString m_origin;

    mutable std::mutex m_lock;
    QHash<QString, CachedFolder> m_folders;
    QHash<QString, TrashEntry> m_trash;         // stored name -> entry
    QHash<QString, Publication> m_publications; // rel -> publication
    QHash<QString, QString> m_publicKeys;       // key -> rel
    qint64 m_usedBytes = -1;                    // disk and trash; -1: not counted yet
    qint64 m_trashBytes = -1;                   // trash alone; known when m_usedBytes is

    std::mutex m_md5Lock;
    QHash<QString, Md5Entry> m_md5;
};
