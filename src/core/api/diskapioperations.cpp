// Resource operations of DiskAPIClient: create, copy, move, delete, trash, recent files,
// public resources and waiting for the service's asynchronous operations.

#include "diskapiclient.h"

#include "diskapiclient_p.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QCoroTimer>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;
using DiskAPIDetail::boolText;

namespace {

// The children under "_embedded" of a folder reply, or none.
QList<DiskResource> embeddedItems(DiskResource folder)
{
    // The folder is taken by value so that its list can be moved out instead of copied. Both
    // optionals are checked, since a reply may lack either one.
    if (folder.embedded && folder.embedded->items)
        return std::move(*folder.embedded->items);
    return {};
}

// The operation identifier of a 202 reply: the text after the last "id=" of href, or href whole.
QString operationIdFromHref(const QString &href)
{
    // The search runs from the end, and 3 is the length of "id=": "operations?id=abc" gives "abc".
    // An href that ends in "id=" gives an empty string, which transferResource takes as nothing to
    // wait for.
    const qsizetype at = href.lastIndexOf(u"id="_s);
    return at < 0 ? href : href.mid(at + 3);
}

} // namespace

QCoro::Task<void> DiskAPIClient::createDirectory(QString path)
{
    Request request = makeRequest(u"resources"_s, "PUT", {{u"path"_s, diskPath(path)}});
    co_await send(std::move(request));
}

// Shared by copy and move: a 202 names an operation that is awaited for up to 600 s; a 202
// whose body does not decode, or names no identifier, counts as finished.
static QCoro::Task<void> transferResource(DiskAPIClient *client, QString relativePath,
                                          QString from, QString to, bool overwrite)
{
    DiskAPIClient::Request request = client->makeRequest(
        relativePath, "POST",
        {{u"from"_s, DiskAPIClient::diskPath(from)},
         {u"path"_s, DiskAPIClient::diskPath(to)},
         {u"overwrite"_s, boolText(overwrite)}});
    // Kept outside the try below: a refused copy or move must reach the caller, while an
    // unreadable 202 body is forgiven.
    const DiskAPIClient::Reply reply = co_await client->send(std::move(request));
    if (reply.status != 202)
        co_return;
    std::optional<LinkResponse> link;
    try {
        link = DiskAPIDetail::decodeBody<LinkResponse>(reply.body);
    } catch (const DiskAPIError &) {
        co_return;
    }
    const QString operationId = operationIdFromHref(link->href);
    if (operationId.isEmpty())
        co_return;
    co_await client->waitOperation(operationId, 600.0);
}

QCoro::Task<void> DiskAPIClient::copy(QString from, QString to, bool overwrite)
{
    const QString relativePath = u"resources/copy"_s;
    co_await transferResource(this, relativePath, std::move(from), std::move(to), overwrite);
}

QCoro::Task<void> DiskAPIClient::move(QString from, QString to, bool overwrite)
{
    const QString relativePath = u"resources/move"_s;
    co_await transferResource(this, relativePath, std::move(from), std::move(to), overwrite);
}

// The reply's status is not looked at, so this ends once the service has accepted the request; a
// 202 is not followed up as it is for copy and move.
QCoro::Task<void> DiskAPIClient::remove(QString path, bool permanently)
{
    Request request = makeRequest(u"resources"_s, "DELETE",
                              {{u"path"_s, diskPath(path)}, {u"permanently"_s, boolText(permanently)}});
    co_await send(std::move(request));
}

QCoro::Task<QList<DiskResource>> DiskAPIClient::listTrash()
{
    // One request for up to 500 entries; no further page is asked for.
    Request request = makeRequest(u"trash/resources"_s, "GET", {{u"limit"_s, u"500"_s}});
    const Reply reply = co_await send(std::move(request));
    co_return embeddedItems(DiskAPIDetail::decodeBody<DiskResource>(reply.body));
}

