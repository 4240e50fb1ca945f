/*
 * Sends a bodiless request over an idle connection of the same origin or a new one, feeds what
 * arrives to an HttpReplyParser, and returns the connection to the idle list when the reply leaves
 * it usable. While a reply is incomplete, send() suspends on SocketNews, which wakes it for socket
 * events, a limit, the pool's destruction or the application's end. A socket is either in m_idle,
 * watched by the pool's own slots, or held by one running send(). After each wake-up the pool and
 * the socket may be gone, so both are checked first.
 */
#include "httpkeepalive.h"

#include "httpreplyparser.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkReply>
#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <memory>

namespace {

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

// Resumes the awaiting coroutine at the socket's first news (bytes, a state change, an error,
// bytes written) on the next turn of the event loop, or once ms have passed; at once when the
// socket is destroyed with its pool, so a client destroyed mid-request ends its requests with
// it (as the manager's replies end when it is destroyed).
class SocketNews
{
public:
    SocketNews(QAbstractSocket *socket, qint64 ms)
        : m_state(std::make_shared<State>())
    {
        m_state->socket = socket;
        // The clamp keeps the value within an int for QTimer (a day is 86,400,000 ms) and turns a
        // limit already past into a wait of 0, so the coroutine still resumes.
        m_state->ms = int(std::clamp<qint64>(ms, 0, 24 * 3600 * 1000));
    }

    // When the application ends, the requests still under way end too (as the manager's do),
    // so that none waits for news that no event loop will ever deliver.
    static void endAll()
    {
        // Set first, so that a coroutine resumed below sees ending() and returns instead of
        // opening another connection.
        s_ending = true;
        // fire() removes its state from pending(), and the coroutine it resumes may destroy other
        // states. The set is therefore copied first, as weak pointers, and those that died
        // meanwhile fail to lock.
        QList<std::weak_ptr<State>> waiting;
        for (State *state : std::as_const(pending()))
            waiting.append(state->weak);
        for (const std::weak_ptr<State> &weak : std::as_const(waiting)) {
            if (const std::shared_ptr<State> alive = weak.lock())
                alive->fire();
        }
    }
    static bool ending() { return s_ending; }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        State *state = m_state.get();
        state->weak = m_state;
        pending().insert(state);
        state->handle = handle;
        state->timer.setSingleShot(true);
        // News of the socket resumes from the event loop, never from inside the socket's own
        // signal (the request's end may free the client, and with it the socket). The socket
        // destroyed with its pool resumes at once: its requests end with it.
        const auto later = [state] { state->timer.start(0); };
        const auto now = [weak = std::weak_ptr<State>(m_state)] {
            // The state lives on until fire() returns, even when the coroutine it resumes ends.
            if (const std::shared_ptr<State> alive = weak.lock())
                alive->fire();
        };
        // The timer is the receiver of these connections, so they vanish with the state and the
        // bare pointer in later stays valid. start(0) replaces the running wait, and several
        // signals in one turn give one resumption.
        QObject::connect(state->socket, &QAbstractSocket::readyRead, &state->timer, later);
        QObject::connect(state->socket, &QAbstractSocket::stateChanged, &state->timer, later);
        QObject::connect(state->socket, &QAbstractSocket::errorOccurred, &state->timer, later);
        QObject::connect(state->socket, &QAbstractSocket::bytesWritten, &state->timer, later);
        QObject::connect(state->socket, &QObject::destroyed, &state->timer, now);
        QObject::connect(&state->timer, &QTimer::timeout, &state->timer, now);
        state->timer.start(state->ms);
    }
    void await_resume() noexcept {}

private:
    struct State {
        ~State() { pending().remove(this); }
        std::weak_ptr<State> weak;
        QPointer<QAbstractSocket> socket;
        int ms = 0;
        QTimer timer;
        std::coroutine_handle<> handle;

        void fire()
        {
            if (!handle)
                return;
            pending().remove(this);
            timer.stop();
            timer.disconnect();
            if (socket)
                QObject::disconnect(socket, nullptr, &timer, nullptr);
            // The handle is emptied before resuming, since the coroutine may run to its end inside
            // resume() and a second fire() must find nothing to resume.
            std::exchange(handle, {}).resume();
        }
    };
    static QSet<State *> &pending()
    {
        static QSet<State *> states;
        return states;
    }
    static inline bool s_ending = false;
    std::shared_ptr<State> m_state;
};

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

