/*
 * Sends one PUT with blocking socket calls on a worker thread while the calling coroutine waits on
 * a future. The worker connects, writes the head, then alternates between topping up the socket
 * from the device and waiting for bytes to leave, feeding the optional digest on the way. A reply
 * is accepted even while the body is still going out, so both the write loop and the final read
 * loop go through the same reply parser. The two threads share one atomic byte counter for
 * progress; the result is read only after the worker has ended.
 */
#include "streamingput.h"

#include "diskapiclient_p.h"
#include "streamdigest.h"
#include "systemerrors.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QIODevice>
#include <QPromise>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <QCoroFuture>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 ChunkSize = 1024 * 1024;
// The limit is tested before a chunk is added, so the buffer may exceed it by almost one chunk: 4
// MiB less one byte still admits another 1 MiB.
constexpr qint64 SocketHighWater = 4 * 1024 * 1024;
constexpr qsizetype MaxReplyHead = 64 * 1024;
constexpr int WaitSliceMs = 100;
constexpr int ProgressIntervalMs = 100;

// Collects the reply and parses its head once it is complete; interim 1xx replies are skipped.
class ReplyReader
{
public:
    // Reads what the socket has; true once a final reply (or garbage) has been seen.
    bool feed(QTcpSocket &socket)
    {
        if (m_result)
            return true;
        // Bytes pile up across calls, so a head split between packets is recognised once its blank
        // line arrives.
        m_data += socket.readAll();
        for (;;) {
            const qsizetype end = m_data.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_data.size() > MaxReplyHead)
                    m_result = StreamingPut::Result{StreamingPut::Outcome::NotHttp};
                return m_result.has_value();
            }
            const QList<QByteArray> lines = m_data.left(end).split('\n');
            // Cutting off the parsed head lets the loop go straight on to a final reply that
            // arrived together with an interim one.
            m_data = m_data.mid(end + 4);
            const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
            bool ok = false;
            // "HTTP/1.1 201 Created" gives 201; a missing or non-numeric second word leaves ok
            // false and the reply counts as NotHttp.
            const int status = statusLine.size() >= 2 ? statusLine.at(1).toInt(&ok) : 0;
            if (!statusLine.first().startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
                m_result = StreamingPut::Result{StreamingPut::Outcome::NotHttp};
                return true;
            }
            if (status < 200)
                continue;
            StreamingPut::Result result{StreamingPut::Outcome::Replied, status};
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    result.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
            m_result = std::move(result);
            return true;
        }
    }
    const std::optional<StreamingPut::Result> &result() const { return m_result; }

private:
    QByteArray m_data;
    std::optional<StreamingPut::Result> m_result;
};

} // namespace

// The first match wins when a header is repeated. An absent header and one with an empty value
// both give an empty array.
QByteArray StreamingPut::Result::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// What the worker tells the caller's thread while it runs.
struct StreamingPut::Shared {
    // Relaxed access is enough because the counter publishes no other data.
    std::atomic<qint64> sent{0};
};

// The url, headers and options are taken by value so that they live in the coroutine frame, which
// the worker refers to until it ends. The body is only a pointer and must outlive the call.
QCoro::Task<StreamingPut::Result> StreamingPut::run(QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                                    QIODevice *body, Options options)
{
    Result result;
    Shared shared;
    // Taken before the worker starts, since reading moves the device's position.
    const qint64 total = std::max<qint64>(0, body->size() - body->pos());
    QPromise<void> done;
    QFuture<void> finished = done.future();
    done.start();
    std::unique_ptr<QThread> worker(QThread::create([&result, &url, &headers, body, &options, &shared, &done] {
        result = perform(url, headers, body, options, shared);
        done.finish();
    }));

    QTimer ticker;
    // -1 matches no real count, so the first tick reports even when 0 bytes have been sent; later
    // ticks with an unchanged count are skipped.
    qint64 reported = -1;
    if (options.progress) {
        QObject::connect(&ticker, &QTimer::timeout, [&shared, &reported, &options, total] {
            const qint64 sent = shared.sent.load(std::memory_order_relaxed);
            if (sent != reported) {
                reported = sent;
                options.progress(sent, total);
            }
        });
        ticker.start(ProgressIntervalMs);
    }
    worker->start();
    co_await finished;
    ticker.stop();
    // The future finishes inside the thread's function, slightly before the thread itself ends.
    // Destroying a QThread that still runs aborts the program, so this wait must stay.
    worker->wait();
    co_return result;
}

