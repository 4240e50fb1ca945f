/*
 * Turns an account and a sync folder into the name of an SQLite file and gives back a journal on
 * it that passed its checks, or none. Both ways in start with prepareFile() and end in openFile(),
 * which uses the file found, leaves a busy one alone or makes a new one; openAt() runs the SQL for
 * each case. A large file is first checked in full on a worker thread, and openFile() takes over
 * that verdict. A Qt connection belongs to the thread that made it, so the checking one is not
 * kept.
 */
#include "syncjournal.h"
#include "syncjournal_p.h"

#include "util/workerthread.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QStandardPaths>

#include <sqlite3.h>

#include <atomic>

// Opening the journal: its file's name, the checks of a file found, making a new one, setting a
// broken one aside, and closing.

using namespace Qt::StringLiterals;

namespace {

using syncjournal_detail::exec;

// 2: entries.local_ctime_ns. A journal of version 1 gains the column (0: not recorded yet).
constexpr int schemaVersion = 2;
// SQLite's primary result codes that mean "try again later", not "this file is bad".
constexpr int sqliteBusy = 5;
constexpr int sqliteLocked = 6;

// Numbers the connection names: Qt keeps connections by name for the whole process. Atomic, as
// checked() opens on a worker thread.
std::atomic<int> connectionCounter { 0 };

// Feeds the label, then a newline and the text for each part, so the order of the parts counts.
// The first 16 bytes of the digest become 32 hex digits.
QString hashHex(const QString &label, const QStringList &parts)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(label.toUtf8());
    for (const QString &part : parts) {
        hash.addData(QByteArrayView("\n"));
        hash.addData(part.toUtf8());
    }
    return QString::fromLatin1(hash.result().left(16).toHex());
}

// An error without a numeric code counts as not retryable: openAt() then reports Bad instead of
// Busy, and openFile() sets the file aside.
bool isRetryable(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && SyncJournal::isBusyCode(code);
}

// Moves the file and its -wal/-shm companions aside so that a fresh journal can never pick up
// a stale write-ahead log.
bool setAside(const QString &filePath)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss"_s);
    QString target = filePath + u".broken-"_s + stamp;
    // The stamp is exact to the second only, so a second file set aside within it gets -2, the
    // next -3.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = filePath + u".broken-"_s + stamp + u'-' + QString::number(n);
    bool ok = true;
    // SQLite finds the companions as the database's name plus -wal and -shm, so the suffix goes
    // after the whole target name.
    for (const QString &suffix : { QString(), u"-wal"_s, u"-shm"_s }) {
        if (QFileInfo::exists(filePath + suffix) && !QFile::rename(filePath + suffix, target + suffix))
            ok = false;
    }
    if (ok)
        qCWarning(lcJournal) << "the sync journal could not be used and was set aside as" << target;
    else
        qCWarning(lcJournal) << "the sync journal could not be used nor set aside:" << filePath;
    return ok;
}

} // namespace

bool SyncJournal::isBusyCode(int code)
{
    // The driver reports extended codes (SQLITE_BUSY_RECOVERY is 261, SQLITE_BUSY_SNAPSHOT 517,
    // SQLITE_LOCKED_SHAREDCACHE 262): their low byte is the primary one.
    const int primary = code & 0xff;
    return primary == sqliteBusy || primary == sqliteLocked;
}

