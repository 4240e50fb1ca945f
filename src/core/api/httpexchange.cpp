#include "httpexchange.h"

#include "diskapiclient_p.h"
#include "httpkeepalive.h"
#include "streamdigest.h"
#include "streamingput.h"
#include "systemerrors.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QTimer>

#include <QCoroNetworkReply>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr int MaxRedirects = 10;
constexpr int CancelPollMs = 50;
constexpr int ProgressIntervalMs = 100;

QByteArray userAgent()
{
    // "Nimbrel/1.0 (Linux)" on Linux; the running system's name elsewhere.
    QString system = QSysInfo::kernelType();
    if (system == u"darwin"_s)
        system = u"macOS"_s;
    else if (system == u"winnt"_s)
        system = u"Windows"_s;
    else if (!system.isEmpty())
        system[0] = system[0].toUpper();
    return "Nimbrel/1.0 (" + system.toUtf8() + ')';
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

bool isHttpScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http"_s || scheme == u"https"_s;
}

// The error codes Qt gives a reply because of its HTTP status (4xx/5xx); every other code is a
// failure of the network itself, also when a status line had already arrived (a body cut off).
bool isStatusError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
    case QNetworkReply::UnknownContentError:
        return true;
    default:
        return false;
    }
}

bool isSafeMethod(const QByteArray &method)
{
    return method == "GET" || method == "HEAD";
}

// A request body that is never rewound to be sent again. Qt's HTTP layer sends a request again
// by itself when its connection closes before the first reply byte, after rewinding the body
// (QHttpNetworkConnectionChannel::resetUploadData); with a body that refuses to rewind it fails
// the request with ContentReSendError instead. Every request that changes something carries
// one, also an empty one, so that the service never sees it twice.
//
// The same layer also rewinds the body when a 307 or 308 reply has arrived (whatever the
// redirect policy) and fails the reply when that is refused; that rewind sends nothing, so it
// is allowed once the reply (the device's parent) holds such a status.
class OneShotBody : public QIODevice
{
public:
    explicit OneShotBody(QByteArray data)
        : m_data(std::move(data))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool seek(qint64 position) override
    {
        if (position != 0 || !answeredWithRedirect())
            return false;
        m_offset = 0;
        return QIODevice::seek(0);
    }
    bool reset() override { return seek(0); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, m_data.size() - m_offset);
        if (count <= 0)
            return m_offset >= m_data.size() ? -1 : 0;
        std::memcpy(data, m_data.constData() + m_offset, size_t(count));
        m_offset += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    bool answeredWithRedirect() const
    {
        const auto *reply = qobject_cast<const QNetworkReply *>(parent());
        const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
        return status == 307 || status == 308;
    }

    QByteArray m_data;
    qint64 m_offset = 0;
};

QNetworkReply *startReply(QNetworkAccessManager *manager, QNetworkRequest request,
                          const QByteArray &method, const QByteArray &body)
{
    if (isSafeMethod(method) && body.isEmpty())
        return method == "GET" ? manager->get(request) : manager->head(request);
    // HTTP/2 has resend rules of its own; a change goes over HTTP/1.1, whose rule the body
    // above settles.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    auto *device = new OneShotBody(body);
    QNetworkReply *reply = manager->sendCustomRequest(request, method, device);
    device->setParent(reply);
    return reply;
}