StreamingPut::Result StreamingPut::perform(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                                           QIODevice *body, const Options &options, Shared &shared)
{
    // QDeadlineTimer takes a negative time as "no limit"; clamping to 0 makes such a value expire
    // at once instead.
    const QDeadlineTimer deadline(std::max<qint64>(0, options.wholeMs), Qt::PreciseTimer);
    const auto cancelled = [&] { return options.cancel && options.cancel->isCancelled(); };
    std::unique_ptr<QTcpSocket> socket;
    bool connected = false;
    // Runs one blocking wait in slices, so that a cancel is seen soon; the idle limit counts
    // from the start of this wait, the whole limit from the start of the request.
    const auto waitFor = [&](auto &&waitOnce) {
        const QDeadlineTimer idle(std::max(0, options.idleMs), Qt::PreciseTimer);
        for (;;) {
            if (cancelled())
                return false;
            // With 60000 ms of idle time but 40 ms of the whole limit left, the slice is 40 ms;
            // with plenty of both it is 100 ms.
            const qint64 left = std::min(idle.remainingTime(), deadline.remainingTime());
            if (waitOnce(int(std::clamp<qint64>(left, 0, WaitSliceMs))))
                return true;
            // A timeout error here may just mean that the slice ran out, so the loop goes on until
            // a real limit expires; other errors end the wait.
            if (socket->error() != QAbstractSocket::SocketTimeoutError || idle.hasExpired()
                || deadline.hasExpired())
                return false;
        }
    };
    // Cancellation is tested first, because a cancelled wait may also leave a timeout or another
    // error on the socket.
    const auto failure = [&] {
        if (cancelled())
            return Result{Outcome::Cancelled};
        if (socket->error() == QAbstractSocket::SocketTimeoutError || deadline.hasExpired())
            return Result{Outcome::TimedOut};
        qCInfo(lcApi).noquote() << "upload connection failure:" << socket->errorString();
        // Once connected, any failure (reset, broken pipe, closed) is the connection breaking.
        const auto error = connected ? QAbstractSocket::RemoteHostClosedError : socket->error();
        return Result{Outcome::NetworkError, 0, {}, SystemErrors::socketText(error)};
    };

    if (url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0) {
        auto ssl = std::make_unique<QSslSocket>();
        ssl->connectToHostEncrypted(url.host(), quint16(url.port(443)));
        // waitForEncrypted() belongs to QSslSocket, so a typed pointer is kept after ownership
        // moves to the base-class pointer.
        QSslSocket *raw = ssl.get();
        socket = std::move(ssl);
        if (!waitFor([raw](int ms) { return raw->waitForEncrypted(ms); }))
            return failure();
    } else {
        socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(url.host(), quint16(url.port(80)));
        if (!waitFor([&socket](int ms) { return socket->waitForConnected(ms); }))
            return failure();
    }

    connected = true;
    qint64 remaining = std::max<qint64>(0, body->size() - body->pos());
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray head = "PUT " + target + " HTTP/1.1\r\nHost: "
        + url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    // The length is fixed here, so a device that ends early can't complete the request and is
    // reported as ReadError below.
    head += "Content-Length: " + QByteArray::number(remaining) + "\r\nConnection: close\r\n\r\n";
    socket->write(head);

    ReplyReader reader;
    while (remaining > 0 || socket->bytesToWrite() > 0) {
        if (cancelled())
            return Result{Outcome::Cancelled};
        while (remaining > 0 && socket->bytesToWrite() < SocketHighWater) {
            // read() reports neither the end nor the cause of a failure by itself; a cleared errno
            // that is still 0 afterwards means there was no system error.
            errno = 0;
            const QByteArray chunk = body->read(std::min(ChunkSize, remaining));
            if (chunk.isEmpty()) {
                const int error = errno;
                return Result{Outcome::ReadError, 0, {},
                              error == 0 || body->atEnd() ? u"файл стал короче во время загрузки"_s
                                                          : SystemErrors::fileReason(error)};
            }
            // May block while the digest's queue is full, which slows reading to the hash's pace.
            // Calling finish() is left to the caller.
            if (options.digest)
                options.digest->addData(chunk);
            socket->write(chunk);
            remaining -= chunk.size();
            shared.sent.fetch_add(chunk.size(), std::memory_order_relaxed);
        }
        // A server may answer (and close) before it has read the whole body.
        if (socket->bytesAvailable() > 0 && reader.feed(*socket))
            break;
        // Returns as soon as some bytes have gone out, and each call starts a new idle limit, so a
        // slow but moving upload is bounded only by the whole limit.
        if (!waitFor([&socket](int ms) { return socket->waitForBytesWritten(ms); })) {
            // A server that replied and closed makes the write fail; its reply may already be
            // buffered and says more than the socket error.
            if (reader.feed(*socket))
                break;
            return failure();
        }
    }
    // With a reply after 3 of 10 MiB this is false: a 413 is still passed on, but a 200 becomes a
    // NetworkError.
    const bool sentWhole = remaining == 0 && socket->bytesToWrite() == 0;
    while (!reader.feed(*socket)) {
        // The second feed() picks up bytes that arrived just before the peer closed the
        // connection.
        if (!waitFor([&socket](int ms) { return socket->waitForReadyRead(ms); }) && !reader.feed(*socket))
            return failure();
    }
    // The reply's body isn't needed, so the connection is dropped without a graceful close.
    socket->abort();

    Result result = *reader.result();
    // A success before the server can have read the whole body means the body did not arrive
    // whole, whatever the status says.
    if (result.outcome == Outcome::Replied && result.status < 300 && !sentWhole)
        return Result{Outcome::NetworkError, 0, {}, u"Соединение прервано до конца загрузки"_s};
    return result;
}
