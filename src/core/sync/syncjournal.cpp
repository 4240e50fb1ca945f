/*
 * Keeps one row per path in an SQLite table, looks entries up by path, parent, inode or content,
 * and changes them one at a time, in groups or as whole subtrees. Paths are normalized before they
 * reach SQL, and the parent column is worked out from the path on writing. Reads go through either
 * a kept QSqlQuery or a statement prepared on the driver's own SQLite handle; both use the same
 * column list. A walk names its coming folders with readAhead(), and childrenAfter() then serves
 * first slices from rows fetched in batches. Writes drop those rows first, so a walk does not get
 * stale ones from memory.
 */
#include "syncjournal.h"
#include "syncjournal_p.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlDriver>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcJournal, "nimbrel.sync.journal")

namespace {

using syncjournal_detail::exec;

// Gives the one spelling under which a path is stored and looked up: "/A//" becomes "/A", while
// "/" and "///" both end as "/" because the loop stops at one character. A path without a leading
// slash, the empty one included, gives nullopt. Doubled slashes inside a path are left as they
// are.
std::optional<QString> normalPath(const QString &path)
{
    if (!path.startsWith(u'/'))
        return std::nullopt;
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}

// Expects a path from normalPath(). "/A/b.txt" has its last slash at 2 and gives "/A"; "/A" has it
// at 0 and gives "/". The root gives a null string, not "/", so that it is never listed among its
// own children.
QString parentOf(const QString &path)
{
    if (path == u"/"_s)
        return {};
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? u"/"_s : path.left(slash);
}

// Both readEntry() overloads read these columns by position, so a change of order or number here
// must be made in both. readAheadStatement() also cuts this text at " FROM" and counts on ten
// columns (0 to 9) coming before the one it adds.
const QString selectColumns = u"SELECT path, is_dir, cloud_size, md5, sha256, cloud_modified, "
                              "local_size, local_mtime_ns, local_inode, local_ctime_ns FROM entries"_s;

JournalEntry readEntry(const QSqlQuery &q)
{
    JournalEntry e;
    e.path = q.value(0).toString();
    e.isDir = q.value(1).toInt() != 0;
    e.cloudSize = q.value(2).toLongLong();
    e.md5 = q.value(3).toString();
    e.sha256 = q.value(4).toString();
    e.cloudModified = q.value(5).toString();
    e.localSize = q.value(6).toLongLong();
    e.localMtimeNs = q.value(7).toLongLong();
    // SQLite integers are signed 64-bit, so an inode of 2^63 or more is stored as a negative
    // number. This cast turns it back into the same unsigned value.
    e.localInode = static_cast<quint64>(q.value(8).toLongLong());
    e.localCtimeNs = q.value(9).toLongLong();
    return e;
}

// The same entry as readEntry() gives, from a row of a native statement over selectColumns.
QString columnText(sqlite3_stmt *row, int column)
{
    // The text is fetched before its size: this call converts the value to UTF-16 if need be, and
    // sqlite3_column_bytes16() then gives the size of that form. The size is in bytes, so 8 bytes
    // make 4 QChars. SQL NULL gives a null pointer, and so a null string.
    const void *text = sqlite3_column_text16(row, column);
    if (!text)
        return {};
    // The characters are copied, because SQLite's buffer lasts only until the next step or reset
    // of the statement.
    return QString(static_cast<const QChar *>(text), sqlite3_column_bytes16(row, column) / qsizetype(sizeof(QChar)));
}

JournalEntry readEntry(sqlite3_stmt *row)
{
    JournalEntry e;
    e.path = columnText(row, 0);
    e.isDir = sqlite3_column_int64(row, 1) != 0;
    e.cloudSize = sqlite3_column_int64(row, 2);
    e.md5 = columnText(row, 3);
    e.sha256 = columnText(row, 4);
    e.cloudModified = columnText(row, 5);
    e.localSize = sqlite3_column_int64(row, 6);
    e.localMtimeNs = sqlite3_column_int64(row, 7);
    e.localInode = static_cast<quint64>(sqlite3_column_int64(row, 8));
    e.localCtimeNs = sqlite3_column_int64(row, 9);
    return e;
}

} // namespace

