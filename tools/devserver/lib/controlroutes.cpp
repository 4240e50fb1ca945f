// The HTTP test controls under /control, for a test process that drives the executable
// (nimbrel-devserver --test-controls). They reach the same faults and records as the C++ calls.
#include "devserverprivate.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <arpa/inet.h>

using namespace Qt::StringLiterals;
using DevWire::HttpError;

namespace {

bool loopbackPeer(const std::string &address)
{
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            return v6.s6_addr[12] == 127;
    }
    return false;
}

HttpError badFault(const QString &what)
{
    return DevWire::badRequest(u"Некорректное описание сбоя: "_s + what + u'.');
}

qint64 integer(const QJsonValue &value, const QString &key, qint64 min, qint64 max)
{
    if (!value.isDouble())
        throw badFault(key);
    const double number = value.toDouble();
    // Both bounds are included. A fraction does not survive the round trip through qint64: 1.5
    // becomes 1 and is refused.
    if (number != double(qint64(number)) || number < double(min) || number > double(max))
        throw badFault(key);
    return qint64(number);
}

// Checks the type first because toBool() would turn a wrong type, such as the string "true", into
// false.
bool flag(const QJsonValue &value, const QString &key)
{
    if (!value.isBool())
        throw badFault(key);
    return value.toBool();
}

QString text(const QJsonValue &value, const QString &key)
{
    if (!value.isString())
        throw badFault(key);
    return value.toString();
}

// {"route": "GET /v1/disk/resources", "times": 1, "status": 503, "body": "…", ...}: the keys
// are the names of DevServer::Fault's members; unknown keys are refused so that a misspelt
// fault never passes silently as no fault at all.
DevServer::Fault faultFrom(const QJsonObject &o, QString &route, int &times)
{
    DevServer::Fault fault;
    route.clear();
    times = 1;
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString key = it.key();
        const QJsonValue v = it.value();
        if (key == u"route"_s) {
            route = text(v, key);
        } else if (key == u"times"_s) {
            // -1 keeps the fault until the faults are cleared; 0 is accepted here, but addFault()
            // then adds nothing.
            times = int(integer(v, key, -1, 1'000'000));
        } else if (key == u"status"_s) {
            // 0 means no status override, so it passes, while 1 to 99 are refused: 503 is stored,
            // 50 is an error.
            fault.status = int(integer(v, key, 0, 999));
            if (fault.status != 0 && fault.status < 100)
                throw badFault(key);
        } else if (key == u"body"_s) {
            fault.body = text(v, key).toUtf8();
        } else if (key == u"contentType"_s) {
            fault.contentType = text(v, key).toUtf8();
        } else if (key == u"headers"_s) {
            if (!v.isObject())
                throw badFault(key);
            const QJsonObject headers = v.toObject();
            for (auto h = headers.begin(); h != headers.end(); ++h) {
                const QByteArray value = text(h.value(), key).toUtf8();
                // A line break in a name or value would end the header line early, and a colon
                // would end the name. The error names "headers", not the single header.
                if (h.key().isEmpty() || h.key().contains(u'\r') || h.key().contains(u'\n')
                    || h.key().contains(u':') || value.contains('\r') || value.contains('\n'))
                    throw badFault(key);
                fault.headers.append({h.key().toUtf8(), value});
            }
        } else if (key == u"delayMs"_s) {
            fault.delayMs = int(integer(v, key, 0, 600'000));
        } else if (key == u"dropConnection"_s) {
            fault.dropConnection = flag(v, key);
        } else if (key == u"dropWithoutReply"_s) {
            fault.dropWithoutReply = flag(v, key);
        } else if (key == u"workBeforeDrop"_s) {
            fault.workBeforeDrop = flag(v, key);
        } else if (key == u"dropAfterBytes"_s) {
            // -1 leaves the body uncut; 0 is a real limit that cuts it before its first byte.
            fault.dropAfterBytes = integer(v, key, -1, std::numeric_limits<qint32>::max());
        } else if (key == u"stall"_s) {
            fault.stall = flag(v, key);
        } else {
            throw badFault(key);
        }
    }
    // Checked after the loop because keys may come in any order and a missing route is still empty
    // here. "GET /v1/disk" has its space at 3 and passes; "GET" and " /v1/disk" are refused.
    const qsizetype space = route.indexOf(u' ');
    if (space <= 0 || !route.mid(space + 1).startsWith(u'/'))
        throw badFault(u"route"_s);
    return fault;
}

// Leaves out the headers and the body. A status of 0 is what finishRecord() stores for a dropped
// connection.
QJsonObject describe(const DevServer::RecordedRequest &r)
{
    return QJsonObject{{u"method"_s, QString::fromLatin1(r.method)},
                       {u"path"_s, QString::fromUtf8(r.path)},
                       {u"query"_s, QString::fromUtf8(r.rawQuery)},
                       {u"status"_s, r.status},
                       {u"atMs"_s, r.atMs},
                       {u"contentEncoding"_s, QString::fromLatin1(r.contentEncoding)}};
}

} // namespace

