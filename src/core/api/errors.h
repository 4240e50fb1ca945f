#pragma once

#include <QString>

#include <exception>

// Base of every failure thrown by the core. errorDescription() is the user-facing text.
class NimbrelError : public std::exception
{
public:
    virtual QString errorDescription() const = 0;
    const char *what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// The error of every API operation.
class DiskAPIError : public NimbrelError
{
public:
    enum class Kind {
        Server,            // message: the service's text
        Transport,         // message: the network's or the client's text
        Unauthorized,      // "Не авторизован"
        NotFound,          // "Не удалось найти запрошенный ресурс"
        InsufficientSpace, // "Недостаточно свободного места"
        Conflict,          // the service's description, else "Ресурс уже существует"
        TooManyRequests,   // "Слишком много запросов"
        Decoding,          // "Ошибка разбора ответа"
    };

    // What a Transport failure says about the service.
    enum class Reach {
        unreached, // the service was not reached, or its answer was lost or unusable
        answered,  // a transfer address answered with a failure status: the service is there
    };

    explicit DiskAPIError(Kind kind, QString message = {});
    static DiskAPIError server(QString message) { return DiskAPIError(Kind::Server, std::move(message)); }
    static DiskAPIError transport(QString message) { return DiskAPIError(Kind::Transport, std::move(message)); }
    // A transfer refused by its address ("Ошибка скачивания", "Ошибка загрузки").
    static DiskAPIError refusedTransfer(QString message);

    Kind kind() const { return m_kind; }
    Reach reach() const { return m_reach; }
    // A Transport failure of the service not reached (connection, time-out, broken reply):
    // offline rather than an error.
    bool isUnreached() const { return m_kind == Kind::Transport && m_reach == Reach::unreached; }
    // The payload of server and transport; for a conflict the service's description of it when
    // it sent one (then also the errorDescription()); empty for the other kinds.
    QString message() const { return m_message; }
    QString errorDescription() const override;

    bool operator==(const DiskAPIError &other) const = default;

private:
    Kind m_kind;
    QString m_message;
    Reach m_reach = Reach::unreached;
};

// A local file-system failure (create a folder, remove, rename, open a file), carrying the
// platform's description of what went wrong.
class FileError : public NimbrelError
{
public:
    explicit FileError(QString description) : m_description(std::move(description)) {}
    QString errorDescription() const override { return m_description; }

private:
    QString m_description;
};

// A failure of the network layer during a file transfer (connection lost, timed out), carrying
// the platform's description.
class TransferError : public NimbrelError
{
public:
    explicit TransferError(QString description) : m_description(std::move(description)) {}
    // The failure of a transfer stopped through its TransferCancel: "Передача отменена".
    static TransferError cancelled();
    bool isCancellation() const { return m_cancelled; }
    QString errorDescription() const override { return m_description; }

private:
    QString m_description;
    bool m_cancelled = false;
};

// The user-facing text of any exception: errorDescription() for ours, what() otherwise.
QString describeError(const std::exception_ptr &error);
