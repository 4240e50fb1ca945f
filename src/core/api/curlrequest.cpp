#include "curlrequest.h"

#include "curlmulti.h"
#include "errors.h"
#include "ratelimiter.h"
#include "streamdigest.h"

#include <QFileInfo>
#include <QIODevice>
#include <QLoggingCategory>
#include <QSet>
#include <QCoreApplication>

#include <algorithm>

#include <poll.h>

Q_DECLARE_LOGGING_CATEGORY(lcApi)

using namespace Qt::StringLiterals;

namespace {

constexpr int TransferTickMs = 50;
constexpr int ProgressIntervalMs = 100;
constexpr long TransferBufferBytes = 512 * 1024;

// X509_V_ERR_* of OpenSSL, as CURLINFO_SSL_VERIFYRESULT gives them.
constexpr long CertNotYetValid = 9;
constexpr long CertHasExpired = 10;
constexpr long HostnameMismatch = 62;
// What libcurl leaves in CURLINFO_SSL_VERIFYRESULT until it has recorded a verification.
constexpr long VerifyNotRecorded = 1;

bool isSafeMethod(const QByteArray &method)
{
    return method == "GET" || method == "HEAD";
}

bool hasHeader(const CurlRequest::Headers &headers, const QByteArray &name)
{
    return std::any_of(headers.cbegin(), headers.cend(),
                       [&](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// A file name as an error text quotes it: at most a short piece of it.
QString shortName(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    if (name.size() > 40)
        name = name.left(37) + u"…"_s;
    return name;
}

// Every CurlRequest alive on the thread that ends the application.
QSet<CurlRequest *> &liveRequests()
{
    static QSet<CurlRequest *> requests;
    return requests;
}

} // namespace

QByteArray CurlRequest::Result::header(const QByteArray &lowercaseName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowercaseName)
            return value;
    }
    return {};
}

CurlRequest::CurlRequest(CurlMulti *multi, Setup setup)
    : m_multi(multi)
    , m_setup(std::move(setup))
{
    if (!m_setup.sink && m_setup.bodyRoom.capacity() > 0) {
        m_result.body = std::move(m_setup.bodyRoom);
        m_result.body.resize(0); // keeps the memory
    }
    m_ticker.setTimerType(Qt::CoarseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &CurlRequest::tick);
    static const bool registered = [] {
        qAddPostRoutine(&CurlRequest::endAll);
        return true;
    }();
    Q_UNUSED(registered);
    liveRequests().insert(this);
}

void CurlRequest::endAll()
{
    s_ending = true;
    QList<QPointer<CurlRequest>> alive;
    for (CurlRequest *request : std::as_const(liveRequests()))
        alive.append(request);
    for (const QPointer<CurlRequest> &request : std::as_const(alive)) {
        if (!request || request->m_delivered)
            continue;
        request->letGoOfLimit();
        if (request->m_running && request->m_multi)
            request->m_multi->remove(request);
        request->m_running = false;
        if (!request->m_finished) {
            request->m_result.outcome = Outcome::NetworkError;
            request->m_result.errorString
                = QCoreApplication::translate("CurlRequest", "Соединение с сервером прервано");
            request->m_finished = true;
            request->m_ticker.stop();
        }
        request->deliver();
    }
}

CurlRequest::~CurlRequest()
{
    liveRequests().remove(this);
    letGoOfLimit();
    if (m_multi)
        m_multi->remove(this);
    if (m_easy)
        curl_easy_cleanup(m_easy);
    curl_slist_free_all(m_headerList);
    curl_slist_free_all(m_resolveList);
}

void CurlRequest::start()
{
    if (!m_multi) {
        m_result.errorString = QCoreApplication::translate("CurlRequest", "Соединение с сервером прервано");
        done();
        return;
    }
    const QByteArray proxy = m_multi->proxyFor(m_setup.url);
    m_viaProxy = !proxy.isEmpty();
    const NetworkSettings &network = m_multi->networkSettings();

    m_easy = curl_easy_init();
    CURL *const e = m_easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, reinterpret_cast<char *>(this));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_URL, m_setup.url.toEncoded().constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by HttpExchange, which knows where the token may go.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlRequest::headerCallback);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlRequest::writeCallback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, m_setup.idleMs)));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.constData());
    curl_easy_setopt(e, CURLOPT_NOPROXY, ""); // decided above, for every request alike
    if (network.proxyMode == NetworkSettings::ProxyMode::manual && !network.proxyUser.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, network.proxyUser.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, network.proxyPassword.toUtf8().constData());
    }
    if (!network.resolve.isEmpty()) {
        for (const QString &entry : network.resolve)
            m_resolveList = curl_slist_append(m_resolveList, entry.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_RESOLVE, m_resolveList);
    }
    if (!network.caFile.isEmpty()) {
        // CAINFO replaces the system bundle; the system's folder of the same certificates stays.
        curl_easy_setopt(e, CURLOPT_CAINFO, QFile::encodeName(network.caFile).constData());
        curl_easy_setopt(e, CURLOPT_CAPATH, m_multi->systemCaPath().constData());
    }

    const bool transfer = m_setup.sink || m_setup.upload;
    // Transfers go over HTTP/1.1 and are never decoded: their bytes arrive as stored. API
    // requests take HTTP/2 where a TLS server offers it, and compressed replies.
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, transfer ? long(CURL_HTTP_VERSION_1_1) : long(CURL_HTTP_VERSION_2TLS));
    if (m_setup.compressed)
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    if (m_setup.rateLimited)
        m_limit = m_setup.sink ? &m_multi->downloadLimit() : m_setup.upload ? &m_multi->uploadLimit() : nullptr;
    // A download reads its body in pieces of the buffer's size, each let through by the limit
    // whole: under a limit a small one, so that its pauses stay short.
    if (m_setup.sink) {
        const bool limited = m_limit && m_limit->isLimited();
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, limited ? long(std::min<qint64>(m_limit->pieceBytes(), TransferBufferBytes))
                                                        : TransferBufferBytes);
    }

    const QByteArray &method = m_setup.method;
    if (method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (m_setup.upload) {
        m_uploadSize = std::max<qint64>(0, m_setup.upload->size() - m_setup.upload->pos());
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, TransferBufferBytes);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &CurlRequest::readCallback);
        curl_easy_setopt(e, CURLOPT_READDATA, this);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(m_uploadSize));
        if (method != "PUT")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.constData());
    } else {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_setup.body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, m_setup.body.constData());
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.constData());
    }
    if (!isSafeMethod(method) && !m_setup.upload) {
        // libcurl sends a request again by itself when a reused connection turns out closed
        // before any reply byte; a change goes on a connection of its own, so that the service
        // never sees it twice. An upload keeps the connections alive as downloads do: its body
        // comes from a read callback that cannot go back, so libcurl can never send it again
        // on its own (it fails the upload instead, as a cut on a fresh connection would).
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    }

    Headers headers = m_setup.headers;
    headers.append(qMakePair(QByteArray("Expect"), QByteArray())); // no 100-continue round trip
    if (!isSafeMethod(method) && !hasHeader(headers, "Content-Type")) // libcurl's form type would be wrong
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray()));
    for (const auto &[name, value] : std::as_const(headers)) {
        const QByteArray line = value.isEmpty() ? QByteArray(name + ':') : QByteArray(name + ": " + value);
        m_headerList = curl_slist_append(m_headerList, line.constData());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_headerList);

    m_sinceActivity.start();
    m_sinceStart.start();
    m_sinceProgress.start();
    const bool watched = m_setup.cancel || m_setup.progress || m_setup.digest;
    m_ticker.start(watched ? TransferTickMs : std::clamp(m_setup.idleMs / 4, TransferTickMs, 1000));
    if (!m_multi->add(this)) {
        m_result.errorString = QCoreApplication::translate("CurlRequest", "Ошибка сети");
        done();
        return;
    }
    m_running = true;
}