// Refusals are thrown as HttpError, which handle() turns into a reply. The address is checked
// before the token, so a remote caller gets the same refusal whatever token it sends.
void DevServer::Private::control(DevCall &call)
{
    if (!loopbackPeer(call.req.remote_addr))
        throw DevWire::forbidden(u"Управление доступно только с этого компьютера."_s);
    if (!authorized(call.req))
        throw HttpError(401, u"Не авторизован."_s, u"Unauthorized"_s);
    const std::string &method = call.req.method;
    const QByteArray &path = call.path;

    if (path == "/control/faults") {
        if (method == "DELETE") {
            std::lock_guard guard(lock);
            faults.clear();
            call.res.status = 204;
            return;
        }
        if (method != "POST")
            throw HttpError(405, u"Метод не поддерживается."_s, u"MethodNotAllowed"_s);
        QJsonParseError parseError{};
        // The limit is 1 MiB (1 << 20 = 1048576 bytes); readBody() throws a 413 beyond it.
        const QJsonDocument doc = QJsonDocument::fromJson(readBody(call, 1 << 20), &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject())
            throw DevWire::badRequest(u"Тело запроса не является объектом JSON."_s);
        QString route;
        int times = 1;
        // Throws on a bad key or value before addFault() runs, so a refused description leaves the
        // fault list as it was.
        const Fault fault = faultFrom(doc.object(), route, times);
        addFault(route, fault, times);
        call.res.status = 204;
        return;
    }
    if (path == "/control/requests") {
        if (method == "DELETE") {
            std::lock_guard guard(lock);
            recorded.clear();
            recordedIds.clear();
            call.res.status = 204;
            return;
        }
        if (method != "GET")
            throw HttpError(405, u"Метод не поддерживается."_s, u"MethodNotAllowed"_s);
        const QString route = call.param(u"route"_s);
        // Without a space routeMatches() would match nothing, and the caller would read a count of
        // 0 as a real answer. A missing route is fine and selects every recorded request.
        if (!route.isEmpty() && route.indexOf(u' ') <= 0)
            throw DevWire::badRequest(u"Некорректный маршрут."_s);
        const QList<RecordedRequest> matching = requestsMatching(route);
        QJsonArray items;
        for (const RecordedRequest &r : matching)
            items.append(describe(r));
        json(call, 200, QJsonObject{{u"count"_s, qint64(matching.size())}, {u"requests"_s, items}});
        return;
    }
    if (path == "/control/quota") {
        if (method != "PUT")
            throw HttpError(405, u"Метод не поддерживается."_s, u"MethodNotAllowed"_s);
        // The default of -1 lets a missing parameter fall under the same check as a negative one;
        // 0 is a valid quota.
        const qint64 total = intParam(call, u"total"_s, -1);
        if (total < 0)
            throw DevWire::badRequest(u"Не указан параметр «total»."_s);
        {
            std::lock_guard guard(lock);
            quota = total;
        }
        store().invalidate();
        call.res.status = 204;
        return;
    }
    throw DevWire::notFound();
}
