#include "diskapiclient.h"

#include "diskapiclient_p.h"
#include "httpexchange.h"
#include "resourcereader.h"
#include "servermessage.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcApi, "nimbrel.api", QtInfoMsg)

namespace {

// A resource reply decoded: the plain replies of the service are read straight from their bytes;
// any other goes the general way, which judges it by the usual rules. Absent when it does not
// decode.
std::optional<DiskResource> decodeResource(const QByteArray &body)
{
    if (std::optional<DiskResource> plain = ResourceReader::read(body))
        return plain;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return DiskResource::decode(document.object());
}

// A big reply (a page of a listing) is decoded on a worker thread, so that the event loop goes on
// meanwhile; a small one costs less than the trip there. With spent, the body comes back there
// once decoded (its memory can hold another reply).
QCoro::Task<DiskResource> decodeResourceReply(QByteArray body, QByteArray *spent = nullptr)
{
    constexpr qsizetype SmallReply = 64 * 1024;
    std::optional<DiskResource> decoded;
    if (body.size() <= SmallReply) {
        decoded = decodeResource(body);
        if (spent)
            *spent = std::move(body);
    } else {
        struct Work {
            QByteArray body;
            std::optional<DiskResource> decoded;
        };
        auto work = std::make_shared<Work>(Work{std::move(body), std::nullopt});
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> done = promise->future();
        promise->start();
        QThreadPool::globalInstance()->start([promise, work] {
            work->decoded = decodeResource(work->body);
            promise->finish();
        });
        co_await done;
        decoded = std::move(work->decoded);
        if (spent)
            *spent = std::move(work->body);
    }
    if (!decoded)
        throw DiskAPIError(DiskAPIError::Kind::Decoding);
    co_return std::move(*decoded);
}

DiskAPIClient::Request resourceRequest(const DiskAPIClient *client, const QString &path, qint64 limit, qint64 offset)
{
    return client->makeRequest(u"resources"_s, "GET",
                               {{u"path"_s, DiskAPIClient::diskPath(path)},
                                {u"limit"_s, QString::number(limit)},
                                {u"offset"_s, QString::number(offset)}});
}

// One page of a listing, or how asking for it failed. Caught here only so that a listing can
// settle every page it asked for before it fails.
struct PageOutcome {
    DiskResource folder;
    std::exception_ptr failure;
};

constexpr qint64 PageSize = 500;

struct PageWindow;

// A page asked for on its own (window null) or ahead, in a window: the window learns that the
// page's connection is free as soon as its reply is in, before it is decoded.
QCoro::Task<PageOutcome> fetchPage(DiskAPIClient *client, QString path, qint64 offset, PageWindow *window);

// The pages of one listing asked for ahead, in offset order. At most PagesRunning requests run at
// once, and whenever one's reply is in (whatever its place) the next offset is asked for, so that
// the connections stay busy while a slow page holds the front and while pages are decoded; at
// most PagesKept wait to be taken, so that a front page that stalls does not let the others pile
// up. Lives in the listing's frame, which awaits every page it started before it ends.
struct PageWindow {
    static constexpr int PagesRunning = 4;
    static constexpr qsizetype PagesKept = 16;
    struct Ahead {
        qint64 offset;
        std::optional<QCoro::Task<PageOutcome>> page;
    };

    DiskAPIClient *client = nullptr;
    QString path;
    qint64 next = -1; // the next offset to ask for; -1: none
    qint64 step = 0;
    qint64 end = 0;
    int running = 0;
    bool stopped = false;
    std::deque<Ahead> pages;
    // The memory of decoded pages' bodies, for the next replies (as many as run at once).
    std::vector<QByteArray> rooms;

