#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcInstance, "nimbrel.instance")

namespace {

// A message is a 4-byte big-endian length and that many bytes of a JSON array of strings.
constexpr qint64 kMaxMessage = 64 * 1024;
constexpr int kConnectionTimeoutMs = 5000;
const char kAck = 'k';

QByteArray frame(const QStringList &arguments)
{
    const QByteArray body = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    QByteArray message(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), message.data());
    return message + body;
}

// The arguments of a complete message, or nothing when it is malformed.
std::optional<QStringList> parse(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue &value : document.array()) {
        if (!value.isString())
            return std::nullopt;
        arguments.append(value.toString());
    }
    return arguments;
}

} // namespace

SingleInstance::SingleInstance(QString key, QString folder, QObject *parent)
    : QObject(parent)
{
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QDir().mkpath(folder);
    m_lockPath = QDir(folder).filePath(key + u".lock"_s);
    m_socketPath = QDir(folder).filePath(key + u".socket"_s);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

QString SingleInstance::defaultKey()
{
    const QString profile = qEnvironmentVariable("NIMBREL_SETTINGS_DIR");
    if (profile.isEmpty())
        return u"nimbrel"_s;
    const QByteArray hash = QCryptographicHash::hash(QDir(profile).absolutePath().toUtf8(),
                                                     QCryptographicHash::Sha256);
    return u"nimbrel-"_s + QString::fromLatin1(hash.toHex().left(12));
}

SingleInstance::Role SingleInstance::start(const QStringList &arguments, int timeoutMs)
{
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // Held for the whole run: never stale by age, only when its owner has gone.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        if (listen())
            return Role::Primary;
        // Without a socket later starts cannot reach this one, but this one still runs.
        qCWarning(lcInstance) << "cannot listen on" << m_socketPath << m_server->errorString();
        return Role::Primary;
    }
    m_lock.reset();
    if (handOver(arguments, timeoutMs))
        return Role::Secondary;
    return Role::Failed;
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket file still there was left by a run that died.
    QLocalServer::removeServer(m_socketPath);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return m_server->listen(m_socketPath);
}

bool SingleInstance::handOver(const QStringList &arguments, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    const QByteArray message = frame(arguments);
    // The primary may hold the lock a moment before it listens: try again until the deadline.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(message);
            while (socket.bytesToWrite() > 0 && !deadline.hasExpired())
                socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
            while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState
                   && !deadline.hasExpired())
                socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            if (socket.read(1) == QByteArray(1, kAck))
                return true;
        }
        if (deadline.hasExpired())
            break;
        QThread::msleep(50);
    }
    qCWarning(lcInstance) << "the running instance did not answer on" << m_socketPath;
    return false;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        // A client that never completes its message is dropped.
        QTimer::singleShot(kConnectionTimeoutMs, socket, [socket] { socket->abort(); });
        readMessage(socket);
    }
}

void SingleInstance::readMessage(QLocalSocket *socket)
{
    if (socket->bytesAvailable() < 4)
        return;
    char head[4];
    socket->peek(head, 4);
    const quint32 length = qFromBigEndian<quint32>(head);
    if (length > kMaxMessage) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < 4 + qint64(length))
        return;
    socket->skip(4);
    const std::optional<QStringList> arguments = parse(socket->read(length));
    if (!arguments) {
        socket->abort();
        return;
    }
    socket->write(QByteArray(1, kAck));
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT argumentsReceived(*arguments);
}
