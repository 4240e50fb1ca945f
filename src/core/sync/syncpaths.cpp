/*
 * Maps cloud paths to places below the sync folder and refuses a place outside it or one reached
 * through a symbolic link. syncLocalPath strips the cloud notation and hands the result to
 * isInsideSyncFolder, which follows the parts from componentsBelow one by one on disk.
 * makeLocalFolder asks the same question after creating a folder. The link tests describe the disk
 * at the moment of the call only.
 */
#include "syncpaths.h"

#include "api/systemerrors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcSync)

std::optional<QStringList> componentsBelow(const QString &root, const QString &path)
{
    if (path == root)
        return QStringList{};
    // The added slash keeps a sibling out: for root "/home/Disk", the path "/home/Disk2/a" does
    // not start with "/home/Disk/".
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (!path.startsWith(prefix))
        return std::nullopt;
    return path.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts);
}

bool isInsideSyncFolder(const QString &root, const QString &localPath)
{
    const QString clean = QDir::cleanPath(localPath);
    const auto parts = componentsBelow(root, clean);
    if (!parts)
        return false;
    QString current = root;
    for (const QString &part : *parts) {
        if (part == u".." || part == u".")
            return false;
        if (!current.endsWith(u'/'))
            current += u'/';
        current += part;
        const QFileInfo info(current);
        // Tested for each step below root; root itself is not tested and may be a link.
        if (info.isSymLink())
            return false;
        if (!info.exists())
            break; // nothing further down exists either
    }
    return true;
}

QString syncLocalPath(const QString &root, const QString &cloudPath)
{
    QString relative = cloudPath;
    if (relative.startsWith(u"disk:"))
        relative.remove(0, 5);
    else if (relative.startsWith(u"trash:"))
        return {};
    if (relative.startsWith(u'/'))
        relative.remove(0, 1);
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == u"..")
            return {};
    }
    const QString local = parts.isEmpty() ? root : QDir::cleanPath(root + u'/' + parts.join(u'/'));
    if (!isInsideSyncFolder(root, local))
        return {};
    return local;
}

bool makeLocalFolder(const QString &root, const QString &localDir)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(localDir).toStdString()), error);
    if (error)
        throw SystemErrors::fileError(
            QCoreApplication::translate("SyncPaths", "Не удалось создать папку"), localDir, error.value());
    // Checked again now that it exists: a link that appeared meanwhile is not entered.
    const QFileInfo info(localDir);
    // isDir() is needed as well, since isInsideSyncFolder also accepts a regular file or a missing
    // path.
    if (isInsideSyncFolder(root, localDir) && info.isDir())
        return true;
    qCWarning(lcSync).noquote() << "not entering" << localDir << ": not a plain folder of the sync folder";
    return false;
}