    void fill();
    // A request of the window has its reply (or failed): its connection is free.
    void replied(bool failed)
    {
        --running;
        if (failed)
            stopped = true; // the listing ends at this page: nothing more is asked for
        fill();
    }
    QByteArray takeRoom()
    {
        if (rooms.empty())
            return {};
        QByteArray room = std::move(rooms.back());
        rooms.pop_back();
        return room;
    }
    void giveRoom(QByteArray room)
    {
        constexpr qsizetype MaxRoom = 1 << 20; // a page of a usual size, not a hostile giant
        if (room.capacity() <= MaxRoom && room.isDetached() && rooms.size() < size_t(PagesRunning))
            rooms.push_back(std::move(room));
    }
};

QCoro::Task<PageOutcome> fetchPage(DiskAPIClient *client, QString path, qint64 offset, PageWindow *window)
{
    PageOutcome outcome;
    bool replied = false;
    try {
        DiskAPIClient::Request request = resourceRequest(client, path, PageSize, offset);
        if (window)
            request.replyRoom = window->takeRoom();
        DiskAPIClient::Reply reply = co_await client->send(std::move(request));
        replied = true;
        if (window)
            window->replied(false);
        QByteArray spent;
        outcome.folder = co_await decodeResourceReply(std::move(reply.body), &spent);
        if (window)
            window->giveRoom(std::move(spent));
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    if (window) {
        if (!replied)
            window->replied(true);
        else if (outcome.failure)
            window->stopped = true;
    }
    co_return outcome;
}

// Every page asked for ahead is awaited, never abandoned while its request runs; none is asked
// for after this.
QCoro::Task<void> settle(PageWindow *window)
{
    window->stopped = true;
    while (!window->pages.empty()) {
        co_await std::move(*window->pages.front().page);
        window->pages.pop_front();
    }
}

void PageWindow::fill()
{
    while (!stopped && next >= 0 && next < end && step > 0 && running < PagesRunning && pages.size() < PagesKept) {
        ++running;
        const qint64 offset = next;
        next += step;
        // The slot first: a page that ends at once fills the window behind its own place.
        Ahead &slot = pages.emplace_back(Ahead{offset, std::nullopt});
        slot.page.emplace(fetchPage(client, path, offset, this));
    }
}

} // namespace

DiskAPIClient::DiskAPIClient(QString token, ServiceConfig config, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
    , m_config(std::move(config))
    , m_token(std::move(token))
{
    // No cache and no cookies; redirects are followed by HttpExchange so the token never leaks.
    d->multi = new CurlMulti(this);
}

DiskAPIClient::~DiskAPIClient() = default;

void DiskAPIClient::setTimeouts(int idleMs, int wholeMs)
{
    d->idleMs = idleMs;
    d->wholeMs = wholeMs;
}

void DiskAPIClient::setBeforeDownloadFlush(std::function<void()> hook)
{
    d->beforeDownloadFlush = std::move(hook);
}

void DiskAPIClient::setNetworkSettings(NetworkSettings settings)
{
    d->multi->setNetworkSettings(std::move(settings));
}

const NetworkSettings &DiskAPIClient::networkSettings() const
{
    return d->multi->networkSettings();
}

QString DiskAPIClient::diskPath(const QString &path)
{
    if (path.startsWith(u"disk:"_s) || path.startsWith(u"trash:"_s))
        return path;
    if (path.startsWith(u'/'))
        return u"disk:"_s + path;
    return u"disk:/"_s + path;
}

DiskAPIClient::Request DiskAPIClient::makeRequest(const QString &relativePath,
                                                  const QByteArray &method,
                                                  const Query &query) const
{
    QUrl url = m_config.baseURL;
    if (!url.isValid() || url.host().isEmpty())
        throw DiskAPIError::transport(QCoreApplication::translate("DiskAPIClient", "Некорректный URL"));
    QString path = url.path(QUrl::FullyDecoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + relativePath, QUrl::DecodedMode);
    url.setFragment({});

    if (query.isEmpty()) {
        url.setQuery(QString());
    } else {
        // Each name and value encoded as a query component: '&', '=', '+', '#' and '%' reach
        // the server as data, never as delimiters.
        QByteArray encoded;
        for (const auto &[name, value] : query) {
            if (!encoded.isEmpty())
                encoded += '&';
            encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        }
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    if (!url.isValid())
        throw DiskAPIError::transport(QCoreApplication::translate("DiskAPIClient", "Некорректный URL"));

    Request request;
    request.url = url;
    request.method = method;
    return request;
}

QCoro::Task<DiskAPIClient::Reply> DiskAPIClient::send(Request request)
{
    HttpExchange::Options options;
    options.idleMs = d->idleMs;
    options.wholeMs = d->wholeMs;
    const HttpExchange::Result result =
        co_await HttpExchange::perform(d->multi, std::move(request), m_token, options);

    switch (result.outcome) {
    case HttpExchange::Outcome::TimedOut:
        throw DiskAPIError::transport(
            QCoreApplication::translate("DiskAPIClient", "Превышено время ожидания ответа сервера"));
    case HttpExchange::Outcome::NetworkError:
    case HttpExchange::Outcome::BadReply:
    case HttpExchange::Outcome::SinkError:
    case HttpExchange::Outcome::SourceError:
        throw DiskAPIError::transport(result.errorString);
    case HttpExchange::Outcome::NotHttp:
        throw DiskAPIError::transport(QCoreApplication::translate("DiskAPIClient", "Некорректный ответ"));
    case HttpExchange::Outcome::Cancelled: // only transfers are cancelled
        throw TransferError::cancelled();
    case HttpExchange::Outcome::Finished:
        break;
    }

    using Kind = DiskAPIError::Kind;
    switch (result.status) {
    case 200:
    case 201:
    case 202:
    case 204:
        co_return Reply{result.status, result.body};
    case 401:
        throw DiskAPIError(Kind::Unauthorized);
    case 404:
        throw DiskAPIError(Kind::NotFound);
    case 409:
        // A conflict is either "already exists" or "the path does not exist": the service's
        // description tells which, and is the text when it gives one.
        throw DiskAPIError(Kind::Conflict, DiskAPIDetail::serverDescription(result.body));
    case 429:
        throw DiskAPIError(Kind::TooManyRequests);
    case 507:
        throw DiskAPIError(Kind::InsufficientSpace);
    default:
        throw DiskAPIError::server(DiskAPIDetail::serverMessage(result.body, result.status));
    }
}

QCoro::Task<DiskInfo> DiskAPIClient::diskInfo()
{
    Request request = makeRequest(QString(), "GET");
    const Reply reply = co_await send(std::move(request));
    co_return DiskAPIDetail::decodeBody<DiskInfo>(reply.body);
}

QCoro::Task<DiskResource> DiskAPIClient::resource(QString path, qint64 limit, qint64 offset)
{
    Reply reply = co_await send(resourceRequest(this, path, limit, offset));
    co_return co_await decodeResourceReply(std::move(reply.body));
}

QCoro::Task<QList<DiskResource>> DiskAPIClient::listDirectory(QString path)
{
    Listing listed = co_await listing(std::move(path));
    co_return std::move(listed.items);
}

QCoro::Task<DiskAPIClient::Listing> DiskAPIClient::listing(QString path)
{
    // Once the first page gives the total, the following pages are asked for ahead (PageWindow)
    // and taken strictly in order. A page is only used where the one-after-another walk would
    // have asked for it (its offset is the count so far); when the service pages differently
    // the walk goes on one page at a time from there.
    PageWindow window;
    window.client = this;
    window.path = path;

    QList<DiskResource> result;
    std::optional<qint64> firstTotal;
    qint64 offset = 0;
    qint64 pages = 0;
    std::exception_ptr failure;
    for (;;) {
        if (!window.pages.empty() && window.pages.front().offset != offset)
            co_await settle(&window); // the service paged differently than foreseen
        PageOutcome outcome;
        if (!window.pages.empty()) {
            outcome = co_await std::move(*window.pages.front().page);
            window.pages.pop_front();
        } else {
            outcome = co_await fetchPage(this, path, offset, nullptr);
        }
        if (outcome.failure) {
            failure = outcome.failure;
            break;
        }
        DiskResource &folder = outcome.folder;
        QList<DiskResource> page;
        std::optional<qint64> total;
        if (folder.embedded) {
            if (folder.embedded->items)
                page = std::move(*folder.embedded->items);
            total = folder.embedded->total;
        }
        const qint64 pageSize = page.size();
        if (pages++ == 0)
            firstTotal = total;
        // A faulty server's pages that never end: stopped before memory runs out.
        if ((total && offset + pageSize > *total) || pages > MaxListingPages) {
            failure = std::make_exception_ptr(DiskAPIError::transport(QCoreApplication::translate(
                "DiskAPIClient", "Сервер вернул больше объектов, чем есть в папке")));
            break;
        }
        // One allocation for the whole listing instead of repeated growth, whose old and new
        // arrays would briefly coexist (bounded: a total is only the service's promise).
        if (offset == 0 && total && *total > pageSize) {
            result.reserve(qsizetype(std::min<qint64>(*total, 1'000'000)));
            window.next = pageSize;
            window.step = pageSize;
            // Never ahead past the page that would go over the ceiling: a faulty server's
            // pages that never end cost exactly the pages of the ceiling and one.
            window.end = std::min<qint64>(*total, pageSize * MaxListingPages + 1);
        }
        result.append(std::move(page));
        offset += pageSize;
        if (pageSize == 0 || offset >= total.value_or(result.size()))
            break;
        window.fill();
    }
    co_await settle(&window);
    if (failure)
        std::rethrow_exception(failure);
    co_return Listing{std::move(result), firstTotal};
}