QCoro::Task<void> DiskAPIClient::restoreFromTrash(QString path, std::optional<QString> name)
{
    // The path goes out as given, without diskPath(), which would put "disk:" before a path that
    // has no prefix. An absent name leaves the parameter out, whereas an empty one is still sent.
    Query query{{u"path"_s, path}};
    if (name)
        query.append({u"name"_s, *name});
    Request request = makeRequest(u"trash/resources/restore"_s, "PUT", query);
    co_await send(std::move(request));
}

QCoro::Task<void> DiskAPIClient::emptyTrash()
{
    Request request = makeRequest(u"trash/resources"_s, "DELETE");
    co_await send(std::move(request));
}

QCoro::Task<void> DiskAPIClient::waitOperation(QString operationId, double timeoutSeconds)
{
    // Started before the first request, so the time spent in requests counts towards the limit as
    // well as the pauses.
    QElapsedTimer started;
    started.start();
    // NaN and negative time-outs behave like 0; huge ones are clamped.
    const qint64 timeoutMs = timeoutSeconds > 0.0
        ? qint64(std::min(timeoutSeconds, 1e12) * 1000.0)
        : 0;
    for (;;) {
        // Tested only at the start of a round: a time-out of 0 throws before any request is sent,
        // while a request already under way is let finish, and a success it brings counts even
        // past the limit.
        if (started.elapsed() >= timeoutMs)
            throw DiskAPIError::server(
                QCoreApplication::translate("DiskAPIClient", "Операция не завершилась вовремя"));
        Request request = makeRequest(u"operations/"_s + operationId, "GET");
        const Reply reply = co_await send(std::move(request));
        // Here an undecodable body throws, unlike that of the 202 in transferResource.
        const auto status = DiskAPIDetail::decodeBody<OperationStatus>(reply.body);
        // A status other than the two texts tested here counts as still running and leads to
        // another round.
        if (status.status == u"success"_s)
            co_return;
        if (status.status == u"failure"_s)
            throw DiskAPIError::server(status.error.value_or(
                QCoreApplication::translate("DiskAPIClient", "Операция завершилась с ошибкой")));
        // Suspends the coroutine without blocking the thread's event loop. The timer is precise
        // because Qt's default coarse type may be off by 5 %, 40 ms here. With pauses of 800 ms, a
        // limit of 600 s allows about 750 rounds at most.
        QTimer pause;
        pause.setTimerType(Qt::PreciseTimer);
        pause.setSingleShot(true);
        pause.start(std::chrono::milliseconds(800));
        co_await qCoro(pause).waitForTimeout();
    }
}

QCoro::Task<QList<DiskResource>> DiskAPIClient::lastUploaded(int limit)
{
    Request request =
        makeRequest(u"resources/last-uploaded"_s, "GET", {{u"limit"_s, QString::number(limit)}});
    const Reply reply = co_await send(std::move(request));
    ResourceList list = DiskAPIDetail::decodeBody<ResourceList>(reply.body);
    co_return list.items ? std::move(*list.items) : QList<DiskResource>();
}

QCoro::Task<QList<DiskResource>> DiskAPIClient::recentlyModified(int limit)
{
    Request request = makeRequest(u"resources"_s, "GET",
                                                  {{u"path"_s, u"disk:/"_s},
                                                   {u"limit"_s, QString::number(limit)},
                                                   {u"sort"_s, u"modified"_s}});
    const Reply reply = co_await send(std::move(request));
    co_return embeddedItems(DiskAPIDetail::decodeBody<DiskResource>(reply.body));
}

QCoro::Task<DiskResource> DiskAPIClient::publicResource(QString publicKey)
{
    // The key needs no escaping by the caller: makeRequest() percent-encodes it as a query
    // component.
    Request request = makeRequest(u"public/resources"_s, "GET", {{u"public_key"_s, publicKey}});
    const Reply reply =
        co_await send(std::move(request));
    co_return DiskAPIDetail::decodeBody<DiskResource>(reply.body);
}
