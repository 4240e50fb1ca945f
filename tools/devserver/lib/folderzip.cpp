// A folder download: the folder packed into an uncompressed ZIP archive.
#include "devserverprivate.h"
#include "zipwriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 ZipLimit = 0xffffffffLL; // no ZIP64

// Adds the folder's entries below prefix; symbolic links, special files and (at the root)
// the server's own folder are left out.
bool addTree(ZipWriter &zip, const QString &abs, const QString &prefix, qint64 &bytes, bool atRoot)
{
    const QFileInfoList entries = QDir(abs).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot
                                                              | QDir::NoSymLinks,
                                                          QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (atRoot && entry.fileName() == QLatin1StringView(DiskStore::Reserved))
            continue;
        const QString name = prefix + entry.fileName();
        if (entry.isDir()) {
            if (!zip.addFolder(name) || !addTree(zip, entry.filePath(), name + u'/', bytes, false))
                return false;
        } else if (entry.isFile()) {
            bytes += entry.size();
            if (bytes > ZipLimit || !zip.addFile(name, entry.filePath(), entry.lastModified()))
                return false;
        }
    }
    return true;
}

} // namespace

void DevServer::Private::downloadFolderAsZip(DevCall &call, const DiskStore::Loc &loc)
{
    const QString folderName = loc.rel.isEmpty() ? u"disk"_s : loc.rel.mid(loc.rel.lastIndexOf(u'/') + 1);
    const QString temp = store().newIncomingFile();
    QFile archive(temp);
    if (!archive.open(QIODevice::ReadWrite | QIODevice::NewOnly))
        throw DevWire::HttpError(500, u"Не удалось подготовить архив."_s, u"InternalError"_s);
    ZipWriter zip(&archive);
    qint64 bytes = 0;
    const bool ok = zip.addFolder(folderName) && addTree(zip, loc.abs, folderName + u'/', bytes, loc.rel.isEmpty()) && zip.finish();
    archive.close();
    // Opened, then unlinked: the archive goes away with the reply.
    const int fd = ok ? ::open(QFile::encodeName(temp).constData(), O_RDONLY | O_CLOEXEC) : -1;
    QFile::remove(temp);
    if (!ok || fd < 0) {
        if (fd >= 0)
            ::close(fd);
        throw DevWire::badRequest(u"Папка слишком велика для скачивания."_s);
    }
    streamFile(call, fd, folderName + u".zip"_s);
}
