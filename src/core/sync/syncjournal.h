#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <QCoroTask>

#include <array>
#include <memory>
#include <optional>

class QSqlQuery;

// What both sides agreed on for one entry of the sync folder, the last time they agreed.
// `path` is a cloud path below the sync root ("/A/b.txt"); sizes are -1 when unknown; the local
// modification time is in nanoseconds since the epoch.
struct JournalEntry {
    QString path;
    bool isDir = false;
    qint64 cloudSize = -1;
    QString md5, sha256, cloudModified;
    qint64 localSize = -1;
    qint64 localMtimeNs = 0;
    quint64 localInode = 0;
    qint64 localCtimeNs = 0; // the local change time; 0 in a row written before it was kept

    friend bool operator==(const JournalEntry &, const JournalEntry &) = default;
};

// The persisted record of one account's sync folder: one SQLite file in the application's data
// folder, named after a hash of the account key and the clean absolute folder path, so another
// folder or another account always finds a fresh journal.
//
// Durability: WAL with synchronous=NORMAL. Every write (put, putMany, remove) is one
// transaction, committed when the call returns true: a process killed at any moment (kill -9)
// leaves every entry of every call that returned. A power cut or a system crash may take back
// the last commits, never a part of one: the journal is then an earlier base, which the
// decisions survive (both sides changed since the base, with the same bytes, is recorded
// again). FULL would sync the log on every commit and make a write cost a disk flush (about 4 ms
// against 0.07 ms here), which one transaction per decision over thousands of files cannot pay.
//
// A journal that cannot be read, is corrupt, or belongs to another folder or account is renamed
// aside ("<file>.broken-<time>", with its -wal and -shm) with a warning and a fresh one is
// started; hadRecord() then says false, and the engine must act as if it had never synced.
// A journal that another process holds (busy or locked, after the busy timeout) is neither
// set aside nor opened: open() gives null and openChecked() says busy.
//
// Paths are bound as values, never pasted into SQL. A path must begin with "/"; a trailing "/"
// is dropped ("/A/" is "/A"). Each statement is prepared once per opened file and kept (a walk
// reads every folder's rows, and preparing costs more than reading a small folder's). Not
// thread-safe: use one journal from one thread.
struct sqlite3_stmt;

class SyncJournal
{
public:
    // Opens (or creates) the journal of (accountKey, syncFolder) in dataDir (created when
    // missing; empty: defaultDataDir()). Returns null only when no journal can be kept there at
    // all: the folder cannot be created or written, the key is empty, or dataDir lies inside
    // the sync folder (the journal would be synced).
    static std::unique_ptr<SyncJournal> open(const QString &dataDir, const QString &accountKey,
                                             const QString &syncFolder);

    // What openChecked() gives: the journal (null as for open()) and its counts as opened.
    struct Opened {
        std::unique_ptr<SyncJournal> journal;
        int fileCount = 0;
        int entryCount = 0;
        bool setAside = false; // an earlier journal could not be used and was set aside
        bool busy = false;     // another process holds the journal: it was left as it is
    };
    static constexpr qint64 CheckedHereBytes = 1024 * 1024;
    // The same as open(), with the costly part of a large journal (a file over CheckedHereBytes)
    // made on a worker
    // thread: the integrity check of an existing file and the counts of its entries read every
    // row, which for tens of thousands of entries would hold the caller's event loop for tens
    // of milliseconds. The file is then opened on the calling thread (the journal belongs to
    // it), without reading everything again. Nothing else may use the file meanwhile (the
    // caller holds the folder's lock).
    static QCoro::Task<Opened> openChecked(QString dataDir, QString accountKey, QString syncFolder);

    // Whether an SQLite result code (primary or extended) means "in use, try again later"
    // rather than "this file is bad".
    static bool isBusyCode(int code);

    // The application's data folder (QStandardPaths::AppDataLocation).
    static QString defaultDataDir();
    // The absolute, clean form of a local folder path, as the journal and the lock name it.
    static QString cleanFolderPath(const QString &folder);
    // The journal's file name (no folder) for an account and a sync folder.
    static QString fileNameFor(const QString &accountKey, const QString &syncFolder);

    ~SyncJournal();
    SyncJournal(const SyncJournal &) = delete;
    SyncJournal &operator=(const SyncJournal &) = delete;

    QString filePath() const { return m_filePath; }
    // True when a valid journal from an earlier session was found; false for a fresh one
    // (never synced, or the old one was missing or set aside).
    bool hadRecord() const { return m_hadRecord; }
    // Entries that are files (not folders).
    int fileCount() const;
    int entryCount() const;

