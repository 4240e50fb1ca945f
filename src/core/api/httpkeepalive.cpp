#include "httpkeepalive.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <QCoroTimer>

#include <algorithm>

namespace {

constexpr qsizetype MaxHeaderBytes = 64 * 1024;
constexpr int MaxSends = 4; // the first send and three more, as the manager does

QString originOf(const QUrl &url)
{
    return url.scheme().toLower() + u"://" + url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLower();
}

bool isHttps(const QUrl &url)
{
    return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
}

int networkErrorOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::NetworkError:
        return QNetworkReply::RemoteHostClosedError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// Resumes once the socket has news (bytes, a state change, an error) or after ms.
QCoro::Task<void> waitForNews(QAbstractSocket *socket, qint64 ms)
{
    QTimer wake;
    wake.setSingleShot(true);
    const auto now = [&wake] { wake.start(0); };
    QObject::connect(socket, &QAbstractSocket::readyRead, &wake, now);
    QObject::connect(socket, &QAbstractSocket::stateChanged, &wake, now);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &wake, now);
    QObject::connect(socket, &QAbstractSocket::bytesWritten, &wake, now);
    wake.start(int(std::clamp<qint64>(ms, 0, 24 * 3600 * 1000)));
    co_await wake;
}

} // namespace

QByteArray HttpKeepAlive::Reply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// What one send on one connection gave.
struct HttpKeepAlive::Attempt {
    Reply reply;
    bool anyByte = false;  // a byte of the reply arrived
    bool reusable = false; // the connection can carry the next request
};

namespace {

// The reply as it is read: status line, headers, then the body by its framing.
struct Parse {
    enum class Phase { Status, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };
    Phase phase = Phase::Status;
    qint64 contentLength = -1;
    qint64 chunkLeft = 0;
    bool chunked = false;
    bool untilClose = false;
    bool keepAlive = true;
    bool http10 = false;
    qsizetype headerBytes = 0;
};

} // namespace

HttpKeepAlive::HttpKeepAlive(QObject *parent)
    : QObject(parent)
{
}

HttpKeepAlive *HttpKeepAlive::of(QObject *parent)
{
    if (auto *pool = parent->findChild<HttpKeepAlive *>(QString(), Qt::FindDirectChildrenOnly))
        return pool;
    return new HttpKeepAlive(parent);
}

bool HttpKeepAlive::handles(const QUrl &url, const QByteArray &method, bool hasBody)
{
    const QString scheme = url.scheme().toLower();
    return !hasBody && (method == "GET" || method == "HEAD") && (scheme == u"http" || scheme == u"https")
        && !url.host().isEmpty();
}

QAbstractSocket *HttpKeepAlive::takeIdle(const QString &origin)
{
    QList<QAbstractSocket *> &list = m_idle[origin];
    while (!list.isEmpty()) {
        QAbstractSocket *socket = list.takeLast();
        socket->disconnect(this);
        const QVariant since = socket->property("nimbrelIdleSince");
        const bool fresh = since.isValid() && QDeadlineTimer::current().deadline() - since.toLongLong() < idleKeepMs;
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0 && fresh)
            return socket;
        drop(socket);
    }
    return nullptr;
}

void HttpKeepAlive::keep(const QString &origin, QAbstractSocket *socket)
{
    QList<QAbstractSocket *> &list = m_idle[origin];
    if (list.size() >= maxIdlePerOrigin) {
        drop(socket);
        return;
    }
    socket->setProperty("nimbrelIdleSince", QDeadlineTimer::current().deadline());
    // Closed by the server, or anything arriving unasked: not usable any more.
    const auto gone = [this, origin, socket] {
        m_idle[origin].removeOne(socket);
        drop(socket);
    };
    connect(socket, &QAbstractSocket::disconnected, this, gone);
    connect(socket, &QAbstractSocket::readyRead, this, gone);
    list.append(socket);
}

