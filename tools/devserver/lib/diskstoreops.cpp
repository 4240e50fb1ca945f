// Changes to the disk: folders, copy and move, the trash, publication records and uploads.
#include "diskstore.h"

#include "wireutil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

using namespace Qt::StringLiterals;
using DevWire::HttpError;

namespace fs = std::filesystem;

namespace {

fs::path fsPath(const QString &abs)
{
    // encodeName gives the bytes in the local file name encoding, the same ones the lstat, mkdir
    // and rename calls here use, so both ways of reaching the disk name the same file.
    return fs::path(QFile::encodeName(abs).toStdString());
}

QString parentOf(const QString &abs)
{
    // Cuts before the last slash: "/srv/disk/a/b.txt" gives "/srv/disk/a". Purely textual, so the
    // result still has to be checked with isDirPath before anything is created in it.
    return abs.left(abs.lastIndexOf(u'/'));
}

bool isDirPath(const QString &abs)
{
    struct stat st{};
    // lstat looks at the entry itself, so a symbolic link to a folder does not count as a folder.
    // A missing path simply gives false.
    return ::lstat(QFile::encodeName(abs).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isWithin(const QString &rel, const QString &ancestorRel)
{
    // The slash is part of the comparison, so "docs/a" is within "docs" but "docs2" is not. A path
    // is within itself, and an empty ancestor is the root, which holds everything.
    return ancestorRel.isEmpty() || rel == ancestorRel || rel.startsWith(ancestorRel + u'/');
}

void removeTree(const QString &abs)
{
    // With an error code passed in, remove_all reports failure without its own exception, and
    // callers see only HttpError. A path that is already gone is not an error.
    std::error_code ec;
    fs::remove_all(fsPath(abs), ec); // never follows symbolic links
    if (ec)
        throw HttpError(500, u"Не удалось удалить ресурс."_s, u"InternalError"_s);
}

void renamePath(const QString &from, const QString &to)
{
    // rename works only within one file system, and it silently replaces an existing file at the
    // target. Callers therefore check for or clear the target first.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw HttpError(500, u"Не удалось переместить ресурс."_s, u"InternalError"_s);
}

QString randomKey()
{
    quint32 words[4];
    // Four 32-bit words from the system generator are 16 bytes, which become 22 characters once
    // the two padding signs are dropped. The URL alphabet has no slash or plus, so a key fits into
    // an address or a file name as it is.
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof(words))
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString nowIso()
{
    // The time is already UTC, so the offset is a constant that can be appended as text, as in
    // 2024-05-01T10:20:30+00:00.
    return QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd'T'HH:mm:ss"_s) + u"+00:00"_s;
}

HttpError parentMissing()
{
    return DevWire::conflict(u"Указанного пути не существует."_s);
}

HttpError alreadyExists()
{
    return DevWire::conflict(u"Ресурс уже существует."_s);
}

HttpError invalidTransfer()
{
    return DevWire::badRequest(u"Нельзя скопировать или переместить ресурс в самого себя."_s);
}

} // namespace

void DiskStore::createFolder(const Loc &loc)
{
    std::lock_guard guard(m_lock);
    // The root has an empty relative path and is reported as existing.
    if (loc.rel.isEmpty() || exists(loc))
        throw alreadyExists();
    // Only the last level is created: for "a/b/c" the folder "a/b" must already be there.
    if (!isDirPath(parentOf(loc.abs)))
        throw parentMissing();
    if (::mkdir(QFile::encodeName(loc.abs).constData(), 0755) != 0)
        throw HttpError(500, u"Не удалось создать папку."_s, u"InternalError"_s);
    changedLocked();
}

void DiskStore::checkTransfer(const Loc &from, const Loc &to, bool overwrite) const
{
    // The checks shared by copy and move, run under their lock before anything on the disk is
    // touched. The root can never be the source.
    if (from.rel.isEmpty())
        throw invalidTransfer();
    if (!exists(from))
        throw DevWire::notFound();
    // Source and target are the same: without overwrite that is a conflict, with it the request is
    // valid but changes nothing. This has to come before the isWithin test, which would also match
    // equal paths. Both callers repeat the comparison and return early.
    if (to.rel == from.rel) {
        if (!overwrite)
            throw alreadyExists();
        return;
    }
    // Into its own subtree, or over one of its ancestors (which would destroy the source).
    if (isWithin(to.rel, from.rel) || isWithin(from.rel, to.rel))
        throw invalidTransfer();
    // Unlike restore, a transfer does not create missing folders above the target.
    if (!isDirPath(parentOf(to.abs)))
        throw parentMissing();
    if (exists(to) && !overwrite)
        throw alreadyExists();
}

void DiskStore::copyTree(const QString &from, const QString &to) const
{
    struct stat st{};
    // A source entry that has vanished since it was listed is passed over, not treated as a
    // failure.
    if (::lstat(QFile::encodeName(from).constData(), &st) != 0)
        return;
    if (S_ISREG(st.st_mode)) {
        std::error_code ec;
        fs::copy_file(fsPath(from), fsPath(to), fs::copy_options::overwrite_existing, ec);
        if (ec)
            throw HttpError(500, u"Не удалось скопировать ресурс."_s, u"InternalError"_s);
        return;
    }
    if (!S_ISDIR(st.st_mode))
        return; // symbolic links and special files are not part of the disk
    // mkdir fails if the folder exists, so the target must be absent. copy ensures this by
    // removing the old target first.
    if (::mkdir(QFile::encodeName(to).constData(), 0755) != 0)
        throw HttpError(500, u"Не удалось скопировать ресурс."_s, u"InternalError"_s);
    QDir dir(from);
    // Hidden and system entries are listed too, so that dot files are copied; whatever is neither
    // a file nor a folder is then dropped by the checks above in the recursive call.
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        copyTree(from + u'/' + name, to + u'/' + name);
}

void DiskStore::copy(const Loc &from, const Loc &to, bool overwrite)
{
    std::lock_guard guard(m_lock);
    checkTransfer(from, to, overwrite);
    if (to.rel == from.rel)
        return;
    // The totals must be known before the disk changes, because the steps below only apply
    // differences to them.
    countLocked();
    changedLocked();
    try {
        if (exists(to)) {
            // Measured before the removal, since afterwards there is nothing left to measure. The
            // same order holds wherever a tree is deleted here.
            const qint64 replaced = bytesUnder(to.abs);
            removeTree(to.abs);
            adjustLocked(-replaced, 0);
        }
        copyTree(from.abs, to.abs);
        // The new tree is measured, not the source, because copyTree may have left entries out.
        // The second argument is the trash's share, which a copy does not touch.
        adjustLocked(bytesUnder(to.abs), 0);
    } catch (...) {
        m_usedBytes = -1; // part of a tree may have been copied: count afresh
        throw;
    }
}

void DiskStore::move(const Loc &from, const Loc &to, bool overwrite)
{
    std::lock_guard guard(m_lock);
    checkTransfer(from, to, overwrite);
    if (to.rel == from.rel)
        return;
    countLocked();
    changedLocked();
    // Only the replaced target alters the totals. The moved bytes stay on the disk, so the rename
    // itself needs no adjustment.
    if (exists(to)) {
        const qint64 replaced = bytesUnder(to.abs);
        removeTree(to.abs);
        adjustLocked(-replaced, 0);
        // Must come before movePublications: a record moved onto the same path would replace the
        // old one, but the old key would stay in m_publicKeys and lead to the new resource.
        forgetPublications(to.rel);
    }
    renamePath(from.abs, to.abs);
    // Done after the rename, so that if it throws, the source's records still match where the
    // files are.
    movePublications(from.rel, to.rel);
    saveState();
}

void DiskStore::remove(const Loc &loc, bool permanently)
{
    std::lock_guard guard(m_lock);
    if (loc.rel.isEmpty())
        throw DevWire::forbidden(u"Корень Диска удалить нельзя."_s);
    if (!exists(loc))
        throw DevWire::notFound();
    countLocked();
    changedLocked();
    // Needed in both branches: a permanent removal lowers the total, while the trash only takes
    // the bytes over.
    const qint64 bytes = bytesUnder(loc.abs);
    if (permanently) {
        removeTree(loc.abs);
        adjustLocked(-bytes, 0);
    } else {
        // A unique name in the trash; the original name comes back from origin_path.
        const QString name = loc.rel.mid(loc.rel.lastIndexOf(u'/') + 1);
        QString stored = name;
        // Both the folder and the records are checked, so neither a stray file nor a leftover
        // record is overwritten. Each try starts from the original name, so suffixes do not pile
        // up: "report.txt" becomes "report_Ab3dE6gH.txt". With no dot, or only a leading one as in
        // ".profile", the suffix goes at the end.
        while (QFileInfo::exists(trashDir() + u'/' + stored) || m_trash.contains(stored)) {
            const QString suffix = u'_' + randomKey().left(8);
            const qsizetype dot = name.lastIndexOf(u'.');
            stored = dot > 0 ? QString(name.left(dot) + suffix + name.mid(dot)) : QString(name + suffix);
        }
        renamePath(loc.abs, trashDir() + u'/' + stored);
        // The total stays the same, because the trash counts as used space; only its share grows.
        adjustLocked(0, bytes);
        // Recorded only after the rename succeeded, so a failed removal leaves no entry for an
        // item that never reached the trash.
        m_trash.insert(stored, {diskPath(loc.rel), nowIso()});
    }
    // Public links end in both cases, for the resource and everything below it. restore does not
    // bring them back.
    forgetPublications(loc.rel);
    saveState();
}

QString DiskStore::trashStoredName(const QString &trashPath) const
{
    // Takes "trash:/name", "/name" or "name" and gives back the bare name. It does not lock; the
    // callers here already hold m_lock.
    QString p = trashPath;
    if (p.startsWith(u"trash:"_s))
        p = p.mid(6);
    const QStringList parts = p.split(u'/', Qt::SkipEmptyParts);
    // Exactly one part is allowed, so the trash root and paths inside a trashed folder are
    // refused. A zero character is refused because lstat would see the name cut off there.
    if (parts.size() != 1 || parts.first() == u"."_s || parts.first() == u".."_s || p.contains(QChar(0)))
        throw DevWire::badRequest(u"Некорректный путь."_s);
    struct stat st{};
    // Only real files and folders count as items. lstat does not follow a symbolic link, so a link
    // is reported as not found.
    if (::lstat(QFile::encodeName(trashDir() + u'/' + parts.first()).constData(), &st) != 0
        || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
        throw DevWire::notFound();
    return parts.first();
}

QJsonObject DiskStore::trashResource(const QString &trashPath, qint64 limit, qint64 offset)
{
    QString p = trashPath;
    if (p.startsWith(u"trash:"_s))
        p = p.mid(6);
    // Unlike trashStoredName, this accepts the trash root (no parts) and paths deep inside a
    // trashed folder, since it only reads.
    const QStringList parts = p.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == u"."_s || part == u".."_s || part.contains(QChar(0)))
            throw DevWire::badRequest(u"Некорректный путь."_s);
    }
    QString abs = trashDir();
    // Every level is checked, not just the last, because a symbolic link in the middle of the path
    // would lead out of the trash.
    for (const QString &part : parts) {
        abs += u'/' + part;
        struct stat st{};
        if (::lstat(QFile::encodeName(abs).constData(), &st) != 0 || S_ISLNK(st.st_mode))
            throw DevWire::notFound();
    }
    const QString rel = parts.join(u'/');
    const QString wire = u"trash:/"_s + rel;
    const QString prefix = rel.isEmpty() ? wire : wire + u'/';

    // Top-level items carry their original name and origin_path.
    auto annotate = [this](QJsonObject item, const QString &stored) {
        // Locked for one lookup at a time, not around folderWithPage below.
        std::lock_guard guard(m_lock);
        const auto it = m_trash.constFind(stored);
        // An item without a record is treated as if it had come from the root under its stored
        // name.
        const QString origin = it != m_trash.cend() ? it->origin : diskPath(stored);
        item.insert(u"origin_path"_s, origin);
        // The name shown comes from the origin, so an item stored as "report_Ab3dE6gH.txt" appears
        // as "report.txt", while its path keeps the stored name that later calls need.
        item.insert(u"name"_s, origin.mid(origin.lastIndexOf(u'/') + 1));
        if (it != m_trash.cend())
            item.insert(u"deleted"_s, it->deleted);
        return item;
    };

    QJsonObject result = folderWithPage(abs, wire, rel.isEmpty() ? u"trash"_s : parts.last(),
                                        prefix, limit, offset, {}, false, {});
    if (rel.isEmpty()) {
        // Qt's JSON values are copies, so the changed list has to be put back into "_embedded",
        // and that into the result.
        QJsonObject embedded = result.value(u"_embedded"_s).toObject();
        QJsonArray items;
        for (const QJsonValue &v : embedded.value(u"items"_s).toArray()) {
            const QJsonObject item = v.toObject();
            // "trash:/" is 7 characters long, so the rest of a top-level path is the stored name,
            // the key of m_trash.
            items.append(annotate(item, item.value(u"path"_s).toString().mid(7)));
        }
        embedded.insert(u"items"_s, items);
        result.insert(u"_embedded"_s, embedded);
    } else if (parts.size() == 1) {
        result = annotate(result, parts.first());
    }
    return result;
}

DiskStore::Loc DiskStore::restore(const QString &trashPath, const QString &newName, bool overwrite)
{
    std::lock_guard guard(m_lock);
    const QString stored = trashStoredName(trashPath);
    const auto it = m_trash.constFind(stored);
    // Without a record the item goes to the root under its stored name.
    QString targetRel = it != m_trash.cend() ? resolve(it->origin).rel : stored;
    // A null name means "keep the old one", while an empty but non-null name is an error.
    if (!newName.isNull()) {
        if (newName.isEmpty() || newName.contains(u'/') || newName == u"."_s || newName == u".."_s
            || newName.contains(QChar(0)))
            throw DevWire::badRequest(u"Некорректное имя."_s);
        const qsizetype slash = targetRel.lastIndexOf(u'/');
        // Replaces only the last part: "docs/a.txt" with "b.txt" has its slash at 4, keeps the
        // first 5 characters and gives "docs/b.txt".
        targetRel = slash < 0 ? newName : targetRel.left(slash + 1) + newName;
    }
    // The combined path goes through resolve again, since the name may be the caller's.
    const Loc target = resolve(diskPath(targetRel));
    if (target.rel.isEmpty())
        throw DevWire::badRequest(u"Некорректный путь."_s);
    countLocked();
    if (exists(target)) {
        if (!overwrite)
            throw alreadyExists();
        changedLocked();
        const qint64 replaced = bytesUnder(target.abs);
        removeTree(target.abs);
        adjustLocked(-replaced, 0);
        forgetPublications(target.rel);
    }
    // The folder it came from may be gone: recreate it, unless a file stands in the way.
    if (!QDir().mkpath(parentOf(target.abs)) || !isDirPath(parentOf(target.abs)))
        throw parentMissing();
    changedLocked();
    const qint64 bytes = bytesUnder(trashDir() + u'/' + stored);
    renamePath(trashDir() + u'/' + stored, target.abs);
    // The bytes were already in the total while in the trash, so only the trash's share goes down.
    adjustLocked(0, -bytes);
    m_trash.remove(stored);
    saveState();
    return target;
}

void DiskStore::removeFromTrash(const QString &trashPath)
{
    std::lock_guard guard(m_lock);
    const QString stored = trashStoredName(trashPath);
    countLocked();
    changedLocked();
    const qint64 bytes = bytesUnder(trashDir() + u'/' + stored);
    removeTree(trashDir() + u'/' + stored);
    // Both figures fall: the bytes leave the trash and the disk as a whole.
    adjustLocked(-bytes, -bytes);
    m_trash.remove(stored);
    saveState();
}

void DiskStore::emptyTrash()
{
    std::lock_guard guard(m_lock);
    QDir dir(trashDir());
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    countLocked();
    changedLocked();
    for (const QString &name : names) {
        const qint64 bytes = bytesUnder(trashDir() + u'/' + name);
        removeTree(trashDir() + u'/' + name);
        // Adjusted after each item, so if a later removal throws, the totals still account for
        // what is already gone.
        adjustLocked(-bytes, -bytes);
    }
    m_trash.clear();
    saveState();
}

QStringList DiskStore::trashPaths() const
{
    QDir dir(trashDir());
    QStringList paths;
    // Without the System filter, sockets and the like are left out. The paths are sorted by name
    // and have the form trashStoredName accepts.
    const QStringList names = dir.entryList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                            QDir::Name);
    for (const QString &name : names)
        paths.append(u"trash:/"_s + name);
    return paths;
}