    std::optional<JournalEntry> entry(const QString &path) const;
    // The direct children of a folder ("/" for the root), in no particular order.
    QList<JournalEntry> children(const QString &folderPath) const;
    // The same in path order, at most limit of them after afterPath (empty: from the first):
    // a large folder read in slices, with other work in between.
    QList<JournalEntry> childrenAfter(const QString &folderPath, const QString &afterPath, int limit) const;
    // The folders whose rows childrenAfter() is about to be asked for, in the order it will be
    // (a walk's sub-folders before it enters them; folders named later are asked for first, as
    // a walk goes down before it goes on). When the first of them is asked for, its rows and
    // those of the next ones are read in one statement (at most ReadAheadFolders folders and
    // ReadAheadRows rows) and handed out from memory as each is asked for: a walk over many
    // small folders pays one statement for several. Any write drops what was read ahead.
    void readAhead(const QStringList &folderPaths);
    static constexpr int ReadAheadFolders = 16;
    static constexpr int ReadAheadRows = 4096;
    // Every entry, keyed by its path.
    QHash<QString, JournalEntry> allEntries() const;
    // Where an entry new at its name was recorded before it moved: the entries with this local
    // inode (0 finds none), and the files with this cloud size and md5 (an empty md5 finds
    // none); at most limit of them, in no particular order.
    QList<JournalEntry> withInode(quint64 inode, int limit) const;
    QList<JournalEntry> withContent(qint64 cloudSize, const QString &md5, int limit) const;

    // Inserts or replaces the entry of entry.path. False (and nothing written) on an invalid
    // path or a database failure.
    bool put(const JournalEntry &entry);
    // All of them in one transaction: all written, or none.
    bool putMany(const QList<JournalEntry> &entries);
    // Removes the entry of path and every entry below it ("/A" takes "/A/b" but not "/AB").
    // Removing "/" empties the journal. True also when there was nothing to remove.
    bool remove(const QString &path);
    // Moves the entry of from and every entry below it to to, replacing what was recorded at
    // and below to, in one transaction: a rename or move that the sync folder followed. False
    // (and nothing changed) on an invalid path, a move into itself or a database failure.
    bool move(const QString &from, const QString &to);

private:
    enum class OpenResult { Ok, Bad, Busy };

    // How much of an existing file openAt() reads: every row (the integrity check), or only
    // its header and meta data, after checked() read the rows on another connection.
    enum class Scan { Full, AlreadyChecked };
    // The result of a full open on a connection of the calling thread, closed again.
    struct Check {
        OpenResult result = OpenResult::Bad;
        int fileCount = 0;
        int entryCount = 0;
    };

    SyncJournal() = default;
    // The journal file's path for open(), with the data folder made; empty when none can be kept.
    static QString prepareFile(const QString &dataDir, const QString &accountKey, const QString &syncFolder,
                               QString *folder);
    static Check checked(const QString &filePath, const QString &accountKey, const QString &folder);
    // Opens the file: an existing one that fails its check (made here when check is empty) is
    // set aside and a fresh one started. The counts are those of the check (0 without one).
    static Opened openFile(const QString &filePath, const QString &accountKey, const QString &folder,
                           const std::optional<Check> &check);
    OpenResult openAt(const QString &filePath, const QString &accountKey, const QString &folder,
                      bool expectRecord, Scan scan = Scan::Full);
    void close();

    // The statements kept prepared, by what they do.
    enum class Statement { Entry, Children, Put, RemoveAll, RemoveBelow, FileCount, EntryCount, All, Below,
                           WithContent, Count };
    // The statement, prepared on first use, its bound values and results cleared; null when it
    // cannot be prepared (logged).
    QSqlQuery *statement(Statement which) const;
    // The walk's read of one folder's slice, on the connection's own SQLite handle: prepared
    // once per open file (null when it cannot be), finalized before the connection closes. It
    // spares the toolkit's work per execution (a record of the columns made again, every value
    // boxed), which costs more than the read itself for the few rows of a folder.
    sqlite3_stmt *childrenAfterStatement() const;
    // The same for the look-up by inode, asked once for every new local entry of a run.
    sqlite3_stmt *withInodeStatement() const;
    // A statement on the connection's own handle, prepared into kept on first use.
    sqlite3_stmt *handleStatement(sqlite3_stmt **kept, const QString &sql) const;
    // Writes the entries with the kept insert, inside whatever transaction is open.
    bool putRows(const QList<JournalEntry> &entries);
    void dropReadAhead();
    // The rows of folder read ahead, when they were; they are taken out.
    std::optional<QList<JournalEntry>> takeReadAhead(const QString &folder, int limit) const;
    // The statement that reads the rows of up to ReadAheadFolders folders at once.
    sqlite3_stmt *readAheadStatement() const;

    QString m_connection;
    QSqlDatabase m_db; // the open connection; invalid while closed
    mutable std::array<std::unique_ptr<QSqlQuery>, size_t(Statement::Count)> m_statements;
    mutable sqlite3_stmt *m_childrenAfter = nullptr;
    mutable sqlite3_stmt *m_withInode = nullptr;
    mutable sqlite3_stmt *m_readAhead = nullptr;
    // Folders to be asked for next (the front first), and the rows read ahead by folder.
    mutable QStringList m_expected;
    mutable QHash<QString, QList<JournalEntry>> m_ahead;
    mutable qsizetype m_aheadRows = 0;
    QString m_filePath;
    bool m_hadRecord = false;
};
