/*
 * Answers the read side of a disk kept as a plain folder tree: it turns cloud paths into local
 * ones, builds the JSON rows and listings, and counts the space used. A path goes through
 * resolve() first, and the Loc it returns feeds resource() and the small queries. Rows come from
 * describe(), which stats afresh on each call, while child lists, MD5 sums and the space figures
 * are cached. m_lock guards the listings, publications, origin and space figures, and m_md5Lock
 * guards the sums alone. Neither mutex is recursive, so a method named ...Locked expects m_lock to
 * be held already, and the others here must be called without it.
 */
#include "diskstore.h"

#include "wireutil.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMimeDatabase>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

using namespace Qt::StringLiterals;
using DevWire::HttpError;

namespace {

// Racy-listing guard: a cached child list is trusted only when the folder's last change lies
// this far before the scan, so a change within the file system's timestamp granularity after
// the scan is never missed.
constexpr qint64 RacyMarginNs = 100'000'000;

qint64 toNs(const timespec &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Wall-clock time, because children() compares it with file modification times; a monotonic clock
// has a different zero and could not be subtracted from them.
qint64 nowNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return toNs(t);
}

// Does not follow a link in the last component, so a symbolic link is seen as a link and never as
// its target.
bool lstatPath(const QString &abs, struct stat &st)
{
    return ::lstat(QFile::encodeName(abs).constData(), &st) == 0;
}

// Formats in UTC and drops the fraction of a second: 1'500'000'000 ns becomes
// 1970-01-01T00:00:01+00:00.
QString isoTime(qint64 ns)
{
    const time_t secs = time_t(ns / 1'000'000'000);
    struct tm t{};
    ::gmtime_r(&secs, &t);
    char text[40];
    const int n = std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d+00:00", t.tm_year + 1900,
                                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return QString::fromLatin1(text, n);
}

// What a row of a listing needs of an entry, by one statx call where the system has it.
struct EntryStat {
    bool dir = false;
    bool file = false;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 birthNs = 0; // the modification time where the file system keeps no birth time
};

// Fills out and returns true, or returns false when the entry cannot be read. Links are not
// followed, so a link leaves both dir and file false.
bool statEntry(const QString &abs, EntryStat &out)
{
    const QByteArray path = QFile::encodeName(abs);
#ifdef STATX_BTIME
    struct statx sx{};
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) == 0) {
        out.dir = S_ISDIR(sx.stx_mode);
        out.file = S_ISREG(sx.stx_mode);
        out.size = qint64(sx.stx_size);
        out.mtimeNs = qint64(sx.stx_mtime.tv_sec) * 1'000'000'000 + sx.stx_mtime.tv_nsec;
        // The kernel sets the mask bit only when the file system really supplied a birth time;
        // without the check the field could not be told from a real date.
        out.birthNs = (sx.stx_mask & STATX_BTIME)
            ? qint64(sx.stx_btime.tv_sec) * 1'000'000'000 + sx.stx_btime.tv_nsec
            : out.mtimeNs;
        return true;
    }
    // Only a kernel without statx is worth a second try through lstat; another error, such as a
    // missing file, is the final answer.
    if (errno != ENOSYS)
        return false;
#endif
    struct stat st{};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    out.dir = S_ISDIR(st.st_mode);
    out.file = S_ISREG(st.st_mode);
    out.size = qint64(st.st_size);
    out.mtimeNs = toNs(st.st_mtim);
    out.birthNs = out.mtimeNs;
    return true;
}

// By extension only, remembered per suffix (the lookup costs more than the rest of a row).
QString mimeFor(const QString &name)
{
    static const QMimeDatabase db;
    static std::mutex lock;
    static QHash<QString, QString> bySuffix;
    // The search starts at index 1, so a leading dot does not begin a suffix: ".profile" has none,
    // "Photo.JPG" gives ".jpg" and "a.tar.gz" gives ".tar.gz", which keeps compound extensions
    // whole.
    const qsizetype dot = name.indexOf(u'.', 1);
    const QString suffix = dot < 0 ? QString() : name.mid(dot).toLower();
    {
        std::lock_guard guard(lock);
        const auto it = bySuffix.constFind(suffix);
        if (it != bySuffix.cend())
            return *it;
    }
    // Runs without the lock, so a slow lookup does not hold up other rows. Two threads may look up
    // the same suffix at once, which only stores the same answer twice.
    const QString type = db.mimeTypeForFile(u"x"_s + suffix, QMimeDatabase::MatchExtension).name();
    std::lock_guard guard(lock);
    // Names with many dots can yield endless distinct suffixes, so the table stops growing at
    // 10000; later types are still returned, just not remembered.
    if (bySuffix.size() < 10000)
        bySuffix.insert(suffix, type);
    return type;
}

QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// Builds the exception without throwing it, so callers write the throw themselves and the compiler
// sees that the path ends there.
HttpError invalidPath()
{
    return DevWire::badRequest(u"Некорректный путь."_s);
}

} // namespace

DiskStore::DiskStore(const QString &root)
{
    if (root.isEmpty())
        throw std::runtime_error("no root folder given");
    if (!QDir().mkpath(root))
        throw std::runtime_error("cannot create the root folder");
    // Resolves links in the root's own path once. resolve() checks only the components below the
    // root, and children() recognises the root by comparing strings, so both need this one
    // canonical form.
    m_root = QFileInfo(root).canonicalFilePath();
    if (m_root.isEmpty())
        throw std::runtime_error("cannot resolve the root folder");
    m_reserved = m_root + u'/' + QLatin1StringView(Reserved);
    if (!QDir().mkpath(trashDir()) || !QDir().mkpath(m_reserved + u"/incoming"_s))
        throw std::runtime_error("cannot create the server's own folder under the root");
    // Unfinished uploads of an earlier run are worthless.
    QDir incoming(m_reserved + u"/incoming"_s);
    for (const QString &name : incoming.entryList(QDir::Files | QDir::Hidden | QDir::System))
        incoming.remove(name);
    loadState();
}

DiskStore::~DiskStore() = default;

// Takes the lock because describe() reads the origin under it while building public addresses.
void DiskStore::setOrigin(const QString &origin)
{
    std::lock_guard guard(m_lock);
    m_origin = origin;
}

QString DiskStore::trashDir() const
{
    return m_reserved + u"/trash"_s;
}

// Empty components vanish, so "disk:/a//b/" gives rel "a/b", and "disk:/" gives an empty rel with
// abs equal to the root.
DiskStore::Loc DiskStore::resolve(const QString &cloudPath) const
{
    QString p = cloudPath;
    if (p.startsWith(u"disk:"_s))
        p = p.mid(5);
    else if (p.startsWith(u"trash:"_s))
        throw invalidPath();
    // A zero character would end the path early once it is handed to the system calls as a C
    // string, so the checked path and the opened one would differ.
    if (p.contains(QChar(0)))
        throw invalidPath();
    const QStringList parts = p.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == u"."_s || part == u".."_s)
            throw invalidPath();
    }
    // Only the first component is compared: the server's own folder sits directly under the root,
    // and the same name deeper down is an ordinary folder.
    if (!parts.isEmpty() && parts.first() == QLatin1StringView(Reserved))
        throw DevWire::notFound();
    Loc loc;
    loc.rel = parts.join(u'/');
    loc.abs = loc.rel.isEmpty() ? m_root : m_root + u'/' + loc.rel;
    // Nothing on the way may be a symbolic link: such a path does not exist for the server.
    QString current = m_root;
    for (const QString &part : parts) {
        current += u'/' + part;
        struct stat st{};
        // Nothing can lie below a missing component, so the walk ends here without an error; this
        // lets callers resolve a target that is yet to be created.
        if (!lstatPath(current, st))
            break;
        if (S_ISLNK(st.st_mode))
            throw DevWire::notFound();
    }
    return loc;
}

QString DiskStore::diskPath(const QString &rel)
{
    return u"disk:/"_s + rel;
}

// Sockets, pipes, devices and links count as absent, in line with what listings show.
bool DiskStore::exists(const Loc &loc) const
{
    struct stat st{};
    return lstatPath(loc.abs, st) && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
}

bool DiskStore::isDir(const Loc &loc) const
{
    struct stat st{};
    return lstatPath(loc.abs, st) && S_ISDIR(st.st_mode);
}

bool DiskStore::isFile(const Loc &loc) const
{
    struct stat st{};
    return lstatPath(loc.abs, st) && S_ISREG(st.st_mode);
}