void HttpKeepAlive::drop(QAbstractSocket *socket)
{
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

QCoro::Task<HttpKeepAlive::Reply> HttpKeepAlive::send(QUrl url, QByteArray method,
                                                      QList<QPair<QByteArray, QByteArray>> headers, int idleMs,
                                                      qint64 wholeMs)
{
    const QDeadlineTimer deadline(std::max<qint64>(0, wholeMs), Qt::PreciseTimer);
    const QString origin = originOf(url);
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: "
        + url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toUtf8() + "\r\n";
    for (const auto &[name, value] : std::as_const(headers))
        request += name + ": " + value + "\r\n";
    request += "Connection: keep-alive\r\n\r\n";
    const bool head = method == "HEAD";
    QPointer<HttpKeepAlive> self(this);

    Attempt attempt;
    for (int send = 0; send < MaxSends; ++send) {
        QAbstractSocket *socket = takeIdle(origin);
        const bool reused = socket != nullptr;
        if (!socket) {
            if (isHttps(url)) {
                auto *ssl = new QSslSocket(this);
                ssl->connectToHostEncrypted(url.host(), quint16(url.port(443)));
                socket = ssl;
            } else {
                socket = new QTcpSocket(this);
                socket->connectToHost(url.host(), quint16(url.port(80)));
            }
        }
        QPointer<QAbstractSocket> guard(socket);
        socket->write(request);

        attempt = Attempt{};
        Parse p;
        QElapsedTimer idle;
        idle.start();
        bool failed = false;
        bool timedOut = false;
        while (p.phase != Parse::Phase::Done) {
            bool progressed = false;
            // Status line, headers, chunk framing: lines.
            while (p.phase != Parse::Phase::Done && p.phase != Parse::Phase::Body
                   && p.phase != Parse::Phase::ChunkData && socket->canReadLine()) {
                const QByteArray line = socket->readLine();
                progressed = true;
                attempt.anyByte = true;
                p.headerBytes += line.size();
                if (p.headerBytes > MaxHeaderBytes) {
                    failed = true;
                    attempt.reply.networkError = QNetworkReply::ProtocolFailure;
                    break;
                }
                const QByteArray text = line.trimmed();
                switch (p.phase) {
                case Parse::Phase::Status: {
                    if (!text.startsWith("HTTP/1.")) {
                        attempt.reply.outcome = Outcome::NotHttp;
                        failed = true;
                        break;
                    }
                    p.http10 = text.startsWith("HTTP/1.0");
                    p.keepAlive = !p.http10;
                    const QList<QByteArray> parts = text.split(' ');
                    bool ok = false;
                    attempt.reply.status = parts.size() >= 2 ? parts.at(1).toInt(&ok) : 0;
                    if (!ok || attempt.reply.status < 100 || attempt.reply.status > 999) {
                        attempt.reply.outcome = Outcome::NotHttp;
                        failed = true;
                        break;
                    }
                    attempt.reply.headers.clear();
                    p.phase = Parse::Phase::Headers;
                    break;
                }
                case Parse::Phase::Headers: {
                    if (!text.isEmpty()) {
                        const qsizetype colon = text.indexOf(':');
                        if (colon <= 0) {
                            failed = true;
                            attempt.reply.networkError = QNetworkReply::ProtocolFailure;
                            break;
                        }
                        const QByteArray name = text.left(colon).trimmed();
                        const QByteArray value = text.mid(colon + 1).trimmed();
                        attempt.reply.headers.append({name, value});
                        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                            bool ok = false;
                            p.contentLength = value.toLongLong(&ok);
                            if (!ok || p.contentLength < 0) {
                                failed = true;
                                attempt.reply.networkError = QNetworkReply::ProtocolFailure;
                            }
                        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
                            p.chunked = value.toLower().contains("chunked");
                        } else if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
                            const QByteArray lower = value.toLower();
                            if (lower.contains("close"))
                                p.keepAlive = false;
                            else if (lower.contains("keep-alive"))
                                p.keepAlive = true;
                        }
                        break;
                    }
                    const int status = attempt.reply.status;
                    if (status < 200) { // an interim reply: the real one follows
                        p = Parse{};
                        p.headerBytes = 0;
                        break;
                    }
                    if (head || status == 204 || status == 304) {
                        p.phase = Parse::Phase::Done;
                    } else if (p.chunked) {
                        p.phase = Parse::Phase::ChunkSize;
                    } else if (p.contentLength >= 0) {
                        p.phase = p.contentLength == 0 ? Parse::Phase::Done : Parse::Phase::Body;
                    } else {
                        p.untilClose = true;
                        p.keepAlive = false;
                        p.phase = Parse::Phase::Body;
                    }
                    if (p.contentLength > 0)
                        attempt.reply.body.reserve(qsizetype(std::min<qint64>(p.contentLength, 64 << 20)));
                    break;
                }
                case Parse::Phase::ChunkSize: {
                    bool ok = false;
                    const qsizetype semicolon = text.indexOf(';');
                    p.chunkLeft = (semicolon >= 0 ? text.left(semicolon) : text).trimmed().toLongLong(&ok, 16);
                    if (!ok || p.chunkLeft < 0) {
                        failed = true;
                        attempt.reply.networkError = QNetworkReply::ProtocolFailure;
                        break;
                    }
                    p.phase = p.chunkLeft == 0 ? Parse::Phase::Trailers : Parse::Phase::ChunkData;
                    break;
                }
                case Parse::Phase::ChunkEnd:
                    p.phase = Parse::Phase::ChunkSize;
                    break;
                case Parse::Phase::Trailers:
                    if (text.isEmpty())
                        p.phase = Parse::Phase::Done;
                    break;
                default:
                    break;
                }
                if (failed)
                    break;
            }
            if (failed)
                break;
            // Body bytes.
            if ((p.phase == Parse::Phase::Body || p.phase == Parse::Phase::ChunkData) && socket->bytesAvailable() > 0) {
                progressed = true;
                attempt.anyByte = true;
                if (p.untilClose) {
                    attempt.reply.body += socket->readAll();
                } else {
                    qint64 &left = p.phase == Parse::Phase::Body ? p.contentLength : p.chunkLeft;
                    const QByteArray bytes = socket->read(left);
                    attempt.reply.body += bytes;
                    left -= bytes.size();
                    if (left == 0)
                        p.phase = p.phase == Parse::Phase::Body ? Parse::Phase::Done : Parse::Phase::ChunkEnd;
                }
            }
            if (p.phase == Parse::Phase::Done || progressed)
                continue;
            if (socket->state() != QAbstractSocket::ConnectedState && socket->state() != QAbstractSocket::HostLookupState
                && socket->state() != QAbstractSocket::ConnectingState && socket->bytesAvailable() == 0) {
                if (p.untilClose) {
                    p.phase = Parse::Phase::Done;
                    continue;
                }
                failed = true;
                attempt.reply.networkError = networkErrorOf(
                    socket->error() == QAbstractSocket::UnknownSocketError ? QAbstractSocket::RemoteHostClosedError
                                                                           : socket->error());
                break;
            }
            if (deadline.hasExpired() || idle.elapsed() >= idleMs) {
                timedOut = true;
                break;
            }
            const qint64 before = socket->bytesAvailable();
            co_await waitForNews(socket, std::min<qint64>(idleMs - idle.elapsed(), deadline.remainingTime()));
            if (!self || !guard) {
                Reply gone;
                gone.networkError = QNetworkReply::OperationCanceledError;
                co_return gone;
            }
            if (socket->bytesAvailable() > before)
                idle.restart();
        }

        if (!failed && !timedOut) {
            attempt.reply.outcome = Outcome::Finished;
            if (p.keepAlive && !p.untilClose && socket->bytesAvailable() == 0
                && socket->state() == QAbstractSocket::ConnectedState)
                keep(origin, socket);
            else
                drop(socket);
            co_return attempt.reply;
        }
        drop(socket);
        if (timedOut) {
            attempt.reply.outcome = Outcome::TimedOut;
            co_return attempt.reply;
        }
        if (attempt.reply.outcome == Outcome::NotHttp)
            co_return attempt.reply;
        attempt.reply.outcome = Outcome::NetworkError;
        // A connection that closed before a byte of the reply: sent again on a new one.
        const bool closedEarly = !attempt.anyByte
            && (reused || attempt.reply.networkError == QNetworkReply::RemoteHostClosedError);
        if (!closedEarly || deadline.hasExpired())
            co_return attempt.reply;
    }
    co_return attempt.reply;
}
