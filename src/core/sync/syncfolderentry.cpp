#include "syncfolderentry.h"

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
    text.reserve(qMin<qsizetype>(path.size(), 201));
    for (const QChar c : path) {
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
        return refuse(u"Не указан файл или папка"_s);
    if (local.contains(QChar(0)))
        return refuse(u"Путь «"_s + shown(local) + u"» не может быть файлом на этом компьютере"_s);
    if (local.startsWith(u"file:"_s)) {
        const QUrl url(local);
        if (!url.isValid() || !url.isLocalFile() || !(url.host().isEmpty() || url.host() == u"localhost"_s))
            return refuse(u"Адрес «"_s + shown(local) + u"» не указывает на файл этого компьютера"_s);
        local = url.toLocalFile();
    }
    if (!QDir::isAbsolutePath(local) || !local.startsWith(u'/'))
        return refuse(u"Путь «"_s + shown(local) + u"» не полный: нужен путь от корня файловой системы"_s);

    // The entry itself, without following a link.
    struct stat own {};
    if (::lstat(QFile::encodeName(local).constData(), &own) != 0)
        return refuse(u"«"_s + shown(local) + u"» не найден"_s);
    if (S_ISLNK(own.st_mode))
        return refuse(u"«"_s + shown(local) + u"» — символическая ссылка; ссылки не синхронизируются"_s);
    if (!S_ISREG(own.st_mode) && !S_ISDIR(own.st_mode))
        return refuse(u"«"_s + shown(local) + u"» — не файл и не папка"_s);

    const QString root = QFileInfo(syncFolder).canonicalFilePath();
    if (root.isEmpty())
        return refuse(u"Папка синхронизации «"_s + shown(syncFolder) + u"» не найдена"_s);
    // Every link and ".." on the way resolved: where the entry really is.
    const QString canonical = QFileInfo(local).canonicalFilePath();
    if (canonical.isEmpty())
        return refuse(u"«"_s + shown(local) + u"» не найден"_s);
    QString relative;
    if (canonical != root) {
        if (!canonical.startsWith(root + u'/'))
            return refuse(u"«"_s + shown(local) + u"» лежит вне папки синхронизации «"_s + shown(root) + u"»"_s);
        relative = canonical.mid(root.size() + 1);
    }

    SyncFolderEntry entry;
    entry.localPath = canonical;
    entry.relative = relative;
    entry.isDir = S_ISDIR(own.st_mode);
    entry.name = canonical.mid(canonical.lastIndexOf(u'/') + 1);
    entry.cloudPath = u"disk:/"_s + relative;
    if (!relative.isEmpty() && ignore.isExcluded(relative, entry.isDir))
        return refuse(u"«"_s + shown(entry.name) + u"» исключён из синхронизации"_s);
    return {std::move(entry), QString()};
}