qint64 DiskStore::sizeOf(const Loc &loc) const
{
    struct stat st{};
    return lstatPath(loc.abs, st) && S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

// Setting the figures to -1 makes the next countLocked() walk the tree again. The MD5 table stays,
// since its entries are checked against size and modification time on use.
void DiskStore::invalidate()
{
    std::lock_guard guard(m_lock);
    changedLocked();
    m_usedBytes = -1;
    m_trashBytes = -1;
}

void DiskStore::changedLocked()
{
    m_folders.clear();
}

// Returns the folder's subfolders and regular files in byte order of their names, or an empty list
// when absDir is not a folder. The list is shared and immutable, so a caller may go on reading it
// after another thread has cleared the cache.
DiskStore::ChildList DiskStore::children(const QString &absDir)
{
    struct stat st{};
    if (!lstatPath(absDir, st) || !S_ISDIR(st.st_mode))
        return std::make_shared<const std::vector<Child>>();
    // Both times are taken before the scan. A change made during it then gives the folder a newer
    // modification time than the one stored, and the next call scans again.
    const qint64 mtime = toNs(st.st_mtim);
    const qint64 scanned = nowNs();
    {
        std::lock_guard guard(m_lock);
        const auto it = m_folders.constFind(absDir);
        // With a folder changed at 5.00 s, a scan at 5.05 s is not reused, as 50 ms is within the
        // margin, while one at 5.20 s is reused until the modification time differs.
        if (it != m_folders.cend() && it->mtimeNs == mtime && it->scannedNs - mtime > RacyMarginNs)
            return it->children;
    }

    auto list = std::make_shared<std::vector<Child>>();
    const QByteArray encoded = QFile::encodeName(absDir);
    const bool atRoot = absDir == m_root;
    if (DIR *dir = ::opendir(encoded.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == ".." || (atRoot && name == Reserved))
                continue;
            unsigned char type = entry->d_type;
            // Some file systems do not report the type in the directory entry, so it has to be
            // asked for separately.
            if (type == DT_UNKNOWN) {
                struct stat cst{};
                if (::lstat(QByteArray(encoded + '/' + name).constData(), &cst) != 0)
                    continue;
                // DT_LNK stands here for everything that is neither folder nor regular file; the
                // next test drops it.
                type = S_ISDIR(cst.st_mode) ? DT_DIR : S_ISREG(cst.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR || type == DT_REG)
                list->push_back({name, type == DT_DIR});
        }
        ::closedir(dir);
    }
    std::sort(list->begin(), list->end(),
              [](const Child &a, const Child &b) { return a.name < b.name; });

    std::lock_guard guard(m_lock);
    m_folders.insert(absDir, {mtime, scanned, list});
    return list;
}

// Returns the sum in hex, or an empty string when the file cannot be read. A cached sum counts
// only while both size and modification time match; failures are not cached, so the next call
// tries again.
QString DiskStore::md5For(const QString &abs, qint64 size, qint64 mtimeNs)
{
    {
        std::lock_guard guard(m_md5Lock);
        const auto it = m_md5.constFind(abs);
        if (it != m_md5.cend() && it->size == size && it->mtimeNs == mtimeNs)
            return it->md5;
    }
    // Hashing runs with no lock held, so a large file does not block other requests. Two threads
    // may hash the same file at once, and the later insert simply replaces the earlier.
    QFile file(abs);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return {};
    const QString md5 = QString::fromLatin1(hash.result().toHex());
    std::lock_guard guard(m_md5Lock);
    m_md5.insert(abs, {size, mtimeNs, md5});
    return md5;
}

// Builds one row, throwing 404 for anything but a folder or regular file. The first request for a
// large file is slow, because its MD5 is computed here.
QJsonObject DiskStore::describe(const QString &abs, const QString &wirePath, const QString &name,
                                bool withPublication, const QString &publicationRel)
{
    EntryStat st;
    if (!statEntry(abs, st) || !(st.dir || st.file))
        throw DevWire::notFound();
    const bool dir = st.dir;
    QJsonObject o{{u"name"_s, name},
                  {u"path"_s, wirePath},
                  {u"type"_s, dir ? u"dir"_s : u"file"_s},
                  {u"created"_s, isoTime(st.birthNs)},
                  {u"modified"_s, isoTime(st.mtimeNs)}};
    if (!dir) {
        o.insert(u"size"_s, st.size);
        o.insert(u"md5"_s, md5For(abs, st.size, st.mtimeNs));
        o.insert(u"mime_type"_s, mimeFor(name));
    }
    if (withPublication) {
        // Locked only now, after the hashing, and just long enough to read the publication and the
        // origin together.
        std::lock_guard guard(m_lock);
        const auto it = m_publications.constFind(publicationRel);
        if (it != m_publications.cend()) {
            o.insert(u"public_key"_s, it->key);
            o.insert(u"public_url"_s, QString(m_origin + u"/d/"_s + it->key));
        }
    }
    return o;
}

// Describes the folder and embeds one page of its children. Only the rows on the page go through
// describe(), so files outside it are not hashed.
QJsonObject DiskStore::folderWithPage(const QString &abs, const QString &wirePath,
                                      const QString &name, const QString &childPrefix,
                                      qint64 limit, qint64 offset, const QString &sort, bool disk,
                                      const QString &rel)
{
    QJsonObject folder = describe(abs, wirePath, name, disk, rel);
    // A file has no children: its row goes back without "_embedded", and limit, offset and sort
    // are not looked at.
    if (folder.value(u"type"_s).toString() != u"dir"_s)
        return folder;

    // This reference keeps the list alive for the whole method; order holds raw pointers into it.
    const ChildList kids = children(abs);
    std::vector<const Child *> order;
    order.reserve(kids->size());
    for (const Child &c : *kids)
        order.push_back(&c);

    const bool descending = sort.startsWith(u'-');
    const QString key = descending ? sort.mid(1) : sort;
    if (key == u"modified"_s || key == u"created"_s || key == u"size"_s) {
        // Stat every child: only done for these orders (the root, in practice).
        std::vector<std::pair<qint64, const Child *>> keyed;
        keyed.reserve(order.size());
        for (const Child *c : order) {
            struct stat st{};
            qint64 value = 0;
            if (::lstat(QByteArray(QFile::encodeName(abs) + '/' + c->name).constData(), &st) == 0)
                value = key == u"size"_s ? qint64(st.st_size) : toNs(st.st_mtim);
            keyed.emplace_back(value, c);
        }
        // "modified" lists the newest first, "-modified" the oldest first; "size" the largest.
        std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto &a, const auto &b) {
            return descending ? a.first < b.first : a.first > b.first;
        });
        for (size_t i = 0; i < keyed.size(); ++i)
            order[i] = keyed[i].second;
    } else if (key == u"name"_s || key.isEmpty()) {
        // The list already arrives sorted by name, so reversing it is enough.
        if (descending)
            std::reverse(order.begin(), order.end());
    } else {
        throw DevWire::badRequest(u"Некорректный порядок сортировки."_s);
    }

    const qint64 total = qint64(order.size());
    QJsonArray items;
    // With 50 children, offset 40 and limit 20, rows 40 to 49 are returned and total still says
    // 50. A row that vanished is skipped without pulling in the next one, so a page may be shorter
    // than limit.
    for (qint64 i = offset; i < total && i < offset + limit; ++i) {
        const QString childName = QFile::decodeName(order[size_t(i)]->name);
        const QString childRel = rel.isEmpty() ? childName : rel + u'/' + childName;
        try {
            items.append(describe(abs + u'/' + childName, childPrefix + childName, childName,
                                  disk, childRel));
        } catch (const HttpError &) {
            // Vanished since the listing was taken.
        }
    }
    QJsonObject embedded{{u"items"_s, items},
                         {u"limit"_s, limit},
                         {u"offset"_s, offset},
                         {u"path"_s, wirePath},
                         {u"total"_s, total}};
    if (!sort.isEmpty())
        embedded.insert(u"sort"_s, sort);
    folder.insert(u"_embedded"_s, embedded);
    return folder;
}

