/*
 * Runs an HTTP or HTTPS server on a loopback address in front of a directory tree and makes its
 * replies fail on request. start() binds the port and runs httplib on its own thread. A request
 * outside the control routes is recorded by handle(), takes at most one matching fault and, unless
 * that fault replaces the reply, goes through route(). Worker threads and the caller share the
 * faults and records under lock, while waitLock and waitCond let stop() wake requests that are
 * being held back.
 */
#include "devserver.h"

#include "connections.h"
#include "devserverprivate.h"
#include "growingpool.h"
#include "replycoding.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <chrono>
#include <stdexcept>

using namespace Qt::StringLiterals;
using DevWire::HttpError;

Q_LOGGING_CATEGORY(lcDevServer, "nimbrel.devserver")

namespace {

// Accepts the name localhost and literal addresses only; other names are refused without a lookup,
// even if they would resolve to 127.0.0.1.
bool isLoopbackHost(const QString &host)
{
    if (host == u"localhost"_s)
        return true;
    const QByteArray h = host.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, h.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, h.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

bool routeMatches(const QString &pattern, const QByteArray &method, const QByteArray &path)
{
    const qsizetype space = pattern.indexOf(u' ');
    if (space < 0)
        return false;
    const QString m = pattern.left(space);
    if (m != u"*"_s && m.toLatin1() != method)
        return false;
    const QByteArray p = pattern.mid(space + 1).toUtf8();
    if (p.endsWith('*'))
        return path.startsWith(p.chopped(1));
    return path == p;
}

void reuseAddressOnly(int socket)
{
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

// Why a port could not be had, found by trying it once more with a plain socket.
std::string bindFailure(const std::string &host, quint16 port)
{
    // Stays as the answer when the host does not resolve, no socket can be had, or the second bind
    // succeeds after all. Only the first resolved address is tried.
    std::string reason = "it cannot be used";
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0 && found) {
        const int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
        if (fd >= 0) {
            // The same option as on the real listening socket, so that the probe fails for the
            // same reasons.
            reuseAddressOnly(fd);
            // errno is read before close(), which may overwrite it.
            if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0)
                reason = errno == EADDRINUSE ? "another program is already listening on it" : std::strerror(errno);
            ::close(fd);
        }
        ::freeaddrinfo(found);
    }
    return "cannot listen on " + host + ":" + service + ": " + reason;
}

// Constant-time comparison of the presented credential with the expected one.
bool sameSecret(const std::string &a, const std::string &b)
{
    // The length check has to be separate because the index into b wraps around: "aa" against "a"
    // gives only zero differences in the loop, and just this initial 1 makes them unequal.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i % (b.empty() ? 1 : b.size())]);
    return diff == 0 && !b.empty();
}

} // namespace

// --- DevCall ---

QString DevCall::param(const QString &name) const
{
    // The first of several equal names wins. A parameter that is present without a value gives an
    // empty but non-null string, and an absent one a null string, so isNull() tells them apart.
    for (const auto &item : query) {
        if (item.first == name)
            return item.second.isNull() ? u""_s : item.second;
    }
    return {};
}

// Decides from the headers alone, without reading. A chunked request has no Content-Length, so
// Transfer-Encoding counts as a body by itself; without a reader the answer is false, even when
// httplib has already filled req.body.
bool DevCall::hasBody() const
{
    if (!reader)
        return false;
    if (req.has_header("Transfer-Encoding"))
        return true;
    return req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0";
}

// --- RecordedRequest ---

