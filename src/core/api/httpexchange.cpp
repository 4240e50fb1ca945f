/*
 * Carries one HTTP request through to its final reply, following redirects itself. perform() loops
 * once per hop: it checks cancellation, token, headers and body, fills a CurlRequest::Setup and
 * awaits curlHop(), which runs it on the client's multi handle. The address and the permission to
 * send the token carry over from hop to hop. Requests and redirects that break the rules here are
 * thrown as transport errors, while cancellations and network failures come back as the outcome of
 * the Result. A failure status such as 404 is still a finished exchange, left for the caller to
 * judge.
 */
#include "httpexchange.h"

#include "curlmulti.h"
#include "curlrequest.h"
#include "diskapiclient_p.h"
#include "streamdigest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QSysInfo>


#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Hops count from 0, so up to 11 requests go out: the first and ten redirected ones. A redirect in
// reply to hop 10 throws.
constexpr int MaxRedirects = 10;

QByteArray userAgent()
{
    // "Nimbrel/1.0 (Linux)" on Linux; the running system's name elsewhere.
    QString system = QSysInfo::kernelType();
    // kernelType() gives lowercase kernel names, so two are mapped to the names users know and the
    // others only get a capital: "linux" becomes "Linux".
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
    // Other 3xx statuses, 304 for instance, are not followed and reach the caller as final
    // replies.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // Scheme, host and port must all match: http and https on the same host are two origins.
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

bool isHttpScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http"_s || scheme == u"https"_s;
}

bool isSafeMethod(const QByteArray &method)
{
    // The comparison is case-sensitive: a lowercase "get" would count as a request that changes
    // something.
    return method == "GET" || method == "HEAD";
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
    QByteArray contentLength;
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

// One request and its reply, on the client's multi handle.
QCoro::Task<Hop> curlHop(QPointer<CurlMulti> multi, CurlRequest::Setup setup)
{
    // The pointer turns null when the client is destroyed, so it is tested before a request is
    // built on it.
    if (!multi || CurlRequest::ending())
        co_return failedHop(Outcome::NetworkError,
            QCoreApplication::translate("HttpExchange", "Соединение с сервером прервано"));
    // Lives in the coroutine's frame across the wait, which keeps the result reference below valid
    // until the fields are copied out.
    CurlRequest request(multi, std::move(setup));
    request.start();
    co_await request.untilFinished();
    const CurlRequest::Result &result = request.result();
    Hop hop;
    // Converts by number, so both Outcome enums must keep the same values in step.
    hop.outcome = static_cast<Outcome>(result.outcome);
    hop.status = result.status;
    hop.body = result.body;
    hop.location = result.header("location");
    hop.contentRange = result.header("content-range");
    hop.contentLength = result.header("content-length");
    hop.errorString = result.errorString;
    hop.bytes = result.bytes;
    co_return hop;
}

} // namespace

