/*
 * Gives the core's exceptions their user-facing text. A DiskAPIError answers with the message it
 * was built with and falls back to a translated text for its kind; what() hands the same text on
 * as UTF-8, and describeError() unwraps an exception pointer to reach either one.
 */
#include "errors.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

const char *NimbrelError::what() const noexcept
{
    // Kept in the object so that the returned pointer outlives this call; the next what() on the
    // same object replaces the bytes.
    m_what = errorDescription().toUtf8();
    return m_what.constData();
}

DiskAPIError::DiskAPIError(Kind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
{
}

DiskAPIError DiskAPIError::refusedTransfer(QString message)
{
    DiskAPIError error(Kind::Transport, std::move(message));
    // A new error starts as unreached, so without this line isUnreached() would report the refusal
    // as being offline.
    error.m_reach = Reach::answered;
    return error;
}

QString DiskAPIError::errorDescription() const
{
    // The service's own words for a known status come first.
    if (!m_message.isEmpty())
        return m_message;
    switch (m_kind) {
    // Only an empty message gets this far, so these two kinds then yield an empty text.
    case Kind::Server:
    case Kind::Transport:
        return m_message;
    case Kind::Unauthorized:
        return QCoreApplication::translate("DiskAPIError", "Не авторизован");
    case Kind::NotFound:
        return QCoreApplication::translate("DiskAPIError", "Не удалось найти запрошенный ресурс");
    case Kind::InsufficientSpace:
        return QCoreApplication::translate("DiskAPIError", "Недостаточно свободного места");
    case Kind::Conflict:
        return QCoreApplication::translate("DiskAPIError", "Ресурс уже существует");
    case Kind::TooManyRequests:
        return QCoreApplication::translate("DiskAPIError", "Слишком много запросов");
    case Kind::Decoding:
        return QCoreApplication::translate("DiskAPIError", "Ошибка разбора ответа");
    }
    return m_message;
}

TransferError TransferError::cancelled()
{
    TransferError error(QCoreApplication::translate("DiskAPIError", "Передача отменена"));
    error.m_cancelled = true;
    return error;
}

QString describeError(const std::exception_ptr &error)
{
    // Rethrowing a null pointer is undefined, so it gives an empty text instead.
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const NimbrelError &e) {
        return e.errorDescription();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QCoreApplication::translate("DiskAPIError", "Неизвестная ошибка");
    }
}