// --- publishing ---

QString DiskStore::publish(const Loc &loc, const QByteArray &settingsJson)
{
    std::lock_guard guard(m_lock);
    if (!exists(loc))
        throw DevWire::notFound();
    // Publishing again keeps the key and replaces only the settings, so links already handed out
    // go on working.
    auto it = m_publications.find(loc.rel);
    if (it == m_publications.end()) {
        const QString key = randomKey();
        it = m_publications.insert(loc.rel, {key, {}});
        // m_publicKeys is the reverse of m_publications, from key to path. Every change has to be
        // made to both.
        m_publicKeys.insert(key, loc.rel);
    }
    it->settings = settingsJson;
    saveState();
    return it->key;
}

void DiskStore::unpublish(const Loc &loc)
{
    std::lock_guard guard(m_lock);
    if (!exists(loc))
        throw DevWire::notFound();
    const auto it = m_publications.constFind(loc.rel);
    // Unpublishing something that is not published succeeds quietly.
    if (it == m_publications.cend())
        return;
    // The key is read through the iterator, so this must precede the removal that invalidates it.
    m_publicKeys.remove(it->key);
    m_publications.remove(loc.rel);
    saveState();
}

std::optional<DiskStore::Loc> DiskStore::publicLookup(const QString &keyOrAddress) const
{
    QString key = keyOrAddress.trimmed();
    // Accepts a bare key or a whole link: "/d/abc?x=1" is cut after the marker and again at the
    // first "?", "#" or "/", leaving "abc". Text without the marker is taken as the key itself.
    const qsizetype marker = key.lastIndexOf(u"/d/"_s);
    if (marker >= 0) {
        key = key.mid(marker + 3);
        const qsizetype end = key.indexOf(QRegularExpression(u"[?#/]"_s));
        if (end >= 0)
            key = key.left(end);
    }
    QString rel;
    {
        // The lock covers only the lookup; the path is copied out before the disk is consulted.
        std::lock_guard guard(m_lock);
        const auto it = m_publicKeys.constFind(key);
        if (key.isEmpty() || it == m_publicKeys.cend())
            return std::nullopt;
        rel = *it;
    }
    // A path that no longer resolves, or a resource that has gone, gives the same empty answer as
    // an unknown key.
    try {
        const Loc loc = resolve(diskPath(rel));
        if (exists(loc))
            return loc;
    } catch (const HttpError &) {
    }
    return std::nullopt;
}