QByteArray DevServer::RecordedRequest::header(const QByteArray &name) const
{
    // Header names are compared without regard to case, and the first of repeated headers wins. An
    // empty result may also mean an empty value; hasHeader() tells the two apart.
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

bool DevServer::RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<QPair<QString, QString>> DevServer::RecordedRequest::queryItems() const
{
    return DevWire::parseQuery(rawQuery);
}

QString DevServer::RecordedRequest::queryItem(const QString &name) const
{
    for (const auto &item : queryItems()) {
        if (item.first == name)
            return item.second;
    }
    return {};
}

QString DevServer::RecordedRequest::route() const
{
    return QString::fromLatin1(method) + u' ' + QString::fromUtf8(path);
}

// --- Private ---

DevServer::Private::Private(Options o)
    : options(std::move(o))
{
}

DiskStore &DevServer::Private::store()
{
    // Several workers may ask at once, so creation on first use is locked. The lock does not cover
    // what the caller does with the returned reference.
    std::lock_guard guard(storeLock);
    if (!disk)
        disk = std::make_unique<DiskStore>(options.root);
    return *disk;
}

QString DevServer::Private::originText() const
{
    const QString host = options.host.contains(u':') ? u'[' + options.host + u']' : options.host;
    return (tls() ? u"https://"_s : u"http://"_s) + host + u':' + QString::number(port);
}

bool DevServer::Private::tls() const
{
    // Either option alone already asks for TLS, so that start() reports an incomplete pair instead
    // of quietly serving plain HTTP.
    return !options.tlsCertificate.isEmpty() || !options.tlsKey.isEmpty();
}

QString DevServer::Private::baseText() const
{
    return originText() + u"/v1/disk"_s;
}

// Hands out the oldest matching fault and uses up one of its times. With times 2, the first match
// leaves 1 and the second removes the entry; a negative count is not reduced and stays until the
// faults are cleared.
std::optional<DevServer::Fault> DevServer::Private::takeFault(const QByteArray &method, const QByteArray &path)
{
    std::lock_guard guard(lock);
    for (qsizetype i = 0; i < faults.size(); ++i) {
        FaultEntry &entry = faults[i];
        if (!routeMatches(entry.route, method, path))
            continue;
        // Copied before removeAt(), which would leave entry referring to a removed element.
        const Fault fault = entry.fault;
        if (entry.remaining > 0 && --entry.remaining == 0)
            faults.removeAt(i);
        return fault;
    }
    return std::nullopt;
}

quint64 DevServer::Private::record(const httplib::Request &req, const QByteArray &path, const QByteArray &rawQuery)
{
    RecordedRequest r;
    r.method = QByteArray::fromStdString(req.method);
    r.path = path;
    r.rawQuery = rawQuery;
    r.remotePort = req.remote_port;
    // Steady-clock time: good for the distance between two requests, not as a time of day.
    r.atMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                 .count();
    for (const auto &[name, value] : req.headers)
        r.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    std::lock_guard guard(lock);
    // The id, not the index, identifies a record, because trimming and clearing shift or remove
    // positions while requests are still running.
    const quint64 id = nextRecordId++;
    // A long-running standalone server keeps only the most recent requests.
    if (recorded.size() >= MaxRecorded) {
        // Dropping a tenth at once keeps the shifting of the list rare. Both lists must lose the
        // same entries, as they are matched by index.
        recorded.remove(0, MaxRecorded / 10);
        recordedIds.remove(0, MaxRecorded / 10);
    }
    recorded.append(r);
    recordedIds.append(id);
    return id;
}

// Overwrites the status and the encoding on every call but the body only when one is given, so a
// body stored early survives the final call. If the record has been trimmed or cleared meanwhile,
// nothing happens.
void DevServer::Private::finishRecord(quint64 id, int status, const QByteArray *body, const QByteArray &encoding)
{
    std::lock_guard guard(lock);
    // Searched from the end, where the records of running requests usually are.
    for (qsizetype i = recordedIds.size() - 1; i >= 0; --i) {
        if (recordedIds.at(i) == id) {
            recorded[i].status = status;
            if (body)
                recorded[i].body = *body;
            recorded[i].contentEncoding = encoding;
            return;
        }
    }
}

bool DevServer::Private::authorized(const httplib::Request &req) const
{
    if (!req.has_header("Authorization"))
        return false;
    return sameSecret(req.get_header_value("Authorization"), "OAuth " + options.token.toStdString());
}

// Returns the whole body, or throws a 413 once it would exceed maxBytes. The stream can be read
// only once, so a second call with a reader returns an empty array.
QByteArray DevServer::Private::readBody(DevCall &call, qsizetype maxBytes)
{
    if (!call.reader)
        return QByteArray::fromStdString(call.req.body);
    QByteArray body;
    if (call.bodyConsumed || !call.hasBody())
        return body;
    bool tooLarge = false;
    (*call.reader)([&](const char *data, size_t length) {
        // Tested before appending, so body does not grow past the limit; returning false makes
        // httplib stop reading.
        if (body.size() + qsizetype(length) > maxBytes) {
            tooLarge = true;
            return false;
        }
        body.append(data, qsizetype(length));
        return true;
    });
    call.bodyConsumed = true;
    if (tooLarge) {
        // The rest of the body is still unread on the connection, and the next request could not
        // be told apart from it, so the connection is given up.
        call.res.set_header("Connection", "close");
        throw HttpError(413, u"Слишком большой запрос."_s, u"PayloadTooLarge"_s);
    }
    // Status 0 is provisional here; handle() stores the final one.
    finishRecord(call.recordId, 0, &body);
    return body;
}

// Reads whatever the handler left, so that on a kept-alive connection the next request does not
// start in the middle of this body. Does nothing if readBody() has already run.
void DevServer::Private::drainBody(DevCall &call)
{
    if (!call.reader || call.bodyConsumed || !call.hasBody())
        return;
    // Bodies of API requests are recorded (up to a size a test may want to look at).
    const bool keep = call.path.startsWith("/v1/disk");
    QByteArray body;
    (*call.reader)([&](const char *data, size_t length) {
        // Reading goes on after the record is full; only the copy stops at 1 MiB. With 1048000
        // bytes kept, a chunk of 4096 adds 576.
        if (keep && body.size() < (1 << 20))
            body.append(data, qsizetype(std::min<size_t>(length, size_t((1 << 20) - body.size()))));
        return true;
    });
    call.bodyConsumed = true;
    if (keep)
        finishRecord(call.recordId, 0, &body);
}

void DevServer::Private::sleepFor(int ms)
{
    std::unique_lock guard(waitLock);
    // Ends early when stop() sets stopping, so a long delay does not hold up the shutdown.
    waitCond.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
}

// Blocks the worker until the client closes, the server stops or ten minutes pass. A closing
// client does not signal waitCond, hence the check every 20 ms.
void DevServer::Private::stallUntilGone(int peerPort)
{
    const int fd = DevConnections::find(port, peerPort);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    std::unique_lock guard(waitLock);
    while (!stopping && !DevConnections::peerClosed(fd) && std::chrono::steady_clock::now() < deadline)
        waitCond.wait_for(guard, std::chrono::milliseconds(20));
}

void DevServer::Private::dropConnection(DevCall &call)
{
    // A request without a body gets the head of a reply first (see Fault::dropConnection).
    const bool head = !call.hasBody() && call.req.body.empty();
    // Set so that handle(), when a route dropped the connection itself, records status 0 and
    // leaves the response alone.
    call.dropped = true;
    if (head && tls()) {
        // Raw bytes on the socket would break the TLS stream: httplib itself sends the head
        // of a one-byte body, and closes the connection when that byte never comes.
        call.res.status = 200;
        call.res.set_header("Connection", "close");
        call.res.set_content_provider(1, "application/octet-stream",
                                      [](size_t, size_t, httplib::DataSink &) { return false; });
        return;
    }
    DevConnections::cut(port, call.req.remote_port, head);
    call.res.status = 500;
    call.res.set_header("Connection", "close");
}

// With workFirst the request takes full effect on the store, yet the client cannot know it. The
// body is read to its end before the cut, so the client has sent everything when the connection
// goes.
void DevServer::Private::dropWithoutReply(DevCall &call, bool workFirst)
{
    if (workFirst) {
        try {
            route(call);
        } catch (const std::exception &) {
            // Whatever the outcome, the client only sees the connection close.
        }
    }
    drainBody(call);
    DevConnections::cut(port, call.req.remote_port, false);
    call.dropped = true;
    // Discards what the route may have set, such as a content provider, which httplib would
    // otherwise still run.
    call.res = httplib::Response();
    call.res.status = 500;
    call.res.set_header("Connection", "close");
    finishRecord(call.recordId, 0, nullptr);
}

void DevServer::Private::applyBodyFault(DevCall &call, const Fault &fault)
{
    // httplib calls the provider after this function has returned, so the body moves into shared
    // ownership with the lambda.
    auto body = std::make_shared<std::string>(std::move(call.res.body));
    call.res.body.clear();
    std::string contentType = call.res.get_header_value("Content-Type");
    // set_content_provider() adds its own Content-Type; the old one would otherwise be sent as
    // well.
    call.res.headers.erase("Content-Type");
    if (contentType.empty())
        contentType = "application/octet-stream";
    const int peerPort = call.req.remote_port;
    // The full size is announced although less may be sent, which is how the client can tell that
    // the reply was cut short.
    call.res.set_content_provider(
        body->size(), contentType,
        [this, body, fault, peerPort](size_t offset, size_t length, httplib::DataSink &sink) {
            // The number of bytes let through: for a body of 10 bytes, dropAfterBytes 4 gives 4, a
            // value of 50 gives 10, and stall without a byte count gives 0.
            const size_t limit = fault.dropAfterBytes >= 0 ? std::min(body->size(), size_t(fault.dropAfterBytes))
                : fault.stall                              ? 0
                                                           : body->size();
            // httplib calls again with the next offset. With a limit of 4, offset 0 writes 4
            // bytes; at offset 4 the provider stalls if asked and then returns false, which ends
            // the connection.
            if (offset < limit)
                return sink.write(body->data() + offset, std::min(length, limit - offset));
            if (fault.stall)
                stallUntilGone(peerPort);
            return false;
        });
}

// JSON goes as plain "application/json" (it is UTF-8 by definition): httplib compresses only
// that exact type, not one with a charset parameter, which is how compression is turned off.
std::string DevServer::Private::jsonType() const
{
    return options.compressJson ? "application/json" : "application/json; charset=utf-8";
}

void DevServer::Private::json(DevCall &call, int status, const QJsonObject &body) const
{
    call.res.status = status;
    call.res.set_content(DevWire::toJson(body).toStdString(), jsonType());
}

void DevServer::Private::error(DevCall &call, const HttpError &e) const
{
    call.res.status = e.status;
    call.res.set_content(DevWire::errorBody(e.description, e.code).toStdString(), jsonType());
}

QJsonObject DevServer::Private::linkTo(const QString &rel) const
{
    const QString href = baseText() + u"/resources?path="_s
        + QString::fromLatin1(DevWire::encodeComponent(DiskStore::diskPath(rel)));
    return QJsonObject{{u"href"_s, href},
                       {u"method"_s, u"GET"_s},
                       {u"templated"_s, false}};
}

// The entry point for every request; reader is null when httplib has no body to stream. The order
// matters: the request is recorded before its fault is taken, so failed requests are counted too,
// and the body is drained before the record is closed.
void DevServer::Private::handle(const httplib::Request &req, httplib::Response &res,
                                const httplib::ContentReader *reader)
{
    // When there is no '?', find() returns npos, which the cast turns into -1. The query comes
    // from target because it is still percent-encoded there, while httplib has already decoded
    // path.
    const qsizetype q = qsizetype(req.target.find('?'));
    const QByteArray rawQuery = q >= 0 ? QByteArray::fromStdString(req.target.substr(size_t(q) + 1)) : QByteArray();
    const QByteArray path = QByteArray::fromStdString(req.path);
    DevCall call{req, res, reader, path, DevWire::parseQuery(rawQuery)};
    // The control routes are neither recorded nor subject to faults: a test can always reach
    // them, and they never show up in the counts they report.
    if (options.testControls && (path == "/control" || path.startsWith("/control/"))) {
        try {
            control(call);
        } catch (const HttpError &e) {
            error(call, e);
        }
        drainBody(call);
        return;
    }
    call.recordId = record(req, path, rawQuery);
    if (!reader && !req.body.empty() && path.startsWith("/v1/disk")) {
        const QByteArray body = QByteArray::fromStdString(req.body);
        finishRecord(call.recordId, 0, &body);
    }

    const std::optional<Fault> fault = takeFault(QByteArray::fromStdString(req.method), path);
    try {
        // The members of a fault are tried in a fixed order: the delay first, then
        // dropWithoutReply, dropConnection and status. The first of the last three that is set
        // ends the request; a fault with a delay alone continues to route().
        if (fault) {
            if (fault->delayMs > 0)
                sleepFor(fault->delayMs);
            if (fault->dropWithoutReply) {
                dropWithoutReply(call, fault->workBeforeDrop);
                return;
            }
            if (fault->dropConnection && fault->workBeforeDrop) {
                try {
                    route(call);
                } catch (const std::exception &) {
                    // Whatever the outcome, the client only sees the cut.
                }
                drainBody(call);
                // The route's reply must go before dropConnection() sets up its own, which under
                // TLS is a response with a content provider.
                res = httplib::Response();
                dropConnection(call);
                finishRecord(call.recordId, 0, nullptr);
                return;
            }
            if (fault->dropConnection) {
                dropConnection(call);
                finishRecord(call.recordId, 0, nullptr);
                return;
            }
            if (fault->status != 0) {
                // The route is skipped, so the body it would have read is taken off the connection
                // here.
                drainBody(call);
                res.status = fault->status;
                for (const auto &[name, value] : fault->headers)
                    res.set_header(name.toStdString(), value.toStdString());
                res.set_content(fault->body.toStdString(), fault->contentType.toStdString());
                if (fault->stall || fault->dropAfterBytes >= 0)
                    applyBodyFault(call, *fault);
                // encode() runs as an argument, after the body fault is in place, and its result
                // is recorded as the content encoding.
                finishRecord(call.recordId, res.status, nullptr, DevCoding::encode(req, res));
                return;
            }
            // Left for the routes and the code after them: what remains of the fault concerns the
            // body of a genuine reply.
            call.fault = fault;
        }
        route(call);
    } catch (const HttpError &e) {
        error(call, e);
    } catch (const std::exception &e) {
        qCWarning(lcDevServer) << "request failed:" << e.what();
        error(call, HttpError(500, u"Внутренняя ошибка сервера."_s, u"InternalError"_s));
    }
    drainBody(call);
    if (call.dropped) {
        finishRecord(call.recordId, 0, nullptr);
        return;
    }
    // A reply without a body has nothing to hold back but its head: the work is done, and
    // nothing of the answer goes until the client has gone.
    if (call.fault && call.fault->stall && !res.content_provider_ && res.body.empty()) {
        // Recorded before the wait, so that a test can see the finished request while its client
        // is still hanging.
        finishRecord(call.recordId, res.status, nullptr, DevCoding::encode(req, res));
        stallUntilGone(req.remote_port);
        res.set_header("Connection", "close");
        return;
    }
    // A fault without a status override: the body is cut or held back as asked, unless the
    // route served a file itself (it applies the fault while streaming).
    if (call.fault && (call.fault->stall || call.fault->dropAfterBytes >= 0) && !res.content_provider_)
        applyBodyFault(call, *call.fault);
    finishRecord(call.recordId, res.status, nullptr, DevCoding::encode(req, res));
}

void DevServer::Private::route(DevCall &call)
{
    const QByteArray &path = call.path;
    if (path == "/v1/disk" || path.startsWith("/v1/disk/")) {
        if (!authorized(call.req))
            throw HttpError(401, u"Не авторизован."_s, u"Unauthorized"_s);
        // Strips the 8 characters of /v1/disk: /v1/disk/resources becomes /resources, and the bare
        // prefix becomes an empty path.
        api(call, path.mid(8));
        return;
    }
    if (path.startsWith("/transfer/download/")) {
        if (call.req.method != "GET" && call.req.method != "HEAD")
            throw HttpError(405, u"Метод не поддерживается."_s, u"MethodNotAllowed"_s);
        if (!authorized(call.req))
            throw HttpError(401, u"Не авторизован."_s, u"Unauthorized"_s);
        // 19 is the length of /transfer/download/, and 17 below that of /transfer/upload/, so what
        // is left is the part after the last slash of the prefix.
        download(call, QString::fromUtf8(path.mid(19)));
        return;
    }
    if (path.startsWith("/transfer/upload/")) {
        if (call.req.method != "PUT")
            throw HttpError(405, u"Метод не поддерживается."_s, u"MethodNotAllowed"_s);
        upload(call, QString::fromUtf8(path.mid(17)));
        return;
    }
    page(call);
}

// --- DevServer ---

DevServer::DevServer(Options options)
    : d(std::make_unique<Private>(std::move(options)))
{
}

DevServer::~DevServer()
{
    stop();
}

// Returns once the accept loop runs or about two seconds have passed. Calling it on a running
// server just returns the port; failures throw std::runtime_error.
quint16 DevServer::start()
{
    if (d->thread.joinable())
        return d->port;
    if (!isLoopbackHost(d->options.host))
        throw std::runtime_error("the stand-in server only listens on a loopback address");
    // Created before the port is bound, so whatever its constructor throws leaves start() with no
    // port taken.
    d->store();
    // Applies to the whole process. By default, writing to a connection the peer has closed would
    // raise SIGPIPE and end the process; ignored, it becomes a failed write.
    std::signal(SIGPIPE, SIG_IGN);

    // Needed for a start after stop(), which leaves the flag set; delays and stalls would
    // otherwise end at once.
    d->stopping = false;
    if (d->tls()) {
        const QByteArray cert = d->options.tlsCertificate.toLocal8Bit();
        const QByteArray key = d->options.tlsKey.toLocal8Bit();
        auto secure = std::make_unique<httplib::SSLServer>(cert.constData(), key.constData());
        if (d->options.tlsCertificate.isEmpty() || d->options.tlsKey.isEmpty() || !secure->is_valid())
            throw std::runtime_error("cannot use the TLS certificate " + cert.toStdString() + " with the key "
                                     + key.toStdString());
        d->http = std::move(secure);
    } else {
        d->http = std::make_unique<httplib::Server>();
    }
    httplib::Server &http = *d->http;
    http.new_task_queue = [] { return new GrowingPool(512); };
    http.set_keep_alive_max_count(1'000'000);
    http.set_keep_alive_timeout(30);
    http.set_read_timeout(120);
    http.set_write_timeout(120);
    http.set_tcp_nodelay(true);
    http.set_payload_max_length(std::numeric_limits<size_t>::max());

    Private *p = d.get();
    // A dot does not match line breaks in these regular expressions, and a decoded path may
    // contain one, so the pattern spells out every character.
    const std::string any = "[\\s\\S]*";
    const auto plain = [p](const httplib::Request &req, httplib::Response &res) { p->handle(req, res, nullptr); };
    const auto streamed = [p](const httplib::Request &req, httplib::Response &res,
                              const httplib::ContentReader &reader) { p->handle(req, res, &reader); };
    // httplib also answers HEAD through the GET handlers, which is why download requests reach
    // route() with either method.
    http.Get(any, plain);
    // httplib uses the streamed handlers when it expects a body and the plain ones otherwise, for
    // instance for a DELETE without one, so both are registered.
    http.Put(any, streamed).Post(any, streamed).Delete(any, streamed).Patch(any, streamed);
    http.Put(any, plain).Post(any, plain).Delete(any, plain).Patch(any, plain);
    // Catches what handle() lets through: around control() it handles HttpError only.
    http.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        res.status = 500;
        res.set_content(DevWire::errorBody(u"Внутренняя ошибка сервера."_s, u"InternalError"_s).toStdString(),
                        "application/json");
    });

    // httplib's default also sets SO_REUSEPORT, with which a second server on a taken port
    // would start and silently share it; SO_REUSEADDR alone still allows a quick restart.
    http.set_socket_options(reuseAddressOnly);
    const std::string host = d->options.host.toStdString();
    int port = -1;
    // Port 0 asks the system for a free port; a failure on either branch leaves port at or below
    // 0.
    if (d->options.port == 0)
        port = http.bind_to_any_port(host);
    else if (http.bind_to_port(host, d->options.port))
        port = d->options.port;
    if (port <= 0) {
        d->http.reset();
        throw std::runtime_error(bindFailure(host, d->options.port));
    }
    // The port and the origin must be set before the thread starts, because requests use them to
    // find their connection and to build links.
    d->port = quint16(port);
    d->store().setOrigin(d->originText());
    d->thread = std::thread([p] { p->http->listen_after_bind(); });
    // stop() only works once the accept loop runs.
    for (int i = 0; i < 2000 && !http.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return d->port;
}