HttpKeepAlive::HttpKeepAlive(QObject *parent)
    : QObject(parent)
{
    // A static local is initialized once per process, so however many pools are made, endAll() is
    // registered once, to run when the QCoreApplication is destroyed.
    static const bool registered = [] {
        qAddPostRoutine(SocketNews::endAll);
        return true;
    }();
    Q_UNUSED(registered);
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
        // The pool's slots must go before the socket is handed out: left connected, they would
        // take the next reply's first bytes as unasked and drop the socket.
        socket->disconnect(this);
        const QVariant since = socket->property("nimbrelIdleSince");
        // Age is checked when a socket is wanted, not by a timer: one kept at 100000 is still
        // taken at 129999 and dropped at 130000.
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
    // Disconnected first because abort() can emit disconnected, which would run the slot of keep()
    // again. Deleted later because that slot calls this from inside a signal of the same socket.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

QCoro::Task<HttpKeepAlive::Reply> HttpKeepAlive::send(QUrl url, QByteArray method,
                                                      QList<QPair<QByteArray, QByteArray>> headers, int idleMs,
                                                      qint64 wholeMs)
{
    // One deadline covers every repeated send, while the idle limit starts anew with each.
    // Negative values are raised to 0, because QDeadlineTimer takes -1 as never expiring.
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
        if (SocketNews::ending()) {
            attempt.reply.outcome = Outcome::NetworkError;
            attempt.reply.networkError = QNetworkReply::OperationCanceledError;
            co_return attempt.reply;
        }
        QAbstractSocket *socket = takeIdle(origin);
        const bool reused = socket != nullptr;
        if (!socket) {
            if (isHttps(url)) {
                auto *ssl = new QSslSocket(this);
                ssl->connectToHostEncrypted(url.host(), quint16(url.port(443)));
                socket = ssl;
            } else {
                socket = new QTcpSocket(this);
                // An address needs no lookup (and leaves none behind when the request ends).
                if (const QHostAddress address(url.host()); !address.isNull())
                    socket->connectToHost(address, quint16(url.port(80)));
                else
                    socket->connectToHost(url.host(), quint16(url.port(80)));
            }
        }
        QPointer<QAbstractSocket> guard(socket);
        // Written before the connection is up: the socket buffers the bytes and sends them once
        // connected, or for TLS once encrypted.
        socket->write(request);

        attempt = Attempt{};
        HttpReplyParser parser(head);
        bool unasked = false; // bytes after the reply
        QElapsedTimer idle;
        idle.start();
        bool failed = false;
        bool timedOut = false;
        // Received bytes are taken first, then the connection's state is looked at, then the
        // limits. So a reply that came whole just before the server closed is still parsed, and
        // one that runs to the close is completed by endOfInput().
        while (!parser.isFinished()) {
            if (socket->bytesAvailable() > 0) {
                const QByteArray bytes = socket->read(socket->bytesAvailable());
                attempt.anyByte = true;
                unasked = parser.feed(bytes) < bytes.size();
                continue;
            }
            if (socket->state() != QAbstractSocket::ConnectedState && socket->state() != QAbstractSocket::HostLookupState
                && socket->state() != QAbstractSocket::ConnectingState) {
                if (parser.endOfInput())
                    break;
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
            {
                // The wait is the shorter remainder: with idleMs 60000, 45000 ms elapsed and 9000
                // ms left of the whole limit, it lasts at most 9000 ms. The inner block destroys
                // it before the checks below.
                SocketNews news(socket, std::min<qint64>(idleMs - idle.elapsed(), deadline.remainingTime()));
                co_await news;
            }
            // When the pool is destroyed, the coroutine resumes here from inside the socket's
            // destroyed signal. Neither object may be touched then, so a local Reply is returned,
            // whose default outcome is NetworkError.
            if (!self || !guard || SocketNews::ending()) {
                Reply gone;
                gone.networkError = QNetworkReply::OperationCanceledError;
                co_return gone;
            }
            if (socket->bytesAvailable() > 0)
                idle.restart();
        }
        if (parser.state() == HttpReplyParser::State::NotHttp) {
            attempt.reply.outcome = Outcome::NotHttp;
            failed = true;
        } else if (parser.state() == HttpReplyParser::State::Failed && !failed) {
            // endOfInput() also leaves the parser Failed, but failed is set by then, so the
            // socket's own error is kept and not replaced by ProtocolFailure.
            attempt.reply.networkError = QNetworkReply::ProtocolFailure;
            failed = true;
        }

        if (!failed && !timedOut) {
            attempt.reply.outcome = Outcome::Finished;
            attempt.reply.status = parser.status();
            attempt.reply.headers = parser.headers();
            attempt.reply.body = parser.takeBody();
            // A leftover byte would be read as the start of the next reply, so a connection that
            // has one is dropped, as is one whose reply ended with the connection.
            if (parser.keepAlive() && !unasked && socket->bytesAvailable() == 0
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
    // Reached only when all four sends closed early; the reply holds the error of the last one.
    co_return attempt.reply;
}