QString SyncJournal::defaultDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// "/a//b/" and "/a/./b" both become "/a/b"; symbolic links are not resolved. The result goes into
// the file name and the meta table, so other cleaning rules would lose existing journals.
QString SyncJournal::cleanFolderPath(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

QString SyncJournal::fileNameFor(const QString &accountKey, const QString &syncFolder)
{
    return u"journal-"_s + hashHex(u"nimbrel-sync-journal"_s, { accountKey, cleanFolderPath(syncFolder) })
        + u".sqlite"_s;
}

// Writes the cleaned sync folder to *folder, which must not be null, even where it then refuses
// with an empty string.
QString SyncJournal::prepareFile(const QString &dataDir, const QString &accountKey, const QString &syncFolder,
                                 QString *folder)
{
    const QString dir = cleanFolderPath(dataDir.isEmpty() ? defaultDataDir() : dataDir);
    *folder = cleanFolderPath(syncFolder);
    if (dir.isEmpty() || folder->isEmpty() || accountKey.isEmpty()) {
        qCWarning(lcJournal) << "no sync journal without a data folder, a sync folder and an account";
        return {};
    }
    // The slash keeps siblings apart: with /home/u/disk as sync folder, /home/u/disk-data is
    // allowed and /home/u/disk/data is not. The root already ends in one.
    const QString folderPrefix = folder->endsWith(u'/') ? *folder : *folder + u'/';
    if (dir == *folder || dir.startsWith(folderPrefix)) {
        qCWarning(lcJournal) << "the data folder lies inside the sync folder; no journal is kept";
        return {};
    }
    if (!QDir().mkpath(dir)) {
        qCWarning(lcJournal) << "cannot create the data folder" << dir;
        return {};
    }
    return QDir(dir).filePath(fileNameFor(accountKey, *folder));
}

std::unique_ptr<SyncJournal> SyncJournal::open(const QString &dataDir, const QString &accountKey,
                                               const QString &syncFolder)
{
    QString folder;
    const QString filePath = prepareFile(dataDir, accountKey, syncFolder, &folder);
    if (filePath.isEmpty())
        return nullptr;
    return openFile(filePath, accountKey, folder, std::nullopt).journal;
}

// The strings come by value because the coroutine uses them after a suspension, when references to
// the caller's temporaries could dangle.
QCoro::Task<SyncJournal::Opened> SyncJournal::openChecked(QString dataDir, QString accountKey, QString syncFolder)
{
    QString folder;
    const QString filePath = prepareFile(dataDir, accountKey, syncFolder, &folder);
    if (filePath.isEmpty())
        co_return Opened();
    // A small file is checked here: that costs less than the trip to another thread.
    std::optional<Check> check;
    const QFileInfo info(filePath);
    if (info.isFile() && info.size() > CheckedHereBytes) {
        auto checking = onWorkerThread([filePath, accountKey, folder] { return checked(filePath, accountKey, folder); });
        check = co_await checking;
    }
    Opened opened = openFile(filePath, accountKey, folder, check);
    if (opened.journal && !check) { // nothing was there to check, or appeared meanwhile
        opened.fileCount = opened.journal->fileCount();
        opened.entryCount = opened.journal->entryCount();
    }
    co_return opened;
}

SyncJournal::Check SyncJournal::checked(const QString &filePath, const QString &accountKey, const QString &folder)
{
    Check check;
    SyncJournal probe; // its connection is made and closed on this thread
    // Takes the same steps as a real open, the upgrade from version 1 included, so the later open
    // with Scan::AlreadyChecked can skip the scans.
    check.result = probe.openAt(filePath, accountKey, folder, true);
    if (check.result == OpenResult::Ok) {
        check.fileCount = probe.fileCount();
        check.entryCount = probe.entryCount();
    }
    return check;
}

SyncJournal::Opened SyncJournal::openFile(const QString &filePath, const QString &accountKey, const QString &folder,
                                          const std::optional<Check> &check)
{
    Opened opened;
    std::unique_ptr<SyncJournal> journal(new SyncJournal);
    const QFileInfo info(filePath);
    const bool existed = info.exists();
    // An empty file holds no record: it is removed below and made anew. A folder of that name is
    // no usable file, stays Bad and is moved aside.
    if (existed && (!info.isFile() || info.size() > 0)) {
        OpenResult result = OpenResult::Bad;
        if (info.isFile() && !check)
            result = journal->openAt(filePath, accountKey, folder, true);
        else if (info.isFile() && check->result == OpenResult::Ok)
            result = journal->openAt(filePath, accountKey, folder, true, Scan::AlreadyChecked);
        else if (info.isFile())
            result = check->result;
        if (result == OpenResult::Ok) {
            journal->m_hadRecord = true;
            if (check) {
                opened.fileCount = check->fileCount;
                opened.entryCount = check->entryCount;
            }
            opened.journal = std::move(journal);
            return opened;
        }
        if (result == OpenResult::Busy) {
            // In use by another process: its record is kept as it is, and nothing is decided
            // without it.
            opened.busy = true;
            return opened;
        }
        // The new journal is made only once the old file is out of the way; the CREATE TABLE
        // statements would otherwise run against the old content.
        if (!setAside(filePath))
            return opened;
        opened.setAside = true;
    } else if (existed && !QFile::remove(filePath)) {
        return opened;
    }
    if (journal->openAt(filePath, accountKey, folder, false) == OpenResult::Ok)
        opened.journal = std::move(journal);
    return opened;
}

// The first failure decides: it sets result, and every later step() and single() returns without
// running, so no checks are needed between plain statements. With expectRecord the file must match
// this account and folder; without it the schema is written.
SyncJournal::OpenResult SyncJournal::openAt(const QString &filePath, const QString &accountKey, const QString &folder,
                         bool expectRecord, Scan scan)
{
    close();
    m_filePath = filePath;
    m_connection = u"nimbrel-journal-"_s + QString::number(connectionCounter.fetch_add(1));
    QSqlError failure;
    OpenResult result = OpenResult::Ok;
    {
        // db and q live in this block only: close() below removes the connection, and Qt requires
        // that no handle or query of it is left by then.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connection);
        db.setDatabaseName(filePath);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
        QSqlQuery q(db);
        auto step = [&](const QString &sql, const QVariantList &values = {}) {
            if (result != OpenResult::Ok)
                return false;
            if (!q.prepare(sql)) {
                failure = q.lastError();
            } else {
                for (const QVariant &v : values)
                    q.addBindValue(v);
                if (q.exec())
                    return true;
                failure = q.lastError();
            }
            result = isRetryable(failure) ? OpenResult::Busy : OpenResult::Bad;
            return false;
        };
        // An invalid value comes back on failure and for no row alike, and reads as an empty
        // string or 0. A missing meta row therefore never matches, as prepareFile() refuses an
        // empty account or folder.
        auto single = [&](const QString &sql, const QVariantList &values = {}) -> QVariant {
            if (!step(sql, values))
                return {};
            return q.next() ? q.value(0) : QVariant();
        };

        if (!db.open()) {
            failure = db.lastError();
            result = isRetryable(failure) ? OpenResult::Busy : OpenResult::Bad;
        }
        if (!expectRecord) {
            // A new file's switch to WAL writes its first page through a rollback journal; kept
            // in memory and unflushed, it costs no disk flush. Losing that page to a crash loses
            // nothing: the file then fails its checks and is made anew. From the schema on,
            // SQLite flushes as it does for any file.
            step(u"PRAGMA journal_mode=MEMORY"_s);
            step(u"PRAGMA synchronous=OFF"_s);
        }
        const QString mode = single(u"PRAGMA journal_mode=WAL"_s).toString();
        if (result == OpenResult::Ok && mode.compare(u"wal"_s, Qt::CaseInsensitive) != 0)
            result = OpenResult::Bad;
        // Also ends the OFF set above for a new file, so it comes before the schema; SQLite does
        // not change this setting inside a transaction.
        step(u"PRAGMA synchronous=NORMAL"_s);
        if (expectRecord) {
            if (scan == Scan::Full && result == OpenResult::Ok
                && single(u"PRAGMA quick_check"_s).toString() != u"ok"_s)
                result = OpenResult::Bad;
            const int version = result == OpenResult::Ok ? single(u"PRAGMA user_version"_s).toInt() : 0;
            if (result == OpenResult::Ok && version == 1) {
                // The change time joins the local state; rows from before record it on their
                // next pass (see SyncRun), so nothing is hashed for it.
                if (!db.transaction()) {
                    failure = db.lastError();
                    result = isRetryable(failure) ? OpenResult::Busy : OpenResult::Bad;
                }
                // Column and version change in one transaction: a crash between them would
                // otherwise leave the column under version 1, and the next open would fail on
                // adding it twice.
                step(u"ALTER TABLE entries ADD COLUMN local_ctime_ns INTEGER NOT NULL DEFAULT 0"_s);
                step(u"PRAGMA user_version = 2"_s);
                if (result == OpenResult::Ok && !db.commit()) {
                    failure = db.lastError();
                    result = isRetryable(failure) ? OpenResult::Busy : OpenResult::Bad;
                }
                if (result != OpenResult::Ok)
                    db.rollback();
            } else if (result == OpenResult::Ok && version != schemaVersion) {
                result = OpenResult::Bad;
            }
            const QString sql = u"SELECT value FROM meta WHERE key = ?"_s;
            if (result == OpenResult::Ok && single(sql, { u"account"_s }).toString() != accountKey)
                result = OpenResult::Bad;
            if (result == OpenResult::Ok && single(sql, { u"folder"_s }).toString() != folder)
                result = OpenResult::Bad;
            // quick_check also passes on a sound database without this table; here a missing one
            // makes the file Bad.
            if (scan == Scan::Full)
                step(u"SELECT count(*) FROM entries"_s);
        } else {
            // All or nothing: user_version is part of the transaction, so a file left by a crash
            // before the commit still has version 0 and is refused on the next open.
            if (result == OpenResult::Ok && !db.transaction()) {
                failure = db.lastError();
                result = OpenResult::Bad;
            }
            step(u"PRAGMA encoding = 'UTF-16le'"_s);
            step(u"CREATE TABLE meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID"_s);
            step(u"CREATE TABLE entries (path TEXT PRIMARY KEY NOT NULL, parent TEXT NOT NULL, "
                 "is_dir INTEGER NOT NULL, cloud_size INTEGER NOT NULL, md5 TEXT NOT NULL, "
                 "sha256 TEXT NOT NULL, cloud_modified TEXT NOT NULL, local_size INTEGER NOT NULL, "
                 "local_mtime_ns INTEGER NOT NULL, local_inode INTEGER NOT NULL, "
                 "local_ctime_ns INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID"_s);
            step(u"CREATE INDEX entries_parent ON entries (parent)"_s);
            step(u"INSERT INTO meta (key, value) VALUES (?, ?)"_s, { u"account"_s, accountKey });
            step(u"INSERT INTO meta (key, value) VALUES (?, ?)"_s, { u"folder"_s, folder });
            step(u"PRAGMA user_version = "_s + QString::number(schemaVersion));
            if (result == OpenResult::Ok && !db.commit()) {
                failure = db.lastError();
                result = OpenResult::Bad;
            }
        }
        // The lookups of a move (an entry by its local inode, a file by its cloud content), made
        // on the first open of an older file too. Without them the lookups only cost more.
        if (result == OpenResult::Ok) {
            // Both indexes are partial, and SQLite uses one only for a query whose own condition
            // implies the index's. A failure here is logged and leaves result at Ok.
            for (const QString &sql : { u"CREATE INDEX IF NOT EXISTS entries_inode ON entries (local_inode) "
                                        "WHERE local_inode <> 0"_s,
                                        u"CREATE INDEX IF NOT EXISTS entries_content ON entries (md5, cloud_size) "
                                        "WHERE md5 <> ''"_s }) {
                if (!q.exec(sql))
                    qCWarning(lcJournal) << "cannot index the sync journal:" << q.lastError().text();
            }
        }
    }
    if (result != OpenResult::Ok) {
        qCWarning(lcJournal) << "cannot use the sync journal" << filePath << ":" << failure.text();
        close();
    } else {
        m_db = QSqlDatabase::database(m_connection, false);
    }
    return result;
}

// Works from the users of the connection inwards: raw statements, prepared queries, this object's
// handle, then the connection itself. It can be called twice or before any open, as openAt() does:
// finalizing null does nothing, and an empty name ends it early.
void SyncJournal::close()
{
    for (sqlite3_stmt **kept : {&m_childrenAfter, &m_withInode, &m_readAhead}) {
        sqlite3_finalize(*kept); // every query goes before its connection
        *kept = nullptr;
    }
    m_expected.clear();
    m_ahead.clear();
    m_aheadRows = 0;
    for (auto &statement : m_statements)
        statement.reset();
    m_db = QSqlDatabase();
    if (m_connection.isEmpty() || !QSqlDatabase::contains(m_connection)) {
        m_connection.clear();
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
}