// Does nothing on a server that is not running, so the destructor may call it again. Afterwards
// start() can be used anew.
void DevServer::stop()
{
    if (!d->thread.joinable())
        return;
    {
        // Without the lock, a worker that has just seen stopping as false but is not yet waiting
        // would miss the notification.
        std::lock_guard guard(d->waitLock);
        d->stopping = true;
    }
    d->waitCond.notify_all();
    d->http->stop();
    // Idle keep-alive connections would hold their worker threads until they time out.
    for (int i = 0; i < 3; ++i)
        DevConnections::shutdownAll(d->port);
    // The server object may go only after the join, as the thread is still inside its accept loop
    // until then.
    d->thread.join();
    d->http.reset();
}

QUrl DevServer::origin() const
{
    return QUrl(d->originText());
}

QUrl DevServer::baseUrl() const
{
    return QUrl(d->baseText());
}

QString DevServer::root() const
{
    return d->store().root();
}

QString DevServer::token() const
{
    return d->options.token;
}

// A positive count is used up by takeFault(), a negative one lasts until the faults are cleared,
// and 0 adds nothing.
void DevServer::Private::addFault(const QString &route, const Fault &fault, int times)
{
    if (times == 0)
        return;
    std::lock_guard guard(lock);
    faults.append({route, fault, times});
}