QJsonObject DiskStore::publicResource(const Loc &loc)
{
    const QString name = loc.rel.isEmpty() ? u"disk"_s : loc.rel.mid(loc.rel.lastIndexOf(u'/') + 1);
    // The published resource is presented as the root "/", so its place on the owner's disk does
    // not show in these paths. The listing is the first 20 items.
    QJsonObject o = folderWithPage(loc.abs, u"/"_s, name, u"/"_s, 20, 0, {}, false, {});
    std::lock_guard guard(m_lock);
    const auto it = m_publications.constFind(loc.rel);
    if (it != m_publications.cend()) {
        o.insert(u"public_key"_s, it->key);
        o.insert(u"public_url"_s, QString(m_origin + u"/d/"_s + it->key));
    }
    return o;
}

QString DiskStore::publicKeyFor(const QString &rel) const
{
    std::lock_guard guard(m_lock);
    // A path without a record yields a default record, so the key comes back empty.
    return m_publications.value(rel).key;
}

QByteArray DiskStore::publicSettingsFor(const QString &rel) const
{
    std::lock_guard guard(m_lock);
    return m_publications.value(rel).settings;
}

void DiskStore::forgetPublications(const QString &rel)
{
    // The caller holds m_lock. erase returns the next position, so the iterator advances by itself
    // only when a record is kept.
    for (auto it = m_publications.begin(); it != m_publications.end();) {
        if (isWithin(it.key(), rel)) {
            m_publicKeys.remove(it->key);
            it = m_publications.erase(it);
        } else {
            ++it;
        }
    }
}