size_t CurlRequest::headerCallback(char *data, size_t size, size_t count, void *self)
{
    auto *request = static_cast<CurlRequest *>(self);
    const size_t length = size * count;
    Result &result = request->m_result;
    request->m_gotReplyBytes = true;
    request->m_sinceActivity.restart();
    request->m_headerBytes += qint64(length);
    if (request->m_headerBytes > MaxHeaderBytes) {
        request->m_badReply = true;
        return 0;
    }
    const QByteArrayView line = QByteArrayView(data, qsizetype(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        // "HTTP/1.1 200 OK": the status is the second word.
        const qsizetype space = line.indexOf(' ');
        QByteArrayView code = space < 0 ? QByteArrayView() : line.sliced(space + 1);
        if (const qsizetype end = code.indexOf(' '); end >= 0)
            code.truncate(end);
        bool ok = false;
        const int status = code.isEmpty() ? 0 : code.toInt(&ok);
        if (!ok || status < 100 || status > 999 || status == 101) {
            request->m_badReply = true;
            return 0;
        }
        if (status < 200 && ++request->m_interimReplies > MaxInterimReplies) {
            request->m_badReply = true;
            return 0;
        }
        result.status = status;
        result.headers.clear();
        return length;
    }
    if (line.isEmpty()) { // the end of a head
        const bool success = result.status >= 200 && result.status <= 299;
        if (success && request->m_setup.acceptHead
            && !request->m_setup.acceptHead(result.status, result.header("content-range"), result.header("content-length"),
                                        &request->m_setup.sinkLimit)) {
            request->m_headRefused = true;
            return 0;
        }
        if (success && !request->m_setup.sink && result.header("content-encoding").isEmpty()) {
            // A body kept in memory whose length is told (and not coded) gets its room at once.
            bool ok = false;
            const qint64 declared = result.header("content-length").toLongLong(&ok);
            if (ok && declared > 0 && declared <= MaxBodyBytes)
                result.body.reserve(qsizetype(declared));
        }
        if (success && request->m_setup.sink && request->m_setup.sinkLimit >= 0) {
            bool ok = false;
            const qint64 declared = result.header("content-length").toLongLong(&ok);
            if (ok && declared > request->m_setup.sinkLimit) {
                request->m_oversized = true;
                return 0;
            }
        }
        return length;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return length; // a folded or odd line: nothing this client reads
    if (result.headers.size() >= MaxHeaders) {
        request->m_badReply = true;
        return 0;
    }
    result.headers.append({line.first(colon).trimmed().toByteArray().toLower(), line.sliced(colon + 1).trimmed().toByteArray()});
    return length;
}

size_t CurlRequest::writeCallback(char *data, size_t size, size_t count, void *self)
{
    auto *request = static_cast<CurlRequest *>(self);
    const qint64 length = qint64(size * count);
    Result &result = request->m_result;
    request->m_sinceActivity.restart();
    QIODevice *const sink = request->m_setup.sink;
    if (!sink) {
        if (result.body.size() + length > MaxBodyBytes) {
            request->m_badReply = true;
            return 0;
        }
        result.body.append(data, qsizetype(length));
        return size_t(length);
    }
    if (result.status < 200 || result.status > 299)
        return size_t(length); // a redirect's or a failure's body: not the file
    if (request->m_setup.sinkLimit >= 0 && result.bytes + length > request->m_setup.sinkLimit) {
        request->m_oversized = true;
        return 0;
    }
    // Held back, the piece is delivered again, whole, once the request is resumed.
    if (RateLimiter *limit = request->m_limit; limit && limit->isLimited()) {
        if (!limit->admits()) {
            request->hold();
            return CURL_WRITEFUNC_PAUSE;
        }
        limit->spend(length);
    }
    if (sink->write(data, length) != length) {
        request->m_sinkFailed = true;
        return 0;
    }
    result.bytes += length;
    return size_t(length);
}

size_t CurlRequest::readCallback(char *data, size_t size, size_t count, void *self)
{
    auto *request = static_cast<CurlRequest *>(self);
    const qint64 room = qint64(size * count);
    Result &result = request->m_result;
    request->m_sinceActivity.restart();
    qint64 wanted = std::min(room, request->m_uploadSize - result.bytes);
    if (wanted <= 0)
        return 0;
    // Held back, nothing is read from the file: the next call goes on where this one stopped.
    RateLimiter *const limit = request->m_limit && request->m_limit->isLimited() ? request->m_limit : nullptr;
    if (limit) {
        wanted = limit->allowance(wanted);
        if (wanted == 0) {
            request->hold();
            return CURL_READFUNC_PAUSE;
        }
    }
    const qint64 n = request->m_setup.upload->read(data, wanted);
    if (n <= 0) {
        request->m_sourceFailed = true;
        return CURL_READFUNC_ABORT;
    }
    if (limit)
        limit->spend(n);
    result.bytes += n;
    if (StreamDigest *const digest = request->m_setup.digest)
        digest->written(result.bytes);
    return size_t(n);
}

void CurlRequest::tick()
{
    if (m_finished)
        return;
    if (m_setup.cancel && m_setup.cancel->isCancelled())
        return stop(Outcome::Cancelled);
    if (m_setup.wholeMs > 0 && m_sinceStart.elapsed() > m_setup.wholeMs)
        return stop(Outcome::TimedOut);
    if (!m_held && m_sinceActivity.elapsed() > m_setup.idleMs) {
        return stop(Outcome::TimedOut);
    }
    // A server that closed its side while the body is still being sent no longer reads it:
    // libcurl, waiting to write, would notice only at the idle limit.
    if (m_setup.upload && !m_gotReplyBytes && m_socket != CURL_SOCKET_BAD) {
        pollfd peer{m_socket, short(POLLRDHUP), 0};
        if (::poll(&peer, 1, 0) > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
            m_result.errorString
                = QCoreApplication::translate("CurlRequest", "Соединение с сервером прервано");
            return stop(Outcome::NetworkError);
        }
    }
    if (m_setup.progress && m_sinceProgress.elapsed() >= ProgressIntervalMs) {
        m_sinceProgress.restart();
        qint64 total = m_uploadSize;
        if (!m_setup.upload) {
            bool ok = false;
            total = m_result.header("content-length").toLongLong(&ok);
            if (!ok || !m_result.header("content-encoding").isEmpty())
                total = -1;
        }
        m_setup.progress(m_result.bytes, total);
    }
}

void CurlRequest::hold()
{
    m_held = true;
    m_limit->hold(this);
}

void CurlRequest::resumeHeld()
{
    m_held = false;
    if (m_finished || !m_running)
        return;
    m_sinceActivity.restart();
    // A download's held bytes are delivered inside this call (and may be held again).
    const CURLcode code = curl_easy_pause(m_easy, CURLPAUSE_CONT);
    if (code != CURLE_OK && !m_finished) {
        if (m_multi)
            m_multi->remove(this);
        complete(code);
    }
}

void CurlRequest::letGoOfLimit()
{
    if (std::exchange(m_held, false) && m_limit)
        m_limit->release(this);
}

void CurlRequest::stop(Outcome outcome)
{
    if (m_multi)
        m_multi->remove(this);
    m_running = false;
    m_result.outcome = outcome;
    done();
}

void CurlRequest::abandon()
{
    m_running = false;
    m_result.outcome = Outcome::NetworkError;
    m_result.errorString = QCoreApplication::translate("CurlRequest", "Соединение с сервером прервано");
    done();
}

void CurlRequest::complete(CURLcode code)
{
    m_running = false;
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    if (status > 0)
        m_result.status = int(status);
    if (m_sinkFailed) {
        m_result.outcome = Outcome::SinkError;
        m_result.errorString = m_setup.sink->errorString();
    } else if (m_sourceFailed) {
        m_result.outcome = Outcome::SourceError;
        m_result.errorString = m_setup.upload->errorString();
        if (m_result.errorString.isEmpty() || m_setup.upload->atEnd())
            m_result.errorString
                = QCoreApplication::translate("CurlRequest", "файл изменился во время передачи");
    } else if (m_oversized) {
        m_result.outcome = Outcome::BadReply;
        m_result.errorString
            = QCoreApplication::translate("CurlRequest", "Сервер прислал больше данных, чем объявил");
    } else if (m_headRefused) {
        m_result.outcome = Outcome::NotHttp;
    } else if (m_badReply) {
        m_result.outcome = Outcome::BadReply;
        m_result.errorString = QCoreApplication::translate("CurlRequest", "Некорректный ответ");
    } else if (code == CURLE_OK) {
        m_result.outcome = m_result.status > 0 ? Outcome::Finished : Outcome::NotHttp;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        m_result.outcome = Outcome::TimedOut;
    } else if (code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_UNSUPPORTED_PROTOCOL) {
        m_result.outcome = Outcome::NotHttp;
    } else {
        m_result.outcome = Outcome::NetworkError;
        m_result.errorString = failureText(code);
    }
    if (code != CURLE_OK)
        qCInfo(lcApi).noquote() << "network failure:" << int(code) << curl_easy_strerror(code) << m_errorBuffer;
    done();
}

QString CurlRequest::failureText(CURLcode code) const
{
    const bool viaProxy = m_viaProxy;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QCoreApplication::translate("CurlRequest", "Сервер не найден");
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
        return QCoreApplication::translate("CurlRequest", "Ошибка прокси-сервера");
    case CURLE_COULDNT_CONNECT:
        return viaProxy ? QCoreApplication::translate("CurlRequest", "Ошибка прокси-сервера")
                        : QCoreApplication::translate("CurlRequest", "Сервер отклонил соединение");
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SEND_FAIL_REWIND:
        // A change whose connection closed before any reply byte may or may not have been
        // carried out; it is not sent again.
        if (!m_gotReplyBytes && !isSafeMethod(m_setup.method) && !m_setup.upload)
            return QCoreApplication::translate("CurlRequest", "Соединение с сервером прервано до ответа");
        return QCoreApplication::translate("CurlRequest", "Соединение с сервером прервано");
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verify = 0;
        curl_easy_getinfo(m_easy, CURLINFO_SSL_VERIFYRESULT, &verify);
        if (verify == CertHasExpired)
            return QCoreApplication::translate("CurlRequest",
                "Не удалось установить защищённое соединение: срок действия сертификата сервера истёк");
        if (verify == CertNotYetValid)
            return QCoreApplication::translate("CurlRequest",
                "Не удалось установить защищённое соединение: сертификат сервера ещё не действует");
        // libcurl checks the name itself before it records the chain's result, so a name that
        // does not match leaves the result as "not recorded" (or OK where the chain was).
        if (verify == HostnameMismatch || verify == 0 || verify == VerifyNotRecorded)
            return QCoreApplication::translate("CurlRequest",
                "Не удалось установить защищённое соединение: сертификат выдан другому серверу");
        return QCoreApplication::translate("CurlRequest",
            "Не удалось установить защищённое соединение: сертификат сервера не заверен доверенным центром");
    }
    case CURLE_SSL_CACERT_BADFILE:
        return QCoreApplication::translate("CurlRequest", "Не удалось прочитать файл сертификатов «%1»")
            .arg(shortName(m_multi ? m_multi->networkSettings().caFile : QString()));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
        return QCoreApplication::translate("CurlRequest", "Не удалось установить защищённое соединение");
    case CURLE_BAD_CONTENT_ENCODING:
        return QCoreApplication::translate("CurlRequest", "Некорректный ответ");
    case CURLE_URL_MALFORMAT:
        return QCoreApplication::translate("CurlRequest", "Некорректный URL");
    default:
        return QCoreApplication::translate("CurlRequest", "Ошибка сети");
    }
}

void CurlRequest::done()
{
    if (m_finished)
        return;
    m_finished = true;
    m_ticker.stop();
    letGoOfLimit();
    if (s_ending)
        deliver();
    else
        QMetaObject::invokeMethod(this, &CurlRequest::deliver, Qt::QueuedConnection);
}

void CurlRequest::deliver()
{
    if (std::exchange(m_delivered, true))
        return;
    Q_EMIT finished();
    const std::coroutine_handle<> waiter = std::exchange(m_waiter, {});
    if (!waiter)
        return;
    if (s_ending) {
        // The application is ending: resumed only by an event loop that still runs, as a
        // queued resumption always was.
        QMetaObject::invokeMethod(this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        return;
    }
    waiter.resume(); // the last use of this object: the awaiting coroutine may destroy it
}
