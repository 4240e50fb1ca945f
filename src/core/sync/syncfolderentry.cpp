/*
 * Turns a path handed in from outside into a checked entry of the sync folder, or into a refusal
 * text. The checks go from text to disk: first the string itself, then lstat() on the name as
 * given, then the canonical paths of folder and entry, and last the ignore rules. The first check
 * that fails ends the work, and paths are quoted in messages only through shown().
 */
#include "syncfolderentry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

SyncFolderEntry::Result refuse(QString text)
{
    return {std::nullopt, std::move(text)};
}

} // namespace

QString SyncFolderEntry::shown(const QString &path)
{
    QString text;
    // Room for 200 UTF-16 units and the ellipsis: a path of 300 units needs 201.
    text.reserve(qMin<qsizetype>(path.size(), 201));
    for (const QChar c : path) {
        // Format characters are replaced as well, because one such as the right-to-left override
        // can make a message display another name than the path holds.
        text.append(c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ? u'?' : c);
        if (text.size() >= 200) {
            text.append(u'…');
            break;
        }
    }
    return text;
}

SyncFolderEntry::Result SyncFolderEntry::resolve(const QString &path, const QString &syncFolder,
                                                 const IgnoreRules &ignore)
{
    QString local = path;
    if (local.isEmpty())
        return refuse(QCoreApplication::translate("SyncFolderEntry", "Не указан файл или папка"));
    // lstat() takes a C string and would stop at the NUL, so the path checked would be shorter
    // than the path kept.
    if (local.contains(QChar(0)))
        return refuse(QCoreApplication::translate(
            "SyncFolderEntry", "Путь «%1» не может быть файлом на этом компьютере")
                          .arg(shown(local)));
    if (local.startsWith(u"file:"_s)) {
        const QUrl url(local);
        if (!url.isValid() || !url.isLocalFile() || !(url.host().isEmpty() || url.host() == u"localhost"_s))
            return refuse(QCoreApplication::translate(
                "SyncFolderEntry", "Адрес «%1» не указывает на файл этого компьютера")
                              .arg(shown(local)));
        local = url.toLocalFile();
    }
    // QDir also counts Qt resource paths such as ":/x" as absolute; the leading slash rules them
    // out.
    if (!QDir::isAbsolutePath(local) || !local.startsWith(u'/'))
        return refuse(QCoreApplication::translate(
            "SyncFolderEntry", "Путь «%1» не полный: нужен путь от корня файловой системы")
                          .arg(shown(local)));

    // The entry itself, without following a link.
    struct stat own {};
    if (::lstat(QFile::encodeName(local).constData(), &own) != 0)
        return refuse(QCoreApplication::translate("SyncFolderEntry", "«%1» не найден").arg(shown(local)));
    // This must look at the path as given, since canonicalFilePath() below would swap the link for
    // its target. Links higher up the path are resolved there.
    if (S_ISLNK(own.st_mode))
        return refuse(QCoreApplication::translate(
            "SyncFolderEntry", "«%1» — символическая ссылка; ссылки не синхронизируются")
                          .arg(shown(local)));
    if (!S_ISREG(own.st_mode) && !S_ISDIR(own.st_mode))
        return refuse(
            QCoreApplication::translate("SyncFolderEntry", "«%1» — не файл и не папка").arg(shown(local)));

    // The folder is resolved too; otherwise a sync folder reached through a link would never match
    // the canonical path of its own entries.
    const QString root = QFileInfo(syncFolder).canonicalFilePath();
    if (root.isEmpty())
        return refuse(QCoreApplication::translate("SyncFolderEntry", "Папка синхронизации «%1» не найдена")
                          .arg(shown(syncFolder)));
    // Every link and ".." on the way resolved: where the entry really is.
    const QString canonical = QFileInfo(local).canonicalFilePath();
    if (canonical.isEmpty())
        return refuse(QCoreApplication::translate("SyncFolderEntry", "«%1» не найден").arg(shown(local)));
    QString relative;
    if (canonical != root) {
        // The added slash keeps siblings out: with root "/home/u/Disk", the path "/home/u/Disk2/a"
        // is outside.
        if (!canonical.startsWith(root + u'/'))
            return refuse(
                QCoreApplication::translate("SyncFolderEntry", "«%1» лежит вне папки синхронизации «%2»")
                    .arg(shown(local), shown(root)));
        // The extra 1 skips the slash: with a root of 12 units, mid(13) of "/home/u/Disk/A/b.txt"
        // gives "A/b.txt".
        relative = canonical.mid(root.size() + 1);
    }

    SyncFolderEntry entry;
    entry.localPath = canonical;
    entry.relative = relative;
    entry.isDir = S_ISDIR(own.st_mode);
    entry.name = canonical.mid(canonical.lastIndexOf(u'/') + 1);
    entry.cloudPath = u"disk:/"_s + relative;
    // The sync folder itself has no relative path to match, so the rules are not asked about it.
    if (!relative.isEmpty() && ignore.isExcluded(relative, entry.isDir))
        return refuse(QCoreApplication::translate("SyncFolderEntry", "«%1» исключён из синхронизации")
                          .arg(shown(entry.name)));
    return {std::move(entry), QString()};
}