// The query is shared by all callers of the same kind: asking for it again ends whatever read was
// still going on with it. A failed prepare is not kept, so the next call tries again.
QSqlQuery *SyncJournal::statement(Statement which) const
{
    std::unique_ptr<QSqlQuery> &kept = m_statements[size_t(which)];
    if (kept) {
        kept->finish(); // a select read before is reset, so it holds no read snapshot
        return kept.get();
    }
    if (!m_db.isOpen())
        return nullptr;
    QString sql;
    switch (which) {
    case Statement::Entry:
        sql = selectColumns + u" WHERE path = ?"_s;
        break;
    case Statement::Children:
        sql = selectColumns + u" WHERE parent = ?"_s;
        break;
    case Statement::Put:
        sql = u"INSERT OR REPLACE INTO entries (path, parent, is_dir, cloud_size, md5, sha256, "
              "cloud_modified, local_size, local_mtime_ns, local_inode, local_ctime_ns) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s;
        break;
    case Statement::RemoveAll:
        sql = u"DELETE FROM entries"_s;
        break;
    case Statement::RemoveBelow:
        // Everything below p starts with p + "/", and '0' is the character after '/': the
        // range holds exactly the descendants and uses the primary key's index.
        sql = u"DELETE FROM entries WHERE path = ? OR (path >= ? AND path < ?)"_s;
        break;
    case Statement::FileCount:
        sql = u"SELECT count(*) FROM entries WHERE is_dir = 0"_s;
        break;
    case Statement::EntryCount:
        sql = u"SELECT count(*) FROM entries"_s;
        break;
    case Statement::All:
        sql = selectColumns;
        break;
    case Statement::Below:
        sql = selectColumns + u" WHERE path = ? OR (path >= ? AND path < ?)"_s;
        break;
    case Statement::WithContent:
        sql = selectColumns + u" WHERE md5 = ? AND cloud_size = ? AND md5 <> '' AND is_dir = 0 LIMIT ?"_s;
        break;
    // Count only gives the size of m_statements and has no SQL of its own.
    case Statement::Count:
        return nullptr;
    }
    auto query = std::make_unique<QSqlQuery>(m_db);
    // Rows are read once from first to last, so the query need not cache those already passed.
    query->setForwardOnly(true);
    if (!query->prepare(sql)) {
        qCWarning(lcJournal) << "cannot prepare a journal statement:" << query->lastError().text();
        return nullptr;
    }
    kept = std::move(query);
    return kept.get();
}

SyncJournal::~SyncJournal()
{
    close();
}

// A failed query also gives 0, so 0 alone does not prove that no files are recorded.
int SyncJournal::fileCount() const
{
    QSqlQuery *q = statement(Statement::FileCount);
    const int count = exec(q) && q->next() ? q->value(0).toInt() : 0;
    if (q)
        q->finish();
    return count;
}

int SyncJournal::entryCount() const
{
    QSqlQuery *q = statement(Statement::EntryCount);
    const int count = exec(q) && q->next() ? q->value(0).toInt() : 0;
    if (q)
        q->finish();
    return count;
}

// nullopt stands for three cases alike: a path that is not absolute, a failed query and a path
// with no row.
std::optional<JournalEntry> SyncJournal::entry(const QString &path) const
{
    const auto p = normalPath(path);
    if (!p)
        return std::nullopt;
    QSqlQuery *q = statement(Statement::Entry);
    if (!exec(q, { *p }) || !q->next())
        return std::nullopt;
    JournalEntry e = readEntry(*q);
    // The path is matched by equality and one row is enough; finishing here ends the read instead
    // of leaving it open until the statement is next used.
    q->finish();
    return e;
}

QList<JournalEntry> SyncJournal::children(const QString &folderPath) const
{
    QList<JournalEntry> result;
    const auto p = normalPath(folderPath);
    if (!p)
        return result;
    QSqlQuery *q = statement(Statement::Children);
    if (!exec(q, { *p }))
        return result;
    while (q->next())
        result.append(readEntry(*q));
    q->finish();
    return result;
}

