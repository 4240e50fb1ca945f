// The /v1/disk routes.
#include "devserverprivate.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QUuid>

using namespace Qt::StringLiterals;
using DevWire::HttpError;

namespace {

// 86,400,000 ms, one day. A ticket of exactly this age is still kept, because pruneTickets drops
// only what is older.
constexpr qint64 TicketLifetimeMs = 24LL * 3600 * 1000;

// The Id128 form is 32 hexadecimal digits without braces or hyphens, so an id fits into an address
// unescaped and uploadAddress can cut its double key at 32.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// The caller must hold the lock that guards the map. erase returns the following iterator, so the
// loop advances by itself only when it keeps an entry. Both callers run this just before they
// insert, which means old tickets go when a new one of the same kind is issued, not on a timer.
void pruneTickets(QHash<QString, DevServer::Private::Ticket> &tickets, qint64 nowMs)
{
    for (auto it = tickets.begin(); it != tickets.end();) {
        if (nowMs - it->issuedMs > TicketLifetimeMs)
            it = tickets.erase(it);
        else
            ++it;
    }
}

HttpError methodNotAllowed()
{
    return HttpError(405, u"Метод не поддерживается."_s, u"MethodNotAllowed"_s);
}

// Only a null value counts as missing. An empty one is returned as it is, and the caller has to
// deal with it.
QString requiredParam(const DevCall &call, const QString &name)
{
    const QString value = call.param(name);
    if (value.isNull())
        throw DevWire::badRequest(u"Не указан параметр «"_s + name + u"»."_s);
    return value;
}

} // namespace

// The fallback is returned unchecked, so a caller may pass a negative one to recognise an absent
// parameter, as the quota control does with -1. A value that is present must be a whole number of
// at least 0: "abc", "-5" and an empty value are all refused.
qint64 DevServer::Private::intParam(const DevCall &call, const QString &name, qint64 fallback)
{
    const QString text = call.param(name);
    if (text.isNull())
        return fallback;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 0)
        throw DevWire::badRequest(u"Некорректное значение параметра «"_s + name + u"»."_s);
    return value;
}

// Absent means false. Only the exact lower-case words are accepted, so "1" or "True" is an error
// instead of being read as either value.
bool DevServer::Private::boolParam(const DevCall &call, const QString &name)
{
    const QString text = call.param(name);
    if (text.isNull() || text == u"false"_s)
        return false;
    if (text == u"true"_s)
        return true;
    throw DevWire::badRequest(u"Некорректное значение параметра «"_s + name + u"»."_s);
}

// Records how a later poll will end; any disk work has been done by the caller before this. It
// takes the lock itself, so the callers leave their own locked blocks first.
QString DevServer::Private::startOperation(bool succeed, const QString &errorText)
{
    const QString id = newId();
    std::lock_guard guard(lock);
    operations.insert(id, {inProgressPolls, succeed, errorText});
    return id;
}