QCoro::Task<HttpExchange::Result> HttpExchange::perform(CurlMulti *client, DiskAPIClient::Request request,
                                                        QString token, Options options)
{
    // The client may be destroyed while this coroutine is suspended; a raw pointer would then
    // dangle, whereas this one becomes null and is tested again on each hop.
    const QPointer<CurlMulti> multi(client);
    static const QByteArray agent = userAgent();
    // Set once before the loop, so all hops of a redirected request share one time limit.
    const QDeadlineTimer deadline(options.wholeMs, Qt::PreciseTimer);
    const QUrl firstUrl = request.url;
    QUrl url = request.url;
    QByteArray method = request.method;
    QByteArray body = request.body;
    QIODevice *uploadBody = options.uploadBody;
    bool sendToken = request.authorize;
    // A transfer streams a body in or out. It is not held to the whole-exchange deadline, is rate
    // limited and never asks for compression.
    const bool transfer = options.uploadBody || options.downloadSink;

    for (int hop = 0;; ++hop) {
        if (options.cancel && options.cancel->isCancelled()) {
            Result cancelled;
            cancelled.outcome = Outcome::Cancelled;
            co_return cancelled;
        }
        // Tested on every hop, because a redirect within the first origin keeps the token but may
        // lead to another address there.
        if (sendToken && !ServiceConfig::isSafeForToken(url))
            throw DiskAPIError::transport(QCoreApplication::translate(
                "HttpExchange", "Небезопасный адрес: токен передаётся только по HTTPS"));
        // A transfer address carries a one-time key in its path, and a redirect may lead
        // anywhere: of those only the host is logged.
        if (hop == 0 && !transfer)
            qCDebug(lcApi).noquote() << method << url.toString(QUrl::RemoveQuery);
        else
            qCDebug(lcApi).noquote() << method << url.host();

        // Built anew for each hop: the previous list was moved into its request, and whether the
        // token belongs in it may have changed.
        Headers headers{{"Accept", "application/json"}, {"User-Agent", agent}};
        headers.append(request.headers);
        const QByteArray authorization = "OAuth " + token.toUtf8();
        const bool unsafeHeader = (sendToken && !isSafeHeaderValue(authorization))
            || std::any_of(headers.cbegin(), headers.cend(), [](const auto &header) {
                   return !isSafeHeaderValue(header.first) || !isSafeHeaderValue(header.second);
               });
        // Names and values are both covered. The token is tested separately because it joins the
        // list only afterwards, and only when it is to be sent.
        if (unsafeHeader)
            throw DiskAPIError::transport(
                QCoreApplication::translate("HttpExchange", "Некорректный заголовок запроса"));
        if (sendToken)
            headers.append({"Authorization", authorization});
        // Streamed bodies go only with PUT and never with the token.
        if (uploadBody && (method != "PUT" || sendToken))
            throw DiskAPIError::transport(QCoreApplication::translate("HttpExchange", "Некорректный запрос"));
        if (!multi)
            co_return Result { Outcome::NetworkError, 0, {},
                QCoreApplication::translate("HttpExchange", "Соединение с сервером прервано"), 0, {}, {} };
        CurlRequest::Setup setup;
        setup.url = url;
        setup.method = method;
        setup.headers = std::move(headers);
        setup.body = body;
        // Moved out, so it serves the first hop alone; redirected hops go without it.
        if (hop == 0)
            setup.bodyRoom = std::move(request.replyRoom);
        setup.upload = uploadBody;
        setup.sink = options.downloadSink;
        setup.sinkLimit = options.sinkLimit;
        setup.acceptHead = options.acceptHead;
        setup.digest = options.digest;
        setup.compressed = !transfer && request.compressed;
        setup.idleMs = options.idleMs;
        setup.cancel = options.cancel;
        setup.progress = options.progress;
        if (transfer) {
            setup.rateLimited = true;
        } else {
            // What the earlier hops left over: of 30000 ms, a first hop taking 10000 leaves 20000
            // for the second. Once the deadline has passed the remainder is 0, which is raised to
            // 1 so that the hop is still given a positive limit.
            setup.wholeMs = std::max<qint64>(1, deadline.remainingTime());
        }
        Hop result = co_await curlHop(multi, std::move(setup));

        if (result.outcome != Outcome::Finished) {
            Result failed;
            failed.outcome = result.outcome;
            failed.errorString = result.errorString;
            co_return failed;
        }

        const int status = result.status;
        // A redirect status without a Location has nowhere to lead, so it falls through and is
        // returned as the final reply.
        if (isRedirectStatus(status) && !result.location.isEmpty()) {
            if (hop >= MaxRedirects)
                throw DiskAPIError::transport(
                    QCoreApplication::translate("HttpExchange", "Слишком много перенаправлений"));
            const QUrl next = url.resolved(QUrl::fromEncoded(result.location));
            // Going from http to https is allowed, but never back, so an exchange that has reached
            // https stays encrypted.
            if (!next.isValid() || !isHttpScheme(next)
                || (url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0
                    && next.scheme().compare(u"https"_s, Qt::CaseInsensitive) != 0))
                throw DiskAPIError::transport(
                    QCoreApplication::translate("HttpExchange", "Небезопасное перенаправление"));
            // Compared with the first address rather than the previous one. Once cleared the flag
            // is never set again, so a chain that leaves the origin and returns to it goes on
            // without the token.
            if (!sameOrigin(firstUrl, next))
                sendToken = false;
            // A request that changes something follows only 307 and 308, which keep its method
            // and body; 301, 302 and 303 would turn it into a GET whose success says nothing
            // about the change.
            if (!isSafeMethod(method) && status != 307 && status != 308)
                throw DiskAPIError::transport(
                    QCoreApplication::translate("HttpExchange", "Недопустимое перенаправление запроса"));
            // The last hop may have read some or all of the device, so it is rewound to send the
            // whole body again; a device that cannot seek ends the exchange. The in-memory body
            // needs no such step, as each hop gets its own copy.
            if (uploadBody && !uploadBody->seek(0)) {
                throw DiskAPIError::transport(QCoreApplication::translate(
                    "HttpExchange", "Перенаправление запроса с телом не поддерживается"));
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
        done.contentLength = std::move(result.contentLength);
        co_return done;
    }
}
