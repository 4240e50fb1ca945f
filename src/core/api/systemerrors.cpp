#include "systemerrors.h"

#include <cerrno>

using namespace Qt::StringLiterals;

namespace SystemErrors {

QString fileReason(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
        return u"нет места на диске"_s;
#ifdef EDQUOT
    case EDQUOT:
        return u"превышена дисковая квота"_s;
#endif
    case EACCES:
    case EPERM:
        return u"нет доступа"_s;
    case ENOENT:
        return u"нет такого файла или папки"_s;
    case ENOTDIR:
        return u"часть пути не является папкой"_s;
    case EISDIR:
        return u"это папка"_s;
    case EROFS:
        return u"диск доступен только для чтения"_s;
    case EEXIST:
        return u"такой объект уже существует"_s;
    case ENOTEMPTY:
        return u"папка не пуста"_s;
    case ENAMETOOLONG:
        return u"слишком длинное имя"_s;
    case ELOOP:
        return u"слишком много символических ссылок"_s;
    case EBUSY:
    case ETXTBSY:
        return u"файл занят"_s;
    case EMFILE:
    case ENFILE:
        return u"открыто слишком много файлов"_s;
    case EXDEV:
        return u"файлы на разных дисках"_s;
    case EFBIG:
        return u"файл слишком велик"_s;
    case EIO:
        return u"ошибка ввода-вывода"_s;
    default:
        return u"ошибка файловой системы (код %1)"_s.arg(errorNumber);
    }
}

QString quoted(const QString &path)
{
    constexpr qsizetype Longest = 100;
    constexpr qsizetype Head = 40;
    if (path.size() <= Longest)
        return u"«"_s + path + u"»"_s;
    // Cut between whole characters: a surrogate pair stays together.
    qsizetype head = Head;
    if (path.at(head - 1).isHighSurrogate())
        --head;
    qsizetype tail = Longest - Head - 1;
    if (path.at(path.size() - tail).isLowSurrogate())
        --tail;
    return u"«"_s + path.left(head) + u"…"_s + path.right(tail) + u"»"_s;
}

FileError fileError(const QString &action, const QString &path, int errorNumber, const QString &fallbackReason)
{
    const QString quoted = SystemErrors::quoted(path);
    bool full = errorNumber == ENOSPC;
#ifdef EDQUOT
    full = full || errorNumber == EDQUOT;
#endif
    if (full)
        return FileError(u"Недостаточно места на диске: "_s + quoted);
    QString reason = errorNumber != 0 ? fileReason(errorNumber) : fallbackReason;
    if (reason.isEmpty())
        reason = u"ошибка файловой системы"_s;
    return FileError(action + u" "_s + quoted + u": "_s + reason);
}

} // namespace SystemErrors