// Picks the route by comparing sub exactly; each matched branch answers and returns, and what
// matches nothing ends in the not-found error at the bottom. Errors leave as exceptions, so a
// handler never has to undo a half-written reply. Most branches test the method before they read
// parameters, so that a wrong method is reported as such even when parameters are missing too.
void DevServer::Private::api(DevCall &call, const QByteArray &sub)
{
    const std::string &method = call.req.method;
    const bool get = method == "GET" || method == "HEAD";
    DiskStore &disk = store();

    if (sub.isEmpty() || sub == "/") {
        if (!get)
            throw methodNotAllowed();
        qint64 total;
        {
            // The quota is copied inside a short locked block so that the disk is not examined
            // while the lock is held.
            std::lock_guard guard(lock);
            total = quota;
        }
        json(call, 200, disk.diskInfo(total));
        return;
    }
    if (sub == "/resources") {
        // The path is resolved before the method is looked at, since all three methods need it;
        // without a path even an unsupported method gets the missing-parameter error.
        const DiskStore::Loc loc = disk.resolve(requiredParam(call, u"path"_s));
        if (get) {
            if (!disk.exists(loc))
                throw DevWire::notFound();
            json(call, 200, disk.resource(loc, intParam(call, u"limit"_s, 20), intParam(call, u"offset"_s, 0),
                                          call.param(u"sort"_s)));
        } else if (method == "PUT") {
            disk.createFolder(loc);
            json(call, 201, linkTo(loc.rel));
        } else if (method == "DELETE") {
            removeResource(call);
        } else {
            throw methodNotAllowed();
        }
        return;
    }
    if (sub == "/resources/copy" || sub == "/resources/move") {
        if (method != "POST")
            throw methodNotAllowed();
        copyOrMove(call, sub == "/resources/move");
        return;
    }
    if (sub == "/resources/last-uploaded") {
        if (!get)
            throw methodNotAllowed();
        // The limit is capped while it is still 64 bits wide. A request for 5,000,000,000 entries
        // becomes 100,000, where a direct conversion to int would have changed the number.
        json(call, 200, disk.lastUploaded(int(std::min<qint64>(intParam(call, u"limit"_s, 20), 100000))));
        return;
    }
    if (sub == "/resources/download") {
        if (!get)
            throw methodNotAllowed();
        downloadAddress(call);
        return;
    }
    if (sub == "/resources/upload") {
        if (!get)
            throw methodNotAllowed();
        uploadAddress(call);
        return;
    }
    if (sub == "/resources/publish" || sub == "/resources/unpublish") {
        if (method != "PUT")
            throw methodNotAllowed();
        if (sub == "/resources/publish") {
            publish(call);
        } else {
            const DiskStore::Loc loc = disk.resolve(requiredParam(call, u"path"_s));
            disk.unpublish(loc);
            json(call, 200, linkTo(loc.rel));
        }
        return;
    }
    if (sub == "/operations" || sub.startsWith("/operations/")) {
        if (!get)
            throw methodNotAllowed();
        // The last segment names the operation (also when a whole address was appended).
        const QString tail = QString::fromUtf8(sub.mid(sub.lastIndexOf('/') + 1));
        // "/operations/abc" gives "abc", and plain "/operations" reads the id parameter.
        // "/operations/" gives an empty id, which operationStatus reports as not found.
        operationStatus(call, sub == "/operations" ? call.param(u"id"_s) : tail);
        return;
    }
    if (sub == "/trash/resources") {
        const QString path = call.param(u"path"_s);
        // An absent path counts as the whole trash, so a DELETE without the parameter empties it;
        // a single item is removed only when its path is given.
        const bool whole = path.isEmpty() || path == u"trash:/"_s || path == u"trash:"_s || path == u"/"_s;
        if (get) {
            json(call, 200, disk.trashResource(path, intParam(call, u"limit"_s, 20), intParam(call, u"offset"_s, 0)));
        } else if (method == "DELETE") {
            if (whole)
                disk.emptyTrash();
            else
                disk.removeFromTrash(path);
            call.res.status = 204;
        } else {
            throw methodNotAllowed();
        }
        return;
    }
    if (sub == "/trash/resources/restore") {
        if (method != "PUT")
            throw methodNotAllowed();
        // The path parameter names the item in the trash. The link in the reply is built from the
        // location restore returns, which may carry the new name.
        const DiskStore::Loc target = disk.restore(requiredParam(call, u"path"_s), call.param(u"name"_s),
                                                   boolParam(call, u"overwrite"_s));
        json(call, 201, linkTo(target.rel));
        return;
    }
    if (sub == "/public/resources") {
        if (!get)
            throw methodNotAllowed();
        const std::optional<DiskStore::Loc> loc = disk.publicLookup(requiredParam(call, u"public_key"_s));
        if (!loc)
            throw DevWire::notFound();
        json(call, 200, disk.publicResource(*loc));
        return;
    }
    throw DevWire::notFound();
}

// The deletion is finished before any reply goes out, also in asynchronous mode; the operation
// only imitates a server that is still busy, and it is always set to succeed.
void DevServer::Private::removeResource(DevCall &call)
{
    DiskStore &disk = store();
    const DiskStore::Loc loc = disk.resolve(requiredParam(call, u"path"_s));
    const bool permanently = boolParam(call, u"permanently"_s);
    // This has to be read before the removal, after which the folder is no longer there to be
    // inspected.
    const bool nonEmptyFolder = disk.isDir(loc) && !QDir(loc.abs).isEmpty();
    disk.remove(loc, permanently);
    bool async;
    {
        std::lock_guard guard(lock);
        async = asyncCopyMove;
    }
    // Files and empty folders get a plain 204 even in asynchronous mode; only a folder with
    // contents is answered with 202 and an operation to poll.
    if (async && nonEmptyFolder) {
        const QString id = startOperation(true, {});
        json(call, 202, QJsonObject{{u"href"_s, QString(baseText() + u"/operations?id="_s + id)},
                                    {u"method"_s, u"GET"_s},
                                    {u"templated"_s, false}});
        return;
    }
    call.res.status = 204;
}

// In synchronous mode the work is done and 201 links to the target. In asynchronous mode with
// success configured the work is also done here, and 202 names an operation that will report
// success. With failure configured only the checks run, so the disk stays unchanged and the polls
// end in the configured error.
void DevServer::Private::copyOrMove(DevCall &call, bool move)
{
    DiskStore &disk = store();
    const DiskStore::Loc from = disk.resolve(requiredParam(call, u"from"_s));
    const DiskStore::Loc to = disk.resolve(requiredParam(call, u"path"_s));
    const bool overwrite = boolParam(call, u"overwrite"_s);
    bool async;
    bool succeed;
    QString failure;
    {
        // The three settings are read under one lock, so they belong together even if a test
        // changes them during the request.
        std::lock_guard guard(lock);
        async = asyncCopyMove;
        succeed = operationsSucceed;
        failure = failureError;
    }
    // Requests that cannot succeed fail at once, also in asynchronous mode.
    if (async && !succeed) {
        disk.checkTransfer(from, to, overwrite);
    } else if (move) {
        disk.move(from, to, overwrite);
    } else {
        disk.copy(from, to, overwrite);
    }
    if (!async) {
        json(call, 201, linkTo(to.rel));
        return;
    }
    const QString id = startOperation(succeed, failure);
    json(call, 202, QJsonObject{{u"href"_s, QString(baseText() + u"/operations?id="_s + id)},
                                {u"method"_s, u"GET"_s},
                                {u"templated"_s, false}});
}