// Returns copies, so the caller can look at them while further requests arrive. An empty route
// selects all records.
QList<DevServer::RecordedRequest> DevServer::Private::requestsMatching(const QString &route) const
{
    std::lock_guard guard(lock);
    if (route.isEmpty())
        return recorded;
    QList<RecordedRequest> matching;
    for (const RecordedRequest &r : recorded) {
        if (routeMatches(route, r.method, r.path))
            matching.append(r);
    }
    return matching;
}

void DevServer::addFault(const QString &route, const Fault &fault, int times)
{
    d->addFault(route, fault, times);
}

void DevServer::clearFaults()
{
    std::lock_guard guard(d->lock);
    d->faults.clear();
}

QList<DevServer::RecordedRequest> DevServer::requests() const
{
    return d->requestsMatching({});
}

QList<DevServer::RecordedRequest> DevServer::requests(const QString &route) const
{
    // An empty route gives nothing here, unlike in requestsMatching(), so requestCount() with an
    // empty route is 0 and not the total.
    if (route.isEmpty())
        return {};
    return d->requestsMatching(route);
}

int DevServer::requestCount(const QString &route) const
{
    return int(requests(route).size());
}

// A request still running keeps its id; its finishRecord() then finds no entry and adds none.
void DevServer::clearRequests()
{
    std::lock_guard guard(d->lock);
    d->recorded.clear();
    d->recordedIds.clear();
}