// CR, LF or NUL in a header value would end the header early and let the rest of the value
// pass as headers of its own.
bool isSafeHeaderValue(const QByteArray &value)
{
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

using Headers = QList<QPair<QByteArray, QByteArray>>;
using Outcome = HttpExchange::Outcome;

// What one request/reply of an exchange gave.
struct Hop {
    Outcome outcome = Outcome::NotHttp;
    int status = 0;
    QByteArray body;
    QByteArray location;
    QByteArray contentRange;
    QString errorString;
    qint64 bytes = 0;
};

Hop failedHop(Outcome outcome, QString errorString = {})
{
    Hop hop;
    hop.outcome = outcome;
    hop.errorString = std::move(errorString);
    return hop;
}

// One request through the manager. A sink receives 2xx bodies as they arrive (counted, hashed
// and reported through the options' progress).
QCoro::Task<Hop> managerHop(QNetworkAccessManager *manager, QNetworkRequest request, QByteArray method,
                            QByteArray body, HttpExchange::Options io, qint64 wholeMs)
{
    QIODevice *const sink = io.downloadSink;
    QNetworkReply *reply = startReply(manager, request, method, body);
    if (sink)
        reply->setReadBufferSize(1 << 20);

    bool timedOut = false;
    bool cancelled = false;
    bool sinkFailed = false;
    qint64 received = 0;
    qint64 stored = 0;
    QString sinkError;
    QTimer wholeTimer;
    wholeTimer.setSingleShot(true);
    wholeTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wholeTimer, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    wholeTimer.start(std::max<qint64>(0, wholeMs));
    QTimer cancelTimer;
    if (io.cancel) {
        QObject::connect(&cancelTimer, &QTimer::timeout, reply, [reply, &cancelled, cancel = io.cancel] {
            if (cancel->isCancelled() && !cancelled) {
                cancelled = true;
                reply->abort();
            }
        });
        cancelTimer.start(CancelPollMs);
    }
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    const auto reportProgress = [&] {
        if (!io.progress || sinceProgress.elapsed() < ProgressIntervalMs)
            return;
        sinceProgress.restart();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const bool known = length.isValid() && reply->rawHeader("Content-Encoding").isEmpty();
        io.progress(stored, known ? length.toLongLong() : -1);
    };

    // Streams a 2xx body into the sink; other bodies (redirects, errors) are read and dropped
    // so they never pile up in memory either.
    auto drain = [&] {
        if (sinkFailed || cancelled || !reply->isOpen())
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        if (status < 200 || status > 299 || chunk.isEmpty())
            return;
        if (sink->write(chunk) != chunk.size()) {
            sinkFailed = true;
            sinkError = sink->errorString();
            reply->abort();
            return;
        }
        stored += chunk.size();
        if (io.digest)
            io.digest->addData(chunk);
        reportProgress();
    };
    if (sink)
        QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);

    co_await reply;

    wholeTimer.stop();
    cancelTimer.stop();
    if (sink)
        drain();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    Hop hop;
    hop.status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    hop.errorString = reply->errorString();
    hop.location = reply->rawHeader("Location");
    hop.contentRange = reply->rawHeader("Content-Range");
    hop.bytes = stored;
    if (!sink && reply->isOpen()) {
        hop.body = reply->readAll();
        received = hop.body.size();
    }
    // Qt now and then ends a reply whose connection closed early without an error; a body
    // shorter than its Content-Length never counts as arrived whole.
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool truncated = error == QNetworkReply::NoError && declared.isValid()
        && reply->rawHeader("Content-Encoding").isEmpty() && received != declared.toLongLong()
        && method != "HEAD" && hop.status != 204 && hop.status != 304;
    reply->disconnect();
    reply->deleteLater();

    if (cancelled)
        co_return failedHop(Outcome::Cancelled);
    if (sinkFailed)
        co_return failedHop(Outcome::SinkError, sinkError);
    // Nothing else aborts the reply: a cancel that is not the whole-exchange timer is the idle
    // limit of setTransferTimeout().
    if (timedOut || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        co_return failedHop(Outcome::TimedOut);
    if (!isStatusError(error)) {
        qCInfo(lcApi).noquote() << "network failure:" << hop.errorString;
        co_return failedHop(Outcome::NetworkError, SystemErrors::networkText(error));
    }
    if (truncated)
        co_return failedHop(Outcome::NetworkError, SystemErrors::networkText(QNetworkReply::RemoteHostClosedError));
    hop.outcome = hop.status > 0 ? Outcome::Finished : Outcome::NotHttp;
    co_return hop;
}

// One streamed PUT on its own connection (see StreamingPut).
QCoro::Task<Hop> streamedPutHop(QUrl url, Headers headers, QIODevice *upload, HttpExchange::Options io,
                                qint64 wholeMs)
{
    const qint64 start = upload->pos();
    StreamingPut::Options options;
    options.idleMs = io.idleMs;
    options.wholeMs = wholeMs;
    options.cancel = io.cancel;
    options.progress = io.progress;
    options.digest = io.digest;
    const StreamingPut::Result put =
        co_await StreamingPut::run(std::move(url), std::move(headers), upload, std::move(options));
    switch (put.outcome) {
    case StreamingPut::Outcome::Replied: {
        Hop hop;
        hop.outcome = Outcome::Finished;
        hop.status = put.status;
        hop.location = put.header("Location");
        hop.bytes = upload->pos() - start;
        co_return hop;
    }
    case StreamingPut::Outcome::NotHttp:
        co_return failedHop(Outcome::NotHttp);
    case StreamingPut::Outcome::NetworkError:
        co_return failedHop(Outcome::NetworkError, put.errorString);
    case StreamingPut::Outcome::TimedOut:
        co_return failedHop(Outcome::TimedOut);
    case StreamingPut::Outcome::ReadError:
        co_return failedHop(Outcome::SourceError, put.errorString);
    case StreamingPut::Outcome::Cancelled:
        co_return failedHop(Outcome::Cancelled);
    }
    co_return failedHop(Outcome::NotHttp);
}

// A small request on a kept-alive connection of the client's own (see HttpKeepAlive).
QCoro::Task<Hop> keptAliveHop(QNetworkAccessManager *manager, QUrl url, QByteArray method, Headers headers,
                              int idleMs, qint64 wholeMs)
{
    const HttpKeepAlive::Reply reply =
        co_await HttpKeepAlive::of(manager)->send(std::move(url), std::move(method), std::move(headers), idleMs, wholeMs);
    switch (reply.outcome) {
    case HttpKeepAlive::Outcome::Finished: {
        Hop hop;
        hop.outcome = Outcome::Finished;
        hop.status = reply.status;
        hop.body = reply.body;
        hop.location = reply.header("Location");
        hop.contentRange = reply.header("Content-Range");
        co_return hop;
    }
    case HttpKeepAlive::Outcome::NotHttp:
        co_return failedHop(Outcome::NotHttp);
    case HttpKeepAlive::Outcome::TimedOut:
        co_return failedHop(Outcome::TimedOut);
    case HttpKeepAlive::Outcome::NetworkError:
        break;
    }
    const auto error = QNetworkReply::NetworkError(reply.networkError);
    qCInfo(lcApi).noquote() << "network failure:" << int(error);
    co_return failedHop(Outcome::NetworkError, SystemErrors::networkText(error));
}

} // namespace