// Each poll uses up one pending answer: with pollsLeft at 2, the first two polls say in-progress
// and the third gives the result. A finished operation stays in the map, so further polls repeat
// that result.
void DevServer::Private::operationStatus(DevCall &call, const QString &id)
{
    QJsonObject status;
    {
        // The lock covers the search and the countdown together, because the iterator points into
        // the shared map and two simultaneous polls must not use up the same step. The reply is
        // sent after it is released.
        std::lock_guard guard(lock);
        const auto it = operations.find(id);
        if (id.isEmpty() || it == operations.end())
            throw DevWire::notFound();
        if (it->pollsLeft > 0) {
            --it->pollsLeft;
            status.insert(u"status"_s, u"in-progress"_s);
        } else if (it->succeed) {
            status.insert(u"status"_s, u"success"_s);
        } else {
            status.insert(u"status"_s, u"failure"_s);
            if (!it->error.isEmpty())
                status.insert(u"error"_s, it->error);
        }
    }
    json(call, 200, status);
}

// The address holds only a random id; the path stays on the server in the ticket stored under that
// id. Existence is checked now, so a missing resource fails here and not at the transfer address.
void DevServer::Private::downloadAddress(DevCall &call)
{
    DiskStore &disk = store();
    const DiskStore::Loc loc = disk.resolve(requiredParam(call, u"path"_s));
    if (!disk.exists(loc))
        throw DevWire::notFound();
    const QString id = newId();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        std::lock_guard guard(lock);
        pruneTickets(downloads, now);
        downloads.insert(id, {loc.rel, false, now});
    }
    json(call, 200, QJsonObject{{u"href"_s, QString(originText() + u"/transfer/download/"_s + id)},
                                {u"method"_s, u"GET"_s},
                                {u"templated"_s, false}});
}

// Issues an upload ticket after checks that go from the target to the space left. The root and
// existing folders are refused whatever overwrite says; an existing file is refused only without
// it. The overwrite choice is stored in the ticket, since the later transfer request carries just
// the key.
void DevServer::Private::uploadAddress(DevCall &call)
{
    DiskStore &disk = store();
    const DiskStore::Loc loc = disk.resolve(requiredParam(call, u"path"_s));
    const bool overwrite = boolParam(call, u"overwrite"_s);
    if (loc.rel.isEmpty() || disk.isDir(loc))
        throw DevWire::conflict(u"Ресурс уже существует."_s);
    // Cuts the path at its last slash to get the parent folder: "a/b.txt" gives "a". For "b.txt"
    // lastIndexOf returns -1, which max turns into 0, so the parent is the empty path, the root.
    if (!disk.isDir(disk.resolve(DiskStore::diskPath(loc.rel.left(std::max<qsizetype>(0, loc.rel.lastIndexOf(u'/')))))))
        throw DevWire::conflict(u"Указанного пути не существует."_s);
    if (disk.exists(loc) && !overwrite)
        throw DevWire::conflict(u"Ресурс уже существует."_s);
    qint64 total;
    {
        std::lock_guard guard(lock);
        total = quota;
    }
    // The size of the upload is not known at this point, so this refuses only when the space is
    // already used up.
    if (disk.usedSpace() >= total)
        throw DevWire::insufficientSpace();
    // Two ids make a key of 64 digits. The reply gives the first 32 as operation_id, which alone
    // is not enough to form the upload address.
    const QString key = newId() + newId();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        std::lock_guard guard(lock);
        pruneTickets(uploads, now);
        uploads.insert(key, {loc.rel, overwrite, now});
    }
    json(call, 200, QJsonObject{{u"href"_s, QString(originText() + u"/transfer/upload/"_s + key)},
                                {u"method"_s, u"PUT"_s},
                                {u"templated"_s, false},
                                {u"operation_id"_s, key.left(32)}});
}

// The body is optional: an empty or blank one publishes with an empty settings object. Otherwise
// it must be a JSON object whose public_settings is either absent or an object; an explicit null
// is refused, because null is not the same as undefined.
void DevServer::Private::publish(DevCall &call)
{
    DiskStore &disk = store();
    const DiskStore::Loc loc = disk.resolve(requiredParam(call, u"path"_s));
    // The limit passed is 1,048,576 bytes, 1 MiB.
    const QByteArray body = readBody(call, 1 << 20);
    QJsonObject settings;
    if (!body.trimmed().isEmpty()) {
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject())
            throw DevWire::badRequest(u"Тело запроса не является объектом JSON."_s);
        const QJsonValue value = doc.object().value(u"public_settings"_s);
        if (!value.isUndefined() && !value.isObject())
            throw DevWire::badRequest(u"Некорректные параметры публикации."_s);
        settings = value.toObject();
    }
    disk.publish(loc, DevWire::toJson(settings));
    json(call, 200, linkTo(loc.rel));
}
