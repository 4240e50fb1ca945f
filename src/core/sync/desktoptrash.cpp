/*
 * Moves a file to the desktop trash and takes the move back if it ended at a relative or unknown
 * path. The home trash folder is created first, so the move has somewhere to go.
 */
#include "desktoptrash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcSync)

bool desktopTrashAvailable()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return !dataHome.isEmpty() && QDir().mkpath(dataHome + u"/Trash"_s)
        && QFileInfo(dataHome + u"/Trash"_s).isDir();
#else
    return true;
#endif
}

bool moveToDesktopTrash(const QString &path)
{
    if (!desktopTrashAvailable())
        return false;
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return false;
    if (!inTrash.isEmpty() && QFileInfo(inTrash).isAbsolute())
        return true;
    // Not a trash: put the file back where it was.
    qCWarning(lcSync).noquote() << "the desktop trash moved" << path << "to" << inTrash << "- moving it back";
    if (!inTrash.isEmpty() && QFile::rename(inTrash, path)) {
        const QFileInfo moved(inTrash);
        // The move also wrote an info record beside "files": for files/a.txt it is
        // files/../info/a.txt.trashinfo. It goes only once the file is back.
        QFile::remove(moved.dir().filePath(u"../info/"_s + moved.fileName() + u".trashinfo"_s));
    }
    return false;
}
