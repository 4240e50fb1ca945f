// Replacing or deleting a cloud file only when the cloud still holds the version the decision
// saw. The API has no conditional upload or deletion, so the listed file is first set aside in
// its folder with a server-side move that never overwrites, the copy set aside is checked
// against the listing (size and md5), and only then is the place filled (an upload that never
// overwrites) or the copy removed. A replaced file is set aside as ".nimbrel-aside-<hash of
// the name>"; a deleted one keeps its name inside a hidden folder of that name
// (".nimbrel-aside-<hash>/<name>"), so that it reaches the cloud trash under its own name; so
// does a deleted folder, which goes only while it is empty there. A
// version that someone put there in between is never replaced or deleted: it is put back, or
// kept beside under a copy's name. A run killed at any step leaves at most the set-aside copy
// (or an empty hidden folder), which the next run (of either computer) finds in the listing
// and settles before deciding anything (settleAsides()).

#include "syncrun.h"

#include "synccloudlisting.h"

#include "api/diskapiclient.h"
#include "api/errors.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcSync)

namespace {

const QString AsidePrefix = u".nimbrel-aside-"_s;

bool isConflict(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DiskAPIError &e) {
        return e.kind() == DiskAPIError::Kind::Conflict;
    } catch (...) {
        return false;
    }
}

bool sameBytes(const DiskResource &a, qint64 size, const QString &md5)
{
    return a.size && *a.size == size && a.md5 && !a.md5->isEmpty() && !md5.isEmpty()
        && a.md5->hex().compare(md5, Qt::CaseInsensitive) == 0;
}

} // namespace

QString SyncRun::asideName(const QString &name)
{
    const QByteArray hash = QCryptographicHash::hash(nameKey(name).toUtf8(), QCryptographicHash::Sha256);
    return AsidePrefix + QString::fromLatin1(hash.left(8).toHex());
}

bool SyncRun::isAsideName(const QString &name)
{
    return name.startsWith(AsidePrefix);
}

QString SyncRun::parentPath(const QString &cloudPath)
{
    const qsizetype slash = cloudPath.lastIndexOf(u'/');
    if (slash < 0)
        return u"/"_s;
    const QString parent = cloudPath.left(slash);
    return parent.isEmpty() || parent.endsWith(u':') ? parent + u'/' : parent;
}

bool SyncRun::sameVersion(const DiskResource &a, const DiskResource &b)
{
    if (a.isDir() || b.isDir() || a.size != b.size)
        return false;
    const bool hashes = a.md5 && !a.md5->isEmpty() && b.md5 && !b.md5->isEmpty();
    if (hashes)
        return a.md5->hex().compare(b.md5->hex(), Qt::CaseInsensitive) == 0;
    return a.modified && b.modified && dateText(a.modified) == dateText(b.modified);
}

QCoro::Task<std::optional<DiskResource>> SyncRun::setAside(QString folderCloudPath, QString name, DiskResource seen)
{
    const QString asidePath = childPath(folderCloudPath, asideName(name));
    try {
        co_await m_in.api->move(seen.path, asidePath, false);
    } catch (const DiskAPIError &e) {
        // Gone meanwhile, or an earlier copy still aside (the next run settles it): not the
        // version the decision saw.
        if (e.kind() != DiskAPIError::Kind::NotFound && e.kind() != DiskAPIError::Kind::Conflict)
            throw;
        checkAlive();
        co_return std::nullopt;
    }
    checkAlive();
    std::optional<DiskResource> aside;
    try {
        aside = co_await m_in.api->resource(asidePath, 1, 0);
    } catch (const DiskAPIError &e) {
        if (e.kind() != DiskAPIError::Kind::NotFound)
            throw;
        // Settled by another computer's run in between: the place is its business now.
    }
    checkAlive();
    if (!aside)
        co_return std::nullopt;
    if (sameVersion(*aside, seen))
        co_return aside;
    qCInfo(lcSync).noquote() << "not replaced:" << seen.path << "holds another version than the one decided on";
    co_await putBack(*aside, seen.path, name);
    co_return std::nullopt;
}

QCoro::Task<bool> SyncRun::removeSeen(DiskResource seen)
{
    const QString name = seen.displayName();
    const QString holder = childPath(parentPath(seen.path), asideName(name));
    try {
        co_await m_in.api->createDirectory(holder);
    } catch (const DiskAPIError &e) {
        // Another run is setting this name aside (or left it so, for the next walk to settle):
        // nothing is deleted now, the next run decides again.
        if (e.kind() != DiskAPIError::Kind::Conflict)
            throw;
        checkAlive();
        co_return false;
    }
    checkAlive();
    const QString asidePath = childPath(holder, name);
    bool deleted = true;
    std::optional<DiskResource> aside;
    try {
        co_await m_in.api->move(seen.path, asidePath, false);
        checkAlive();
        aside = co_await m_in.api->resource(asidePath, 1, 0);
    } catch (const DiskAPIError &e) {
        // Gone meanwhile: what was wanted (or settled by another computer's run).
        if (e.kind() != DiskAPIError::Kind::NotFound)
            throw;
    }
    checkAlive();
    // A file: the version seen; a folder: still empty there (nothing arrived since its entries
    // went).
    const bool same = aside
        && (seen.isDir() ? aside->isDir() && aside->embedded && aside->embedded->total.value_or(1) == 0
                         : sameVersion(*aside, seen));
    if (same) {
        co_await m_in.api->remove(asidePath, false); // to the cloud trash, under its own name
        checkAlive();
    } else if (aside) {
        qCInfo(lcSync).noquote() << "not deleted:" << seen.path << "holds another version than the one decided on";
        co_await putBack(*aside, seen.path, name);
        deleted = false;
    }
    co_await dropHolder(holder);
    co_return deleted;
}

