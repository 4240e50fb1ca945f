#include "streamingput.h"

#include <QIODevice>
#include <QSslSocket>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 ChunkSize = 256 * 1024;
constexpr qint64 SocketHighWater = 1024 * 1024;
constexpr qsizetype MaxReplyHead = 64 * 1024;

} // namespace

StreamingPut::StreamingPut(QUrl url, QList<QPair<QByteArray, QByteArray>> headers, QIODevice *body,
                           int idleMs, qint64 wholeMs, QObject *parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_headers(std::move(headers))
    , m_body(body)
    , m_idleMs(idleMs)
    , m_wholeMs(wholeMs)
{
    m_idleTimer.setSingleShot(true);
    m_wholeTimer.setSingleShot(true);
    m_wholeTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { finish(Outcome::TimedOut); });
    connect(&m_wholeTimer, &QTimer::timeout, this, [this] { finish(Outcome::TimedOut); });
}

StreamingPut::~StreamingPut() = default;

QByteArray StreamingPut::header(const QByteArray &name) const
{
    for (const auto &[key, value] : m_replyHeaders) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void StreamingPut::start()
{
    m_remaining = std::max<qint64>(0, m_body->size() - m_body->pos());
    const bool tls = m_url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0;
    if (tls) {
        auto *ssl = new QSslSocket(this);
        connect(ssl, &QSslSocket::encrypted, this, &StreamingPut::sendHead);
        m_socket = ssl;
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &StreamingPut::sendHead);
    }
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        m_idleTimer.start(m_idleMs);
        pump();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        m_idleTimer.start(m_idleMs);
        readReply();
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, &StreamingPut::socketFailed);
    connect(m_socket, &QTcpSocket::disconnected, this, &StreamingPut::socketFailed);

    m_idleTimer.start(m_idleMs);
    m_wholeTimer.start(std::max<qint64>(0, m_wholeMs));
    if (tls)
        static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(m_url.host(), quint16(m_url.port(443)));
    else
        m_socket->connectToHost(m_url.host(), quint16(m_url.port(80)));
}

void StreamingPut::sendHead()
{
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    const QByteArray host = m_url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1();

    QByteArray head = "PUT " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : std::as_const(m_headers))
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(m_remaining) + "\r\nConnection: close\r\n\r\n";
    m_socket->write(head);
    pump();
}

void StreamingPut::pump()
{
    if (m_done || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    while (m_remaining > 0 && m_socket->bytesToWrite() < SocketHighWater) {
        const QByteArray chunk = m_body->read(std::min(ChunkSize, m_remaining));
        if (chunk.isEmpty()) {
            const QString reason = m_body->errorString();
            finish(Outcome::ReadError, reason.isEmpty() || m_body->atEnd()
                                           ? u"файл стал короче во время загрузки"_s
                                           : reason);
            return;
        }
        m_socket->write(chunk);
        m_remaining -= chunk.size();
    }
}

void StreamingPut::readReply()
{
    if (m_done)
        return;
    m_replyHead += m_socket->readAll();
    for (;;) {
        const qsizetype end = m_replyHead.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_replyHead.size() > MaxReplyHead)
                finish(Outcome::NotHttp);
            return;
        }
        const QList<QByteArray> lines = m_replyHead.left(end).split('\n');
        m_replyHead = m_replyHead.mid(end + 4);
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        bool ok = false;
        const int status = statusLine.size() >= 2 ? statusLine.at(1).toInt(&ok) : 0;
        if (!statusLine.first().startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
            finish(Outcome::NotHttp);
            return;
        }
        if (status < 200)
            continue; // 100 Continue and other interim replies
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                m_replyHeaders.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        m_status = status;
        // A success before the server can have read the whole body means the body did not
        // arrive whole, whatever the status says.
        if (status < 300 && (m_remaining > 0 || m_socket->bytesToWrite() > 0)) {
            finish(Outcome::NetworkError, u"Соединение прервано до конца загрузки"_s);
            return;
        }
        finish(Outcome::Replied);
        return;
    }
}

void StreamingPut::socketFailed()
{
    if (m_done)
        return;
    // A server may answer and close before it has read the whole body: its reply counts.
    if (m_socket->bytesAvailable() > 0 || !m_replyHead.isEmpty())
        readReply();
    if (!m_done)
        finish(Outcome::NetworkError, m_socket->errorString());
}

void StreamingPut::finish(Outcome outcome, const QString &errorString)
{
    if (m_done)
        return;
    m_done = true;
    m_outcome = outcome;
    m_errorString = errorString;
    m_idleTimer.stop();
    m_wholeTimer.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    Q_EMIT finished();
}
