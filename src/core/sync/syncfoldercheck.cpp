#include "syncfoldercheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The system's own folders: neither they nor anything below them holds a person's files to sync.
const QStringList SystemFolders{
    u"/bin"_s,  u"/boot"_s, u"/dev"_s,  u"/efi"_s,  u"/etc"_s,  u"/lib"_s,  u"/lib32"_s,
    u"/lib64"_s, u"/libx32"_s, u"/lost+found"_s, u"/opt"_s, u"/proc"_s, u"/root"_s, u"/run"_s,
    u"/sbin"_s, u"/snap"_s, u"/srv"_s,  u"/sys"_s,  u"/usr"_s,  u"/var"_s,
};
// Folders that hold other people's folders or disks: refused themselves, a folder below them
// (a disk mounted under /media, a folder under /tmp) is fine.
const QStringList SharedFolders{u"/home"_s, u"/media"_s, u"/mnt"_s, u"/tmp"_s};

bool isAtOrBelow(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + u'/');
}

QString quoted(const QString &path)
{
    return u"«"_s + path + u"»"_s;
}

// Magic numbers of statfs(2) (linux/magic.h, and the few it does not list).
struct PseudoKind {
    unsigned long magic;
    const char *name;
};
constexpr PseudoKind PseudoKinds[] = {
    {0x9fa0, "proc"},         {0x62656572, "sysfs"},      {0x1cd1, "devpts"},
    {0x27e0eb, "cgroup"},     {0x63677270, "cgroup2"},    {0x64626720, "debugfs"},
    {0x74726163, "tracefs"},  {0x73636673, "securityfs"}, {0x6165676C, "pstore"},
    {0xcafe4a11, "bpf"},      {0xde5e81e4, "efivarfs"},   {0xf97cff8c, "selinuxfs"},
    {0x43415d53, "smackfs"},  {0x42494e4d, "binfmt_misc"}, {0x6e736673, "nsfs"},
    {0x9fa2, "usbdevfs"},     {0x9fa1, "openpromfs"},     {0x7655821, "resctrl"},
    {0x6c6f6f70, "binder"},   {0x958458f6, "hugetlbfs"},  {0x62656570, "configfs"},
    {0x65735543, "fusectl"},  {0x19800202, "mqueue"},     {0x67596969, "rpc_pipefs"},
    {0x5a3c69f0, "apparmorfs"},
};
constexpr unsigned long TmpfsMagic = 0x01021994;
constexpr unsigned long RamfsMagic = 0x858458f6;

// The file system type that the mount table gives for a device ("devtmpfs", "tmpfs"…).
QString mountedType(dev_t device)
{
    QFile table(u"/proc/self/mountinfo"_s);
    if (!table.open(QIODevice::ReadOnly))
        return {};
    const QByteArray wanted = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    for (;;) {
        const QByteArray line = table.readLine();
        if (line.isEmpty())
            return {};
        // "36 35 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw,…": the third field is the
        // device, the first after " - " the type.
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || fields.at(2) != wanted)
            continue;
        const qsizetype separator = line.indexOf(" - ");
        if (separator < 0)
            continue;
        return QString::fromUtf8(line.mid(separator + 3).split(' ').value(0));
    }
}

// The nearest part of path (itself or a parent) that exists.
QString nearestExisting(const QString &path)
{
    QString current = path;
    while (!QFileInfo::exists(current) && current != u"/") {
        const qsizetype slash = current.lastIndexOf(u'/');
        current = slash <= 0 ? u"/"_s : current.left(slash);
    }
    return current;
}

} // namespace

namespace SyncFolderCheck {

std::optional<QString> pathProblem(const QString &path, const QString &home)
{
    if (path.trimmed().isEmpty())
        return QCoreApplication::translate("SyncFolderCheck", "Папка синхронизации не указана");
    if (!path.startsWith(u'/'))
        return QCoreApplication::translate(
            "SyncFolderCheck", "Папку синхронизации нужно указать полным путём, от корня «/»: %1")
            .arg(quoted(path));
    const QString clean = QDir::cleanPath(path);
    if (clean == u"/" || clean.startsWith(u"/.."))
        return QCoreApplication::translate("SyncFolderCheck",
            "Корень файловой системы нельзя сделать папкой синхронизации: выберите папку внутри домашней");
    const QString homeClean = QDir::cleanPath(home);
    const bool homeUsable = homeClean.startsWith(u'/') && homeClean != u"/";
    if (homeUsable) {
        if (clean.startsWith(homeClean + u'/'))
            return std::nullopt; // a folder of the person's own, wherever the home folder lies
        if (clean == homeClean)
            return QCoreApplication::translate("SyncFolderCheck",
                "Домашнюю папку целиком нельзя сделать папкой синхронизации: выберите папку внутри неё");
        if (homeClean.startsWith(clean + u'/'))
            return QCoreApplication::translate("SyncFolderCheck",
                "Папку %1 нельзя сделать папкой синхронизации: в ней лежит домашняя папка. Выберите папку "
                "внутри домашней")
                .arg(quoted(clean));
    }
    for (const QString &system : SystemFolders) {
        if (isAtOrBelow(clean, system))
            return QCoreApplication::translate("SyncFolderCheck",
                "Системную папку %1 и папки в ней нельзя сделать папкой синхронизации: выберите папку внутри "
                "домашней")
                .arg(quoted(system));
    }
    for (const QString &shared : SharedFolders) {
        if (clean == shared)
            return QCoreApplication::translate("SyncFolderCheck",
                "Папку %1 целиком нельзя сделать папкой синхронизации: выберите папку внутри неё или внутри "
                "домашней")
                .arg(quoted(clean));
    }
    return std::nullopt;
}

std::optional<QString> problem(const QString &path, const QString &home)
{
    if (std::optional<QString> text = pathProblem(path, home))
        return text;
    // Where the path really leads: a link on the way may point at the root or a system folder.
    const QString clean = QDir::cleanPath(path);
    const QString existing = nearestExisting(clean);
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (!canonical.isEmpty()) {
        const QString rest = clean.mid(existing.size());
        const QString real = QDir::cleanPath(canonical + rest);
        const QString realHome = QFileInfo(home).canonicalFilePath();
        if (std::optional<QString> text = pathProblem(real, realHome.isEmpty() ? home : realHome))
            return text;
    }
    const int fd = ::open(QFile::encodeName(existing).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt; // not readable: the run reports it in its own words
    const std::optional<QString> pseudo = pseudoFileSystem(fd);
    ::close(fd);
    if (pseudo) {
        return QCoreApplication::translate("SyncFolderCheck",
            "Папка %1 лежит в служебной файловой системе (%2), а не на диске с файлами: её нельзя сделать "
            "папкой синхронизации")
            .arg(quoted(clean), *pseudo);
    }
    return std::nullopt;
}

std::optional<QString> pseudoFileSystem(int fd)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return std::nullopt;
    const auto magic = static_cast<unsigned long>(fs.f_type) & 0xffffffffUL;
    for (const PseudoKind &kind : PseudoKinds) {
        if (kind.magic == magic)
            return QString::fromLatin1(kind.name);
    }
    if (magic == TmpfsMagic || magic == RamfsMagic) {
        // devtmpfs is a tmpfs (or ramfs) to statfs; the mount table tells them apart.
        struct stat st;
        if (::fstat(fd, &st) == 0 && mountedType(st.st_dev) == u"devtmpfs")
            return u"devtmpfs"_s;
    }
    return std::nullopt;
}

bool holdsEntries(const QString &path)
{
    const QDir dir(path);
    return dir.exists() && !dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace SyncFolderCheck