void DiskStore::movePublications(const QString &fromRel, const QString &toRel)
{
    // Moved records are gathered first, because inserting into the container while walking it
    // could upset the iterator or visit a record twice.
    QHash<QString, Publication> moved;
    for (auto it = m_publications.begin(); it != m_publications.end();) {
        if (isWithin(it.key(), fromRel)) {
            // Only the leading part changes: moving "a" to "b/c" turns "a/x" into "b/c/x", and "a"
            // itself into "b/c".
            moved.insert(toRel + it.key().mid(fromRel.size()), *it);
            it = m_publications.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = moved.cbegin(); it != moved.cend(); ++it) {
        m_publications.insert(it.key(), *it);
        // The key stays the same and now points to the new path, so public links survive a move.
        m_publicKeys.insert(it->key, it.key());
    }
}

// --- uploads ---

QString DiskStore::newIncomingFile() const
{
    // Only a name is made here, not the file. The UUID keeps simultaneous uploads apart.
    return m_reserved + u"/incoming/"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".part"_s;
}

void DiskStore::commitUpload(const QString &tempPath, const Loc &target, bool overwrite)
{
    std::lock_guard guard(m_lock);
    // From here on the temporary file belongs to this method: it either becomes the target or is
    // deleted on any failure, so the caller has nothing to tidy up.
    try {
        // A folder is never replaced by an upload, even with overwrite.
        if (target.rel.isEmpty() || isDir(target))
            throw alreadyExists();
        if (!isDirPath(parentOf(target.abs)))
            throw parentMissing();
        if (exists(target) && !overwrite)
            throw alreadyExists();
        countLocked();
        changedLocked();
        // Both sizes are taken before the rename, after which the old file and the temporary path
        // are gone. A 500-byte upload over a 200-byte file adds 300.
        const qint64 replaced = bytesUnder(target.abs);
        const qint64 added = bytesUnder(tempPath);
        // An existing file is replaced in one step, so a reader opening the path gets either the
        // old content or the new, not a half-written file.
        renamePath(tempPath, target.abs);
        adjustLocked(added - replaced, 0);
    } catch (...) {
        QFile::remove(tempPath);
        throw;
    }
}

// --- state kept across runs: the trash's origins and the publications ---

void DiskStore::loadState()
{
    QFile file(m_reserved + u"/state.json"_s);
    // No state file means a start with no records. Unreadable JSON has the same effect, as it
    // parses to an empty object.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject trash = state.value(u"trash"_s).toObject();
    for (auto it = trash.begin(); it != trash.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        // Records whose item has since left the trash folder are dropped.
        if (QFileInfo::exists(trashDir() + u'/' + it.key()))
            m_trash.insert(it.key(), {entry.value(u"origin_path"_s).toString(), entry.value(u"deleted"_s).toString()});
    }
    const QJsonObject pub = state.value(u"public"_s).toObject();
    for (auto it = pub.begin(); it != pub.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QString key = entry.value(u"public_key"_s).toString();
        // A publication without a key could not be looked up, so it is skipped.
        if (key.isEmpty())
            continue;
        m_publications.insert(it.key(), {key, DevWire::toJson(entry.value(u"public_settings"_s).toObject())});
        m_publicKeys.insert(key, it.key());
    }
}

void DiskStore::saveState()
{
    // Writes the whole state each time, from m_trash and m_publications; m_publicKeys is left out
    // because loadState rebuilds it.
    QJsonObject trash;
    for (auto it = m_trash.cbegin(); it != m_trash.cend(); ++it)
        trash.insert(it.key(), QJsonObject{{u"origin_path"_s, it->origin}, {u"deleted"_s, it->deleted}});
    QJsonObject pub;
    for (auto it = m_publications.cbegin(); it != m_publications.cend(); ++it)
        pub.insert(it.key(), QJsonObject{{u"public_key"_s, it->key},
                                         {u"public_settings"_s, QJsonDocument::fromJson(it->settings).object()}});
    // QSaveFile writes to a temporary file and swaps it in on commit, so an interrupted write
    // leaves the previous state intact.
    QSaveFile file(m_reserved + u"/state.json"_s);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(QJsonObject{{u"trash"_s, trash}, {u"public"_s, pub}}).toJson());
        file.commit();
    }
}