QCoro::Task<HttpExchange::Result> HttpExchange::perform(QNetworkAccessManager *manager,
                                                        DiskAPIClient::Request request,
                                                        QString token, Options options)
{
    static const QByteArray agent = userAgent();
    const QDeadlineTimer deadline(options.wholeMs, Qt::PreciseTimer);
    const QUrl firstUrl = request.url;
    QUrl url = request.url;
    QByteArray method = request.method;
    QByteArray body = request.body;
    QIODevice *uploadBody = options.uploadBody;
    bool sendToken = request.authorize;
    const bool transfer = options.uploadBody || options.downloadSink;

    for (int hop = 0;; ++hop) {
        if (options.cancel && options.cancel->isCancelled()) {
            Result cancelled;
            cancelled.outcome = Outcome::Cancelled;
            co_return cancelled;
        }
        if (options.digest)
            options.digest->reset();
        if (sendToken && !ServiceConfig::isSafeForToken(url))
            throw DiskAPIError::transport(u"Небезопасный адрес: токен передаётся только по HTTPS"_s);
        // A transfer address carries a one-time key in its path, and a redirect may lead
        // anywhere: of those only the host is logged.
        if (hop == 0 && !transfer)
            qCDebug(lcApi).noquote() << method << url.toString(QUrl::RemoveQuery);
        else
            qCDebug(lcApi).noquote() << method << url.host();

        Headers headers{{"Accept", "application/json"}, {"User-Agent", agent}};
        headers.append(request.headers);
        const QByteArray authorization = "OAuth " + token.toUtf8();
        const bool unsafeHeader = (sendToken && !isSafeHeaderValue(authorization))
            || std::any_of(headers.cbegin(), headers.cend(), [](const auto &header) {
                   return !isSafeHeaderValue(header.first) || !isSafeHeaderValue(header.second);
               });
        if (unsafeHeader)
            throw DiskAPIError::transport(u"Некорректный заголовок запроса"_s);
        Hop result;
        if (uploadBody && method == "PUT" && !sendToken) {
            result = co_await streamedPutHop(url, headers, uploadBody, options, deadline.remainingTime());
        } else if (!transfer && !options.cancel && !options.digest && !options.progress
                   && HttpKeepAlive::handles(url, method, !body.isEmpty())) {
            Headers all = headers;
            if (sendToken)
                all.append({"Authorization", authorization});
            result = co_await keptAliveHop(manager, url, method, std::move(all), options.idleMs,
                                           deadline.remainingTime());
        } else {
            QNetworkRequest netRequest(url);
            netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                    QNetworkRequest::ManualRedirectPolicy);
            netRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                    QNetworkRequest::PreferNetwork);
            netRequest.setTransferTimeout(options.idleMs);
            for (const auto &[name, value] : std::as_const(headers))
                netRequest.setRawHeader(name, value);
            if (sendToken)
                netRequest.setRawHeader("Authorization", authorization);
            if (uploadBody) // streamed bodies go only with PUT and never with the token
                throw DiskAPIError::transport(u"Некорректный запрос"_s);
            result = co_await managerHop(manager, netRequest, method, body, options,
                                         deadline.remainingTime());
        }

        if (result.outcome != Outcome::Finished) {
            Result failed;
            failed.outcome = result.outcome;
            failed.errorString = result.errorString;
            co_return failed;
        }

        const int status = result.status;
        if (isRedirectStatus(status) && !result.location.isEmpty()) {
            if (hop >= MaxRedirects)
                throw DiskAPIError::transport(u"Слишком много перенаправлений"_s);
            const QUrl next = url.resolved(QUrl::fromEncoded(result.location));
            if (!next.isValid() || !isHttpScheme(next)
                || (url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0
                    && next.scheme().compare(u"https"_s, Qt::CaseInsensitive) != 0))
                throw DiskAPIError::transport(u"Небезопасное перенаправление"_s);
            if (!sameOrigin(firstUrl, next))
                sendToken = false;
            // A request that changes something follows only 307 and 308, which keep its method
            // and body; 301, 302 and 303 would turn it into a GET whose success says nothing
            // about the change.
            if (!isSafeMethod(method) && status != 307 && status != 308)
                throw DiskAPIError::transport(u"Недопустимое перенаправление запроса"_s);
            if (uploadBody && !uploadBody->seek(0)) {
                throw DiskAPIError::transport(u"Перенаправление запроса с телом не поддерживается"_s);
            }
            url = next;
            continue;
        }

        Result done;
        done.outcome = Outcome::Finished;
        done.status = status;
        done.body = std::move(result.body);
        done.bytes = result.bytes;
        done.contentRange = std::move(result.contentRange);
        co_return done;
    }
}