// The caller's pointer is filled on the first successful call and returned unchanged afterwards.
// After a failure it stays null, so a later call prepares again.
sqlite3_stmt *SyncJournal::handleStatement(sqlite3_stmt **kept, const QString &sql) const
{
    if (*kept || !m_db.isOpen())
        return *kept;
    const QVariant handle = m_db.driver()->handle();
    // The driver hands its handle over as a QVariant; the type name is checked before the cast,
    // since the cast itself would accept a handle of another kind.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    sqlite3 *const db = *static_cast<sqlite3 *const *>(handle.constData());
    if (!db || sqlite3_prepare16_v3(db, sql.utf16(), -1, SQLITE_PREPARE_PERSISTENT, kept, nullptr) != SQLITE_OK) {
        qCWarning(lcJournal) << "cannot prepare a journal statement:" << (db ? sqlite3_errmsg(db) : "no handle");
        sqlite3_finalize(*kept);
        *kept = nullptr;
    }
    return *kept;
}

sqlite3_stmt *SyncJournal::childrenAfterStatement() const
{
    // entries_parent holds (parent, path): each slice is a range of that index.
    return handleStatement(&m_childrenAfter, selectColumns + u" WHERE parent = ? AND path > ? ORDER BY path LIMIT ?"_s);
}

sqlite3_stmt *SyncJournal::withInodeStatement() const
{
    // The partial index holds only known inodes; the second term lets the query use it.
    return handleStatement(&m_withInode, selectColumns + u" WHERE local_inode = ? AND local_inode <> 0 LIMIT ?"_s);
}

// Places ?1 to ?16 take the folders and ?17 the row limit. The parent is added as column 10, after
// the ten that readEntry() uses, so that each row can be sorted to its folder.
sqlite3_stmt *SyncJournal::readAheadStatement() const
{
    // Returning here spares building the SQL text again on each call.
    if (m_readAhead)
        return m_readAhead;
    // The places left unbound are NULL, which no parent equals.
    QString places;
    for (int i = 1; i <= ReadAheadFolders; ++i)
        places += (i > 1 ? u", ?"_s : u"?"_s) + QString::number(i);
    return handleStatement(&m_readAhead, selectColumns.sliced(0, selectColumns.indexOf(u" FROM"_s))
                                             + u", parent FROM entries WHERE parent IN ("_s + places + u") LIMIT ?"_s
                                             + QString::number(ReadAheadFolders + 1));
}

void SyncJournal::readAhead(const QStringList &folderPaths)
{
    QStringList paths;
    for (const QString &path : folderPaths) {
        if (const auto p = normalPath(path))
            paths.append(*p);
    }
    // New folders go to the front: with "/B" still waiting, naming "/A/x" and "/A/y" gives "/A/x",
    // "/A/y", "/B". Cutting the list from its end therefore drops the folders needed last, and
    // those are simply read on their own.
    m_expected = paths + m_expected;
    // What a walk skipped is never asked for: the list is kept within bounds.
    if (m_expected.size() > 4 * ReadAheadRows)
        m_expected.resize(4 * ReadAheadRows);
}