QCoro::Task<void> SyncRun::dropHolder(QString holder)
{
    // Removed for good, but only while it is empty: anything in it stays for the next walk.
    try {
        const DiskResource folder = co_await m_in.api->resource(holder, 1, 0);
        checkAlive();
        if (folder.isDir() && folder.embedded && folder.embedded->total.value_or(1) == 0)
            co_await m_in.api->remove(holder, true);
    } catch (const DiskAPIError &e) {
        if (endsRun(std::current_exception()))
            throw;
        if (e.kind() != DiskAPIError::Kind::NotFound)
            qCInfo(lcSync).noquote() << "hidden folder left for the next run:" << holder << e.errorDescription();
    }
    checkAlive();
}

QCoro::Task<void> SyncRun::putBack(DiskResource aside, QString cloudPath, QString name)
{
    bool taken = false;
    try {
        co_await m_in.api->move(aside.path, cloudPath, false);
    } catch (const DiskAPIError &e) {
        if (e.kind() != DiskAPIError::Kind::Conflict)
            throw;
        taken = true;
    }
    checkAlive();
    if (taken) {
        // Its place was taken meanwhile: both are kept, this one beside as a copy.
        const QString copy = childPath(parentPath(cloudPath), conflictName(name, QDateTime::currentDateTime()));
        co_await m_in.api->move(aside.path, copy, false);
        checkAlive();
    }
}

QCoro::Task<void> SyncRun::dropAside(DiskResource aside, bool toTrash)
{
    try {
        // A replaced version goes for good, as an overwrite would; a deleted one to the trash.
        co_await m_in.api->remove(aside.path, !toTrash);
    } catch (const DiskAPIError &e) {
        if (endsRun(std::current_exception()))
            throw;
        // Left for the next run, which finds it and settles it.
        qCInfo(lcSync).noquote() << "set-aside copy left for the next run:" << aside.path << e.errorDescription();
    }
    checkAlive();
}

QCoro::Task<void> SyncRun::settleAsides(FolderWork work, CloudListing *listing, QStringList names,
                                        QList<JournalEntry> bases)
{
    QList<DiskResource> asides;
    QList<DiskResource> holders; // hidden folders of deletions, each holding a file by its name
    for (qsizetype i = listing->items.size() - 1; i >= 0; --i) {
        if (isAsideName(listing->items.at(i).displayName()))
            (listing->items.at(i).isDir() ? holders : asides).append(listing->items.takeAt(i));
    }
    for (const DiskResource &holder : std::as_const(holders)) {
        try {
            CloudListing inside = co_await listCloudFolder(m_in.api, holder.path);
            checkAlive();
            m_stats.listingPages += inside.pages;
            for (const DiskResource &item : std::as_const(inside.items)) {
                // Only what was set aside by its own name; anything else stays where it is.
                if (asideName(item.displayName()) == holder.displayName())
                    asides.append(item);
            }
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (endsRun(failure))
                throw;
            checkAlive();
            qCInfo(lcSync).noquote() << "hidden folder left for the next run:" << holder.path;
        }
    }
    for (const DiskResource &item : std::as_const(listing->items))
        names << item.displayName();
    for (const JournalEntry &entry : std::as_const(bases))
        names << entry.path.mid(entry.path.lastIndexOf(u'/') + 1);
    for (const DiskResource &aside : std::as_const(asides)) {
        // Whose copy it is: the name it kept inside a hidden folder (a deletion's), else the
        // name in the folder whose hash it carries (a replacement's).
        const bool deleted = !isAsideName(aside.displayName());
        QString name = deleted ? aside.displayName() : QString();
        for (qsizetype i = 0; i < names.size() && name.isEmpty(); ++i) {
            if (asideName(names.at(i)) == aside.displayName())
                name = names.at(i);
        }
        if (name.isEmpty()) {
            qCInfo(lcSync).noquote() << "left alone:" << aside.path << "belongs to no name known here";
            continue;
        }
        const QString key = childKey(work.key, name);
        const QString cloudPath = childPath(work.cloudPath, name);
        qsizetype current = -1;
        for (qsizetype i = 0; i < listing->items.size() && current < 0; ++i) {
            if (nameKey(listing->items.at(i).displayName()) == nameKey(name))
                current = i;
        }
        std::optional<JournalEntry> base;
        for (const JournalEntry &entry : std::as_const(bases)) {
            if (entry.path == key)
                base = entry;
        }
        try {
            if (current < 0) {
                // Set aside by a run that never came back: it goes back to its place.
                co_await putBack(aside, cloudPath, name);
            } else if (sameVersion(aside, listing->items.at(current))
                       || (base && !base->isDir && sameBytes(aside, base->cloudSize, base->md5))) {
                // The same bytes as the file in its place, or the base that the file in its
                // place replaced: nobody's only version.
                co_await dropAside(aside, deleted);
                continue;
            } else {
                co_await putBack(aside, cloudPath, name); // kept beside as a copy
            }
            // Whatever came of it is listed again, as any other item.
            CloudListing again = co_await listCloudFolder(m_in.api, work.cloudPath);
            checkAlive();
            m_stats.listingPages += again.pages;
            for (qsizetype i = again.items.size() - 1; i >= 0; --i) {
                if (isAsideName(again.items.at(i).displayName()))
                    again.items.removeAt(i);
            }
            listing->items = std::move(again.items);
            listing->complete = listing->complete && again.complete;
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (endsRun(failure) || !isConflict(failure))
                throw;
            checkAlive();
            fail(key, describeError(failure));
        }
    }
    for (const DiskResource &holder : std::as_const(holders))
        co_await dropHolder(holder.path);
}
