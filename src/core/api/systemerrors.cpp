/*
 * Builds the Russian texts for file-system failures out of an errno, a path and the action that
 * failed. fileError() is the entry that joins the parts: it shortens the path with quoted() and
 * takes the reason from fileReason(), except for a full disk, which has a sentence of its own. The
 * functions keep no state, and the texts go through Qt's translation under one context.
 */
#include "systemerrors.h"

#include <QCoreApplication>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace SystemErrors {

QString fileReason(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
        return QCoreApplication::translate("SystemErrors", "нет места на диске");
#ifdef EDQUOT
    case EDQUOT:
        return QCoreApplication::translate("SystemErrors", "превышена дисковая квота");
#endif
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("SystemErrors", "нет доступа");
    case ENOENT:
        return QCoreApplication::translate("SystemErrors", "нет такого файла или папки");
    case ENOTDIR:
        return QCoreApplication::translate("SystemErrors", "часть пути не является папкой");
    case EISDIR:
        return QCoreApplication::translate("SystemErrors", "это папка");
    case EROFS:
        return QCoreApplication::translate("SystemErrors", "диск доступен только для чтения");
    case EEXIST:
        return QCoreApplication::translate("SystemErrors", "такой объект уже существует");
    case ENOTEMPTY:
        return QCoreApplication::translate("SystemErrors", "папка не пуста");
    case ENAMETOOLONG:
        return QCoreApplication::translate("SystemErrors", "слишком длинное имя");
    case ELOOP:
        return QCoreApplication::translate("SystemErrors", "слишком много символических ссылок");
    case EBUSY:
    case ETXTBSY:
        return QCoreApplication::translate("SystemErrors", "файл занят");
    case EMFILE:
    case ENFILE:
        return QCoreApplication::translate("SystemErrors", "открыто слишком много файлов");
    case EXDEV:
        return QCoreApplication::translate("SystemErrors", "файлы на разных дисках");
    case EFBIG:
        return QCoreApplication::translate("SystemErrors", "файл слишком велик");
    case EIO:
        return QCoreApplication::translate("SystemErrors", "ошибка ввода-вывода");
    // Keeps the number in the text, so that an error without a wording of its own can still be
    // identified.
    default:
        return QCoreApplication::translate("SystemErrors", "ошибка файловой системы (код %1)")
            .arg(errorNumber);
    }
}

QString quoted(const QString &path)
{
    constexpr qsizetype Longest = 100;
    constexpr qsizetype Head = 40;
    // The quotation marks follow the interface language.
    if (path.size() <= Longest)
        return QCoreApplication::translate("SystemErrors", "«%1»").arg(path);
    // Cut between whole characters: a surrogate pair stays together.
    qsizetype head = Head;
    // A high surrogate as the last character kept would lose its other half, so the head gives it
    // up. The tail does the same below with a leading low surrogate. Both only shorten the text,
    // so the limit holds.
    if (path.at(head - 1).isHighSurrogate())
        --head;
    // The 1 is the ellipsis: a path of 150 characters keeps its first 40 and last 59, which makes
    // 100 inside the quotation marks.
    qsizetype tail = Longest - Head - 1;
    if (path.at(path.size() - tail).isLowSurrogate())
        --tail;
    return QCoreApplication::translate("SystemErrors", "«%1»")
        .arg(path.left(head) + u"…"_s + path.right(tail));
}

FileError fileError(const QString &action, const QString &path, int errorNumber, const QString &fallbackReason)
{
    // The local variable hides the function of the same name, hence the qualified call.
    const QString quoted = SystemErrors::quoted(path);
    // A full disk and an exceeded quota share one sentence, which leaves out the action.
    // fileReason()'s own wordings for these two therefore reach only its direct callers.
    bool full = errorNumber == ENOSPC;
#ifdef EDQUOT
    full = full || errorNumber == EDQUOT;
#endif
    if (full)
        return FileError(
            QCoreApplication::translate("SystemErrors", "Недостаточно места на диске: %1").arg(quoted));
    QString reason = errorNumber != 0 ? fileReason(errorNumber) : fallbackReason;
    if (reason.isEmpty())
        reason = QCoreApplication::translate("SystemErrors", "ошибка файловой системы");
    // Joined with + rather than arg(), so a "%1" inside a path stays as it is.
    return FileError(action + u" "_s + quoted + u": "_s + reason);
}

} // namespace SystemErrors