// nullopt tells childrenAfter() to run its own query, whereas an empty list is a real answer: the
// folder was read and has no children. Expects a normalized path, since the keys are compared as
// text.
std::optional<QList<JournalEntry>> SyncJournal::takeReadAhead(const QString &folder, int limit) const
{
    if (const auto kept = m_ahead.constFind(folder); kept != m_ahead.cend()) {
        QList<JournalEntry> rows = *kept;
        m_aheadRows -= rows.size();
        m_ahead.erase(kept);
        // Only a count below limit is handed out, as it shows the folder is complete. With limit
        // 100, 99 rows are returned, but 100 are dropped and read again by the slice query.
        if (rows.size() < limit)
            return rows;
        return std::nullopt; // a slice is asked for: read as slices
    }
    const qsizetype at = m_expected.indexOf(folder);
    if (at < 0)
        return std::nullopt;
    m_expected.remove(0, at); // passed over: never asked for
    sqlite3_stmt *const q = readAheadStatement();
    if (!q || limit <= 1)
        return std::nullopt;
    // Checked before a batch is added. At most 4096 rows stay from earlier and at most 4096 come
    // in, so memory never holds more than 8192. Clearing loses nothing but time, as a folder not
    // found here is read from the database.
    if (m_aheadRows > ReadAheadRows) { // read ahead for folders that were passed over
        m_ahead.clear();
        m_aheadRows = 0;
    }
    // The folder asked for is now at the front of the list, so it is always part of the batch.
    const QStringList batch = m_expected.mid(0, ReadAheadFolders);
    m_expected.remove(0, batch.size());
    const auto bytes = [](const QString &text) { return int(text.size() * qsizetype(sizeof(QChar))); };
    int rc = SQLITE_OK;
    // SQLITE_STATIC makes SQLite use the strings in place, so batch must stay alive and unchanged
    // until the bindings are cleared below.
    for (qsizetype i = 0; rc == SQLITE_OK && i < batch.size(); ++i)
        rc = sqlite3_bind_text16(q, int(i) + 1, batch.at(i).utf16(), bytes(batch.at(i)), SQLITE_STATIC);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int(q, ReadAheadFolders + 1, ReadAheadRows + 1);
    QHash<QString, QList<JournalEntry>> read;
    qsizetype count = 0;
    QString parent;
    QList<JournalEntry> *rows = nullptr;
    // A failed bind skips the loop altogether. SQLITE_DONE is the one result that means all rows
    // were read, so the check below covers bind and step errors alike.
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(q);
        if (rc == SQLITE_ROW) {
            // A folder's rows come one after another: its text is made once.
            const auto *text = static_cast<const QChar *>(sqlite3_column_text16(q, 10));
            const QStringView rowParent(text, text ? sqlite3_column_bytes16(q, 10) / qsizetype(sizeof(QChar)) : 0);
            if (!rows || rowParent != parent) {
                parent = rowParent.toString();
                // The pointer holds until the next insertion into the hash, and an insertion
                // happens only here, where it is set anew.
                rows = &read[parent];
            }
            rows->append(readEntry(q));
            ++count;
        }
    }
    const bool failed = rc != SQLITE_DONE;
    if (failed)
        qCWarning(lcJournal) << "journal statement failed:" << sqlite3_errmsg(sqlite3_db_handle(q));
    sqlite3_reset(q);
    // A later batch may be smaller than this one. Without clearing, the places it leaves unbound
    // would still point to this batch's strings instead of being NULL.
    sqlite3_clear_bindings(q);
    if (failed || count > ReadAheadRows)
        return std::nullopt; // too many together: each is read on its own
    // Folders without rows get an empty list too, so they are answered from memory without a
    // query.
    for (const QString &path : batch) {
        QList<JournalEntry> rows = read.take(path); // each folder's in path order, as the index holds them
        m_aheadRows += rows.size();
        m_ahead.insert(path, std::move(rows));
    }
    // The folder is in m_ahead now, so this second call ends in the first branch and goes no
    // deeper.
    return takeReadAhead(folder, limit);
}

