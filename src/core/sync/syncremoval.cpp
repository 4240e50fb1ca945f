// Removal of local copies for cloudOnly paths. A local file is removed only when the cloud holds
// a file at the same path with the same size and the same md5 (no md5 given: kept); a
// folder only once it is empty after that. Everything else stays, links are never followed,
// and nothing here fails a run.

#include "syncremoval.h"

#include "synccontent.h"
#include "syncpaths.h"

#include "api/diskapiclient.h"
#include "api/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcSync)

namespace {

QString nameKey(const QString &name)
{
    return name.normalized(QString::NormalizationForm_C);
}

QCoro::Task<void> removeFileIfHeld(DiskResource item, QString localPath)
{
    const QFileInfo local(localPath);
    if (local.isSymLink() || !local.isFile())
        co_return;
    if (!co_await cloudHoldsFile(item, localPath)) {
        qCInfo(lcSync).noquote() << "kept" << localPath << ": the cloud does not hold this content";
        co_return;
    }
    // Checked again: the file may have changed while it was being hashed.
    const QFileInfo now(localPath);
    if (now.isSymLink() || !now.isFile() || now.size() != *item.size
        || now.lastModified() != local.lastModified()) {
        co_return;
    }
    if (!QFile::remove(localPath))
        qCInfo(lcSync).noquote() << "could not remove" << localPath;
}

bool isEmptyFolder(const QString &path)
{
    return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Whether the entry at localPath (inside root) is left out by the exclusion.
bool isLeftOut(const RemovalExclusion &excluded, const QString &root, const QString &localPath, bool isDir)
{
    if (!excluded || !localPath.startsWith(root + u'/'))
        return false;
    return excluded(localPath.mid(root.size() + 1), isDir);
}

QCoro::Task<void> removeLocalFolder(QString root, QString cloudPath, QString localDir,
                                    std::shared_ptr<DiskAPIClient> api, RemovalExclusion excluded)
{
    const QFileInfoList entries = QDir(localDir).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    if (!entries.isEmpty()) {
        // The cloud side is listed only where there is something local to remove.
        QList<DiskResource> items;
        bool listed = false;
        try {
            items = co_await api->listDirectory(cloudPath);
            listed = true;
        } catch (const std::exception &) {
            // Unknown cloud contents: everything below stays.
        }
        if (!listed)
            co_return;
        QHash<QString, DiskResource> byName;
        for (const DiskResource &child : std::as_const(items))
            byName.insert(nameKey(child.displayName()), child);
        for (const QFileInfo &entry : entries) {
            if (entry.isSymLink() || isLeftOut(excluded, root, entry.filePath(), entry.isDir()))
                continue;
            const auto child = byName.constFind(nameKey(entry.fileName()));
            if (child == byName.cend())
                continue;
            if (entry.isDir()) {
                if (!child->isDir())
                    continue;
                co_await removeLocalFolder(root, child->path, entry.filePath(), api, excluded);
            } else if (entry.isFile()) {
                co_await removeFileIfHeld(*child, entry.filePath());
            }
        }
    }
    if (isEmptyFolder(localDir) && !QDir().rmdir(localDir))
        qCInfo(lcSync).noquote() << "could not remove the folder" << localDir;
}

} // namespace

QCoro::Task<void> removeLocalCopy(QString root, QString cloudPath, std::optional<DiskResource> item,
                                  std::shared_ptr<DiskAPIClient> api, RemovalExclusion excluded)
{
    const QString local = syncLocalPath(root, cloudPath);
    if (local.isEmpty() || local == root)
        co_return; // the sync folder itself is never removed
    const QFileInfo info(local);
    if (info.isSymLink() || !info.exists())
        co_return;
    // An excluded entry (itself, or through a folder on the way) stays.
    if (excluded) {
        const QStringList parts = local.mid(root.size() + 1).split(u'/');
        for (qsizetype depth = 1; depth <= parts.size(); ++depth) {
            if (excluded(parts.mid(0, depth).join(u'/'), depth < parts.size() || info.isDir()))
                co_return;
        }
    }
    if (info.isDir()) {
        if (item && !item->isDir())
            co_return; // the cloud holds a file there, not this folder
        co_await removeLocalFolder(root, cloudPath, local, api, excluded);
        co_return;
    }
    if (!info.isFile())
        co_return;
    if (!item) {
        try {
            item = co_await api->resource(cloudPath, 500, 0);
        } catch (const std::exception &) {
            item.reset(); // not known to be held by the cloud: keep the file
        }
        if (!item)
            co_return;
    }
    co_await removeFileIfHeld(*item, local);
}

