#include "httpexchange.h"

#include "diskapiclient_p.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QTimer>

#include <QCoroNetworkReply>

using namespace Qt::StringLiterals;

namespace {

constexpr int MaxRedirects = 10;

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

QNetworkReply *startReply(QNetworkAccessManager *manager, const QNetworkRequest &request,
                          const QByteArray &method, QIODevice *uploadBody, const QByteArray &body)
{
    if (method == "GET")
        return manager->get(request);
    if (method == "DELETE" && !uploadBody && body.isEmpty())
        return manager->deleteResource(request);
    if (uploadBody)
        return manager->sendCustomRequest(request, method, uploadBody);
    if (!body.isEmpty())
        return manager->sendCustomRequest(request, method, body);
    return manager->sendCustomRequest(request, method);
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

    for (int hop = 0;; ++hop) {
        if (sendToken && !ServiceConfig::isSafeForToken(url))
            throw DiskAPIError::transport(u"Небезопасный адрес: токен передаётся только по HTTPS"_s);

        QNetworkRequest netRequest(url);
        netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
        netRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                QNetworkRequest::PreferNetwork);
        netRequest.setTransferTimeout(options.idleMs);
        netRequest.setRawHeader("Accept", "application/json");
        netRequest.setRawHeader("User-Agent", agent);
        if (sendToken)
            netRequest.setRawHeader("Authorization", "OAuth " + token.toUtf8());
        for (const auto &[name, value] : std::as_const(request.headers))
            netRequest.setRawHeader(name, value);
        if ((method == "PUT" || method == "POST") && !uploadBody && body.isEmpty())
            netRequest.setHeader(QNetworkRequest::ContentLengthHeader, 0);

        qCDebug(lcApi).noquote() << method << url.toString(QUrl::RemoveQuery);

        QNetworkReply *reply = startReply(manager, netRequest, method, uploadBody, body);
        if (options.downloadSink)
            reply->setReadBufferSize(1 << 20);

        bool timedOut = false;
        bool sinkFailed = false;
        QString sinkError;
        QTimer wholeTimer;
        wholeTimer.setSingleShot(true);
        wholeTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&wholeTimer, &QTimer::timeout, reply, [reply, &timedOut] {
            timedOut = true;
            reply->abort();
        });
        wholeTimer.start(std::max<qint64>(0, deadline.remainingTime()));

        // Streams a 2xx body into the sink; other bodies (redirects, errors) are read and
        // dropped so they never pile up in memory either.
        QIODevice *sink = options.downloadSink;
        auto drain = [reply, sink, &sinkFailed, &sinkError] {
            if (sinkFailed || !reply->isOpen())
                return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray chunk = reply->readAll();
            if (status < 200 || status > 299 || chunk.isEmpty())
                return;
            if (sink->write(chunk) != chunk.size()) {
                sinkFailed = true;
                sinkError = sink->errorString();
                reply->abort();
            }
        };
        if (sink)
            QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);

        co_await reply;

        wholeTimer.stop();
        if (sink)
            drain();
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
        const QNetworkReply::NetworkError error = reply->error();
        const QString errorString = reply->errorString();
        const QByteArray location = reply->rawHeader("Location");
        QByteArray replyBody;
        if (!sink && reply->isOpen())
            replyBody = reply->readAll();
        reply->disconnect();
        reply->deleteLater();

        Result result;
        if (sinkFailed) {
            result.outcome = Outcome::SinkError;
            result.errorString = sinkError;
            co_return result;
        }
        if (timedOut || error == QNetworkReply::OperationCanceledError
            || error == QNetworkReply::TimeoutError) {
            // Nothing else aborts the reply: a cancel that is not the whole-exchange timer is
            // the idle limit.
            result.outcome = Outcome::TimedOut;
            co_return result;
        }
        if (!isStatusError(error)) {
            result.outcome = Outcome::NetworkError;
            result.errorString = errorString;
            co_return result;
        }
        if (status <= 0) {
            result.outcome = Outcome::NotHttp;
            co_return result;
        }

        if (isRedirectStatus(status) && !location.isEmpty()) {
            if (hop >= MaxRedirects)
                throw DiskAPIError::transport(u"Слишком много перенаправлений"_s);
            const QUrl next = url.resolved(QUrl::fromEncoded(location));
            if (!next.isValid() || !isHttpScheme(next)
                || (url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0
                    && next.scheme().compare(u"https"_s, Qt::CaseInsensitive) != 0))
                throw DiskAPIError::transport(u"Небезопасное перенаправление"_s);
            if (!sameOrigin(firstUrl, next))
                sendToken = false;
            if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
                method = "GET";
                body.clear();
                uploadBody = nullptr;
            } else if (uploadBody && !uploadBody->seek(0)) {
                throw DiskAPIError::transport(u"Перенаправление запроса с телом не поддерживается"_s);
            }
            url = next;
            continue;
        }

        result.outcome = Outcome::Finished;
        result.status = status;
        result.body = std::move(replyBody);
        co_return result;
    }
}