QList<JournalEntry> SyncJournal::childrenAfter(const QString &folderPath, const QString &afterPath,
                                               int limit) const
{
    QList<JournalEntry> result;
    const auto p = normalPath(folderPath);
    if (!p || limit <= 0)
        return result;
    // Only a first slice can come from memory. A call with afterPath set continues a folder
    // already begun and always queries.
    if (afterPath.isEmpty() && (!m_ahead.isEmpty() || !m_expected.isEmpty())) {
        if (std::optional<QList<JournalEntry>> ahead = takeReadAhead(*p, limit))
            return std::move(*ahead);
    }
    sqlite3_stmt *const q = childrenAfterStatement();
    if (!q)
        return result;
    // Compared with NULL, "path > ?" is true for no row and the slice would come back empty;
    // compared with an empty text it is true for every path.
    const QString after = afterPath.isNull() ? u""_s : afterPath; // a null text would bind as NULL
    // Bound without a copy: both texts outlive the statement's use (reset below).
    const auto bytes = [](const QString &text) { return int(text.size() * qsizetype(sizeof(QChar))); };
    int rc = sqlite3_bind_text16(q, 1, p->utf16(), bytes(*p), SQLITE_STATIC);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_text16(q, 2, after.utf16(), bytes(after), SQLITE_STATIC);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int(q, 3, limit);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(q);
        if (rc == SQLITE_ROW)
            result.append(readEntry(q)); // grown as rows come: most folders hold far fewer than limit
    }
    if (rc != SQLITE_DONE)
        qCWarning(lcJournal) << "journal statement failed:" << sqlite3_errmsg(sqlite3_db_handle(q));
    // Reset, so that no read snapshot is held between slices, and the texts let go of.
    sqlite3_reset(q);
    sqlite3_clear_bindings(q);
    return result;
}

// The count only sizes the hash in advance; a wrong or zero count does not change the result.
QHash<QString, JournalEntry> SyncJournal::allEntries() const
{
    QHash<QString, JournalEntry> result;
    result.reserve(entryCount());
    QSqlQuery *q = statement(Statement::All);
    if (!exec(q))
        return result;
    while (q->next()) {
        JournalEntry e = readEntry(*q);
        // Copied before the entry is moved into the hash, since the move takes its path away.
        const QString key = e.path;
        result.emplace(key, std::move(e));
    }
    q->finish();
    return result;
}

// The inode is bound with the same signed cast that putRows() stores it with, so values of 2^63
// and above match as well.
QList<JournalEntry> SyncJournal::withInode(quint64 inode, int limit) const
{
    QList<JournalEntry> result;
    if (inode == 0 || limit <= 0)
        return result;
    sqlite3_stmt *const q = withInodeStatement();
    if (!q)
        return result;
    int rc = sqlite3_bind_int64(q, 1, sqlite3_int64(inode));
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int(q, 2, limit);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(q);
        if (rc == SQLITE_ROW)
            result.append(readEntry(q));
    }
    if (rc != SQLITE_DONE)
        qCWarning(lcJournal) << "journal statement failed:" << sqlite3_errmsg(sqlite3_db_handle(q));
    sqlite3_reset(q); // no read snapshot held between look-ups
    return result;
}

QList<JournalEntry> SyncJournal::withContent(qint64 cloudSize, const QString &md5, int limit) const
{
    QList<JournalEntry> result;
    QSqlQuery *q = statement(Statement::WithContent);
    // The values are listed in the order of the placeholders: md5, size, limit.
    if (md5.isEmpty() || limit <= 0 || !exec(q, { md5, cloudSize, limit }))
        return result;
    while (q->next())
        result.append(readEntry(*q));
    q->finish();
    return result;
}

bool SyncJournal::put(const JournalEntry &entry)
{
    return putMany({ entry });
}

// Only the rows are dropped. The folder names in m_expected stay, so the next first slice of one
// of them can start a fresh batch that sees the write.
void SyncJournal::dropReadAhead()
{
    m_ahead.clear();
    m_aheadRows = 0;
}

bool SyncJournal::putMany(const QList<JournalEntry> &entries)
{
    dropReadAhead();
    // All paths are checked before anything is written, because putRows() takes the result of
    // normalPath() without testing it.
    for (const JournalEntry &entry : entries) {
        if (!normalPath(entry.path)) {
            qCWarning(lcJournal) << "refusing a journal entry whose path is not absolute";
            return false;
        }
    }
    // A single insert is a transaction of its own in SQLite, so an explicit one is opened only for
    // several entries.
    const bool several = entries.size() > 1;
    if (several && !m_db.transaction()) {
        qCWarning(lcJournal) << "cannot begin a journal transaction:" << m_db.lastError().text();
        return false;
    }
    bool ok = putRows(entries);
    if (several) {
        if (ok && !m_db.commit()) {
            qCWarning(lcJournal) << "cannot commit a journal transaction:" << m_db.lastError().text();
            ok = false;
        }
        // Needed after a failed commit too, which can leave the transaction open on the
        // connection.
        if (!ok)
            m_db.rollback();
    }
    return ok;
}

