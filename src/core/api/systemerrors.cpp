/*
 * Turns Qt network errors, Qt socket errors and errno values into fixed Russian texts through
 * stateless lookups, grouping codes that mean the same to a person. Each lookup has a default, so
 * an unlisted code still yields a text. The file-error builder wraps the errno lookup in a full
 * sentence with the action and the path, treating a full disk separately.
 */
#include "systemerrors.h"

#include <cerrno>

using namespace Qt::StringLiterals;

namespace SystemErrors {

QString networkText(QNetworkReply::NetworkError error)
{
    using E = QNetworkReply::NetworkError;
    switch (error) {
    case E::ConnectionRefusedError:
        return u"Сервер отклонил соединение"_s;
    case E::RemoteHostClosedError:
        return u"Соединение с сервером прервано"_s;
    case E::ContentReSendError:
        // The connection broke before any reply: the request is not sent a second time.
        return u"Соединение с сервером прервано до ответа"_s;
    case E::HostNotFoundError:
        return u"Сервер не найден"_s;
    case E::TimeoutError:
    // Qt reports an expired transfer timeout with this code, but also a plain abort(). A caller
    // that aborts on purpose must tell the two apart before asking for the text.
    case E::OperationCanceledError:
        return u"Превышено время ожидания ответа сервера"_s;
    case E::SslHandshakeFailedError:
        return u"Не удалось установить защищённое соединение"_s;
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
        return u"Сеть недоступна"_s;
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError:
        return u"Некорректное перенаправление"_s;
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
        return u"Ошибка прокси-сервера"_s;
    case E::ProtocolUnknownError:
    case E::ProtocolFailure:
    case E::ProtocolInvalidOperationError:
        return u"Некорректный ответ"_s;
    // Errors that stand for HTTP statuses, such as ContentNotFoundError for 404, also end up here.
    default:
        return u"Ошибка сети"_s;
    }
}

// Kept apart from networkText() because the two enums number their errors differently; a shared
// cause gets the same wording in both.
QString socketText(QAbstractSocket::SocketError error)
{
    using E = QAbstractSocket::SocketError;
    switch (error) {
    case E::ConnectionRefusedError:
        return u"Сервер отклонил соединение"_s;
    case E::RemoteHostClosedError:
        return u"Соединение с сервером прервано"_s;
    case E::HostNotFoundError:
        return u"Сервер не найден"_s;
    case E::SocketTimeoutError:
        return u"Превышено время ожидания ответа сервера"_s;
    case E::SslHandshakeFailedError:
    case E::SslInternalError:
    case E::SslInvalidUserDataError:
        return u"Не удалось установить защищённое соединение"_s;
    case E::NetworkError:
    case E::TemporaryError:
        return u"Сеть недоступна"_s;
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyConnectionTimeoutError:
    case E::ProxyNotFoundError:
    case E::ProxyProtocolError:
    case E::ProxyAuthenticationRequiredError:
        return u"Ошибка прокси-сервера"_s;
    default:
        return u"Ошибка сети"_s;
    }
}

// The texts start in lower case and have no full stop because fileError() puts them after a colon.
// 0 has no case of its own and would read as "код 0", so callers should test for it first.
QString fileReason(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
        return u"нет места на диске"_s;
#ifdef EDQUOT
    // Not every platform defines EDQUOT, hence the guard here and in fileError().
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
        // The number is kept so that an unlisted failure can still be identified: EINVAL gives
        // "(код 22)".
        return u"ошибка файловой системы (код %1)"_s.arg(errorNumber);
    }
}

FileError fileError(const QString &action, const QString &path, int errorNumber, const QString &fallbackReason)
{
    const QString quoted = u"«"_s + path + u"»"_s;
    // A full disk or an exhausted quota gets a sentence of its own, in which action and
    // fallbackReason are not used.
    bool full = errorNumber == ENOSPC;
#ifdef EDQUOT
    full = full || errorNumber == EDQUOT;
#endif
    if (full)
        return FileError(u"Недостаточно места на диске: "_s + quoted);
    // fallbackReason counts only when errorNumber is 0; a known errno takes precedence over it.
    QString reason = errorNumber != 0 ? fileReason(errorNumber) : fallbackReason;
    if (reason.isEmpty())
        reason = u"ошибка файловой системы"_s;
    // For "Не удалось записать файл", "/tmp/a" and EACCES this gives "Не удалось записать файл
    // «/tmp/a»: нет доступа".
    return FileError(action + u" "_s + quoted + u": "_s + reason);
}

} // namespace SystemErrors
