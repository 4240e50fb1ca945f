#include "errors.h"

using namespace Qt::StringLiterals;

const char *NimbrelError::what() const noexcept
{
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
    error.m_reach = Reach::answered;
    return error;
}

QString DiskAPIError::errorDescription() const
{
    // The service's own words for a known status come first.
    if (!m_message.isEmpty())
        return m_message;
    switch (m_kind) {
    case Kind::Server:
    case Kind::Transport:
        return m_message;
    case Kind::Unauthorized:
        return u"Не авторизован"_s;
    case Kind::NotFound:
        return u"Не удалось найти запрошенный ресурс"_s;
    case Kind::InsufficientSpace:
        return u"Недостаточно свободного места"_s;
    case Kind::Conflict:
        return u"Ресурс уже существует"_s;
    case Kind::TooManyRequests:
        return u"Слишком много запросов"_s;
    case Kind::Decoding:
        return u"Ошибка разбора ответа"_s;
    }
    return m_message;
}

TransferError TransferError::cancelled()
{
    TransferError error(u"Передача отменена"_s);
    error.m_cancelled = true;
    return error;
}

QString describeError(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const NimbrelError &e) {
        return e.errorDescription();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"Неизвестная ошибка"_s;
    }
}