void DevServer::setQuota(qint64 totalBytes)
{
    {
        // Released at the end of the block, so that lock is not held while store() takes
        // storeLock.
        std::lock_guard guard(d->lock);
        d->quota = totalBytes;
    }
    d->store().invalidate(); // the next quota check counts afresh
}

void DevServer::rescan()
{
    d->store().invalidate();
}

// The four values change under one lock, so a reader that holds it sees the old set or the new
// one, not a mixture. A negative number of polls counts as 0.
void DevServer::setAsyncOperations(bool asyncCopyMove, int inProgressPolls, bool succeed, QString failureError)
{
    std::lock_guard guard(d->lock);
    d->asyncCopyMove = asyncCopyMove;
    d->inProgressPolls = std::max(0, inProgressPolls);
    d->operationsSucceed = succeed;
    d->failureError = std::move(failureError);
}

// A path that resolve() refuses gives an empty string, not an exception; publicSettingsFor() and
// localPath() do the same.
QString DevServer::publicKeyFor(const QString &diskPath) const
{
    try {
        return d->store().publicKeyFor(d->store().resolve(diskPath).rel);
    } catch (const HttpError &) {
        return {};
    }
}

// Unlike the lookups around it, this lets HttpError through to the caller, so a failed publication
// is not mistaken for an empty key.
QString DevServer::publish(const QString &diskPath)
{
    DiskStore &disk = d->store();
    return disk.publish(disk.resolve(diskPath), "{}");
}

QByteArray DevServer::publicSettingsFor(const QString &diskPath) const
{
    try {
        return d->store().publicSettingsFor(d->store().resolve(diskPath).rel);
    } catch (const HttpError &) {
        return {};
    }
}

QString DevServer::localPath(const QString &diskPath) const
{
    try {
        return d->store().resolve(diskPath).abs;
    } catch (const HttpError &) {
        return {};
    }
}

QStringList DevServer::trashPaths() const
{
    return d->store().trashPaths();
}