QJsonObject DiskStore::resource(const Loc &loc, qint64 limit, qint64 offset, const QString &sort)
{
    const QString wire = diskPath(loc.rel);
    const QString name = loc.rel.isEmpty() ? u"disk"_s : lastComponent(loc.rel);
    const QString prefix = loc.rel.isEmpty() ? u"disk:/"_s : wire + u'/';
    return folderWithPage(loc.abs, wire, name, prefix, limit, offset, sort, true, loc.rel);
}

// Walks the whole tree on each call and returns the files with the newest modification times;
// nothing of it is cached except the MD5 sums.
QJsonObject DiskStore::lastUploaded(int limit)
{
    namespace fs = std::filesystem;
    std::vector<std::pair<qint64, QString>> files; // (mtime, rel)
    std::error_code ec;
    const fs::path rootPath(QFile::encodeName(m_root).toStdString());
    for (auto it = fs::recursive_directory_iterator(rootPath, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const fs::file_status status = it->symlink_status(ec);
        if (it.depth() == 0 && it->path().filename() == Reserved) {
            // Continuing alone would skip the folder's own entry but still descend into it,
            // listing trashed files and unfinished uploads.
            it.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(status))
            continue;
        struct stat st{};
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        const std::string &full = it->path().native();
        // Cuts off the root and the slash after it: with root "/srv/d", "/srv/d/a/b.txt" becomes
        // "a/b.txt".
        const QString rel = QFile::decodeName(QByteArray::fromStdString(full.substr(rootPath.native().size() + 1)));
        files.emplace_back(toNs(st.st_mtim), rel);
    }
    // A negative limit counts as 0, and the bound by files.size() keeps the middle iterator of the
    // partial sort in range.
    const size_t count = std::min(files.size(), size_t(std::max(limit, 0)));
    std::partial_sort(files.begin(), files.begin() + qsizetype(count), files.end(),
                      [](const auto &a, const auto &b) {
                          // Equal times fall back to the path, so the order does not depend on how
                          // the directories were walked.
                          return a.first != b.first ? a.first > b.first : a.second < b.second;
                      });
    QJsonArray items;
    for (size_t i = 0; i < count; ++i) {
        const QString &rel = files[i].second;
        try {
            items.append(describe(m_root + u'/' + rel, diskPath(rel), lastComponent(rel), true, rel));
        } catch (const HttpError &) {
        }
    }
    return QJsonObject{{u"items"_s, items}, {u"limit"_s, limit}};
}

namespace {
// Adds up file lengths, not the disk blocks used. Links are neither counted nor followed, and a
// file whose size cannot be read adds nothing. An empty skipTopLevel skips nothing.
qint64 treeSize(const QString &dir, const QString &skipTopLevel)
{
    namespace fs = std::filesystem;
    qint64 total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(fs::path(QFile::encodeName(dir).toStdString()),
                                                    fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (it.depth() == 0 && !skipTopLevel.isEmpty()
            && it->path().filename() == QFile::encodeName(skipTopLevel).toStdString()) {
            it.disable_recursion_pending();
            continue;
        }
        const fs::file_status status = it->symlink_status(ec);
        if (fs::is_regular_file(status)) {
            const auto size = it->file_size(ec);
            if (!ec)
                total += qint64(size);
        }
    }
    return total;
}
} // namespace

// Reads the file system without touching the running figures or a lock; a missing path or a link
// gives 0.
qint64 DiskStore::bytesUnder(const QString &abs)
{
    struct stat st{};
    if (!lstatPath(abs, st))
        return 0;
    if (S_ISREG(st.st_mode))
        return qint64(st.st_size);
    return S_ISDIR(st.st_mode) ? treeSize(abs, {}) : 0;
}

// The first call walks the tree with m_lock held, so other users of the lock wait for it; later
// calls return at once.
void DiskStore::countLocked()
{
    if (m_usedBytes >= 0)
        return;
    m_trashBytes = treeSize(trashDir(), {});
    // The trash lies inside the reserved folder that this walk skips, so it is added separately:
    // 300 bytes on the disk and 100 in the trash give 400 used. Unfinished uploads are left out.
    m_usedBytes = treeSize(m_root, QLatin1StringView(Reserved)) + m_trashBytes;
}

// Used space includes the trash, so moving a 100-byte file into the trash is (0, +100), and
// deleting it from there is (-100, -100).
void DiskStore::adjustLocked(qint64 usedDelta, qint64 trashDelta)
{
    // With nothing counted yet there is nothing to correct: the later walk will see the tree as it
    // then is.
    if (m_usedBytes < 0)
        return;
    // Clamped at zero because a negative value would read as "not counted yet".
    m_usedBytes = std::max<qint64>(0, m_usedBytes + usedDelta);
    m_trashBytes = std::max<qint64>(0, m_trashBytes + trashDelta);
}

qint64 DiskStore::usedSpace()
{
    std::lock_guard guard(m_lock);
    countLocked();
    return m_usedBytes;
}

qint64 DiskStore::trashSize()
{
    std::lock_guard guard(m_lock);
    countLocked();
    return m_trashBytes;
}

QJsonObject DiskStore::diskInfo(qint64 totalSpace)
{
    qint64 used;
    qint64 trash;
    {
        // Both figures are copied under one lock, so the reply cannot pair a used space from
        // before a change with a trash size from after it.
        std::lock_guard guard(m_lock);
        countLocked();
        used = m_usedBytes;
        trash = m_trashBytes;
    }
    return QJsonObject{
        {u"total_space"_s, totalSpace},
        {u"used_space"_s, used},
        {u"trash_size"_s, trash},
        {u"max_file_size"_s, qint64(50) * 1024 * 1024 * 1024},
        {u"is_paid"_s, false},
        {u"unlimited_autoupload_enabled"_s, false},
        {u"system_folders"_s, QJsonObject{{u"downloads"_s, u"disk:/Загрузки"_s},
                                          {u"applications"_s, u"disk:/Приложения"_s}}},
        {u"user"_s, QJsonObject{{u"login"_s, u"nimbrel-dev"_s},
                                {u"display_name"_s, u"Nimbrel Dev"_s}}},
    };
}