// Stops at the first failure and leaves undoing the earlier rows to the caller's transaction. When
// two entries have the same normalized path, the later one replaces the earlier.
bool SyncJournal::putRows(const QList<JournalEntry> &entries)
{
    QSqlQuery *q = statement(Statement::Put);
    if (!q)
        return false;
    bool ok = true;
    for (qsizetype i = 0; ok && i < entries.size(); ++i) {
        const JournalEntry &e = entries.at(i);
        const QString path = *normalPath(e.path);
        const auto text = [](const QString &s) { return s.isNull() ? u""_s : s; };
        // Positions 0 to 10 follow the column list of the Put statement, which has parent in
        // second place, unlike selectColumns.
        q->bindValue(0, path);
        q->bindValue(1, parentOf(path));
        q->bindValue(2, e.isDir ? 1 : 0);
        q->bindValue(3, e.cloudSize);
        q->bindValue(4, text(e.md5));
        q->bindValue(5, text(e.sha256));
        q->bindValue(6, text(e.cloudModified));
        q->bindValue(7, e.localSize);
        q->bindValue(8, e.localMtimeNs);
        q->bindValue(9, static_cast<qint64>(e.localInode));
        q->bindValue(10, e.localCtimeNs);
        ok = q->exec();
    }
    if (!ok)
        qCWarning(lcJournal) << "cannot write a journal entry:" << q->lastError().text();
    q->finish();
    return ok;
}

bool SyncJournal::move(const QString &from, const QString &to)
{
    const auto f = normalPath(from);
    const auto t = normalPath(to);
    // The slash in the last test matters: "/A" to "/A/b" is refused as a move into itself, but
    // "/A" to "/AB" goes on. The root can be neither source nor target.
    if (!f || !t || *f == u"/"_s || *t == u"/"_s || *f == *t || t->startsWith(*f + u'/'))
        return false;
    dropReadAhead();
    QSqlQuery *below = statement(Statement::Below);
    if (!exec(below, { *f, QString(*f + u'/'), QString(*f + u'0') }))
        return false;
    QList<JournalEntry> moved;
    while (below->next()) {
        JournalEntry e = readEntry(*below);
        // Only the leading part changes: moving "/A" to "/C" turns "/A/b.txt" into "/C" +
        // "/b.txt", and "/A" itself into "/C" plus nothing.
        e.path = *t + e.path.mid(f->size());
        moved.append(std::move(e));
    }
    below->finish();
    if (!m_db.transaction()) {
        qCWarning(lcJournal) << "cannot begin a journal transaction:" << m_db.lastError().text();
        return false;
    }
    // The moved rows are already in memory, so both ranges can be emptied before they are written.
    // That holds even when one range contains the other, as in "/A/b" to "/A". With nothing
    // recorded at from, the rows at and below to are still removed.
    bool ok = exec(statement(Statement::RemoveBelow), { *t, QString(*t + u'/'), QString(*t + u'0') })
        && exec(statement(Statement::RemoveBelow), { *f, QString(*f + u'/'), QString(*f + u'0') })
        && putRows(moved);
    if (ok && !m_db.commit()) {
        qCWarning(lcJournal) << "cannot commit a journal transaction:" << m_db.lastError().text();
        ok = false;
    }
    if (!ok)
        m_db.rollback();
    return ok;
}

bool SyncJournal::remove(const QString &path)
{
    const auto p = normalPath(path);
    if (!p)
        return false;
    dropReadAhead();
    // The range used below does not fit the root: it would run from "//" to "/0" and miss "/A",
    // since 'A' sorts after '0'.
    if (*p == u"/"_s)
        return exec(statement(Statement::RemoveAll));
    // For "/A" this deletes the row "/A" and the paths from "/A/" up to but not including "/A0".
    // Being one statement, it takes effect as a whole or not at all.
    return exec(statement(Statement::RemoveBelow), { *p, QString(*p + u'/'), QString(*p + u'0') });
}
