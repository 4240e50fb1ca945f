/*
 * Carries the service's answers to the views. A loader holds on to the client it started with,
 * awaits the request, checks that the store still exists and still uses that client, then writes
 * the result through a setter that signals the views. Failures go through handleError(), which
 * feeds both the error text and the connection status; the status leads back here, as its signals
 * start a probe or a full refresh. Counters of clients, listings and searches tell a late result
 * from a current one. The loaders return at once without a client, so bootstrap() with a stored
 * token, or login(), has to come first.
 */
#include "appstore.h"

#include "platform/desktopservices.h"

#include "api/diskapiclient.h"
#include "api/transfercontrol.h"
#include "auth/accountkey.h"
#include "auth/oauthmanager.h"
#include "auth/tokenstore.h"
#include "store/activityhistory.h"
#include "store/appstatus.h"
#include "store/cloudpaths.h"
#include "store/listingprep.h"
#include "store/networkpreferences.h"
#include "sync/syncengine.h"
#include "util/async.h"
#include "util/bytecountformatter.h"

#include <QCollator>
#include <QLocale>
#include <QLoggingCategory>
#include <QFuture>
#include <QPointer>
#include <QSettings>
#include <QStringMatcher>
#include <QTimer>

#include <algorithm>
#include <numeric>
#include <utility>

Q_LOGGING_CATEGORY(lcStore, "nimbrel.store")

using namespace Qt::StringLiterals;

namespace {

// The kind of a failure can only be read by throwing it again and catching it by type. failure
// must not be null, as rethrowing a null exception_ptr is undefined; loadDirectory() tests it
// before calling.
bool isNotFound(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DiskAPIError &e) {
        return e.kind() == DiskAPIError::Kind::NotFound;
    } catch (...) {
        return false;
    }
}

} // namespace

// The order of the body matters. The stored token goes straight into m_token, because setToken()
// calls m_status, which is created only further down; the status is then told about the token by
// hand.
AppStore::AppStore(ServiceConfig config, QSettings *settings, TokenStore *tokenStore,
                   DesktopServices *desktop, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_settings(settings)
    , m_tokenStore(tokenStore)
    , m_desktop(desktop)
    , m_currentPath(u"/"_s)
    , m_pathStack{u"/"_s}
{
    m_syncEngine = new SyncEngine(m_settings, this);
    setUpHistory();
    // A sync run that moved files changed the space in use as much as a user's upload does.
    connect(m_syncEngine, &SyncEngine::runFinished, this, [this] {
        const QList<TransferTask> &tasks = m_syncEngine->tasks();
        // The id of the first task stands for the whole list: a run that added no task leaves it
        // as it was, so no request for the disk's figures follows. An empty list gives a null id,
        // which equals the initial m_newestSyncTask, so a first run that moved nothing is quiet
        // too.
        const QUuid newest = tasks.isEmpty() ? QUuid() : tasks.constFirst().id;
        if (newest != m_newestSyncTask) {
            m_newestSyncTask = newest;
            scheduleDiskInfoReload();
        }
    });

    // A desktop action that could not be done (no file manager) is told like any failed action.
    if (m_desktop) {
        // The desktop services are borrowed and outlive the store, so the handler can be called
        // after the store is gone; the guarded pointer then turns it into nothing.
        QPointer<AppStore> self(this);
        m_desktop->setFailureHandler([self](const QString &text) {
            if (self)
                self->setErrorMessage(text);
        });
    }

    // An empty stored token counts as none, so isSignedIn() stays false and bootstrap() opens the
    // sign-in sheet.
    if (const std::optional<QString> stored = m_tokenStore->loadToken(); stored && !stored->isEmpty())
        m_token = *stored;
    // Loaded without a password store, which arrives later through setProxyPasswordStore(); that
    // call loads the settings again with the password.
    if (m_settings)
        m_networkSettings = NetworkPreferences::load(*m_settings, nullptr);

    if (m_token)
        loadAccountFavorites(*m_token);

    m_status = new AppStatus(m_syncEngine, this);
    m_status->setSignedIn(m_token.has_value());
    connect(m_status, &AppStatus::offlineChanged, this, [this](bool offline) {
        // What the last action reported is old news once the service cannot be reached.
        if (offline)
            setStatusMessage(std::nullopt);
    });
    connect(m_status, &AppStatus::retryDue, this,
            [this] { launchDetached(probeConnection(), u"connection probe"_s); });
    connect(m_status, &AppStatus::reconnected, this, [this] {
        // Cleared only while the message shown is still the text of the offline failure. An error
        // that replaced it in the meantime has nothing to do with the connection and stays.
        if (m_offlineError && m_errorMessage == m_offlineError)
            setErrorMessage(std::nullopt);
        m_offlineError.reset();
        // Scheduled rather than called, because this signal can arise inside noteReachable() in
        // the middle of a loader; the refresh starts once that loader has given control back to
        // the event loop.
        if (m_api)
            schedule([this] { return refreshAll(); }, u"refreshAll"_s);
    });

    m_diskInfoReload.setSingleShot(true);
    m_diskInfoReload.setInterval(diskInfoReloadDelayMs);
    connect(&m_diskInfoReload, &QTimer::timeout, this,
            [this] { launchDetached(loadDiskInfo(), u"reload disk usage"_s); });
}

// The status and the history are deleted by hand while the store's members are still alive. The
// engine is a child object and goes later, in QObject's own destructor, when these members no
// longer exist.
AppStore::~AppStore()
{
    // Nothing the engine does while it goes reaches the windows' status any more.
    delete m_status;
    m_status = nullptr;
    // The history is written now, with what runs still marked running (it reads back as
    // interrupted), and follows nothing more.
    delete m_history;
    m_history = nullptr;
    // Transfers keep their client alive; without a store to report to they stop at once (no
    // signal is sent from here).
    for (const RunningTransfer &running : std::as_const(m_runningTransfers)) {
        // Cancelling here lets a transfer stop although its coroutine still holds a shared pointer
        // to the client, which keeps that client alive beyond the store.
        if (running.cancel)
            running.cancel->cancel();
    }
}

// --- derived values ---

QList<DiskResource> AppStore::filteredItems() const
{
    if (m_searchText.isEmpty())
        return m_items;
    const QList<qsizetype> indices = filteredIndices();
    QList<DiskResource> matching;
    matching.reserve(indices.size());
    for (const qsizetype i : indices)
        matching.append(m_items.at(i));
    return matching;
}

// Const for the callers, but it fills the mutable cache of the last search, so asking again for
// the same text costs no new search. The cache has no lock and belongs to the store's thread.
QList<qsizetype> AppStore::filteredIndices() const
{
    if (m_searchText.isEmpty()) {
        QList<qsizetype> all(m_items.size());
        std::iota(all.begin(), all.end(), qsizetype(0));
        return all;
    }
    const QString needle = searchNeedle();
    // searchNeedle() has to run before this comparison: it empties the cache when it builds a new
    // index, and matches of an older index must not be returned.
    if (needle == m_lastNeedle)
        return m_lastMatches;
    const bool narrowing = narrowsLastSearch(needle);
    QList<qsizetype> matches = m_searchIndex.matches(needle, narrowing ? &m_lastMatches : nullptr);
    m_lastNeedle = needle;
    m_lastMatches = matches;
    return matches;
}

// A size that differs from m_items means that the index has not been made yet. Size alone is
// enough as a test, because setItems() replaces the index together with the items and leaves it
// empty when none fits. The last matches are positions found through the old index, so they go
// with it.
QString AppStore::searchNeedle() const
{
    if (m_searchIndex.size() != m_items.size()) {
        m_searchIndex = SearchIndex(m_items);
        m_lastNeedle.clear();
        m_lastMatches.clear();
    }
    return ListingPrep::searchFolded(m_searchText);
}

// A name that contains the longer text also contains any part of it, so the earlier matches hold
// all the new ones. After "ab", both "abc" and "xab" can be looked up among the last matches,
// while "a" or "ac" needs the whole listing.
bool AppStore::narrowsLastSearch(const QString &needle) const
{
    return !m_lastNeedle.isEmpty() && needle.contains(m_lastNeedle);
}

bool AppStore::searchInBackground()
{
    // A short listing is searched at once, as it is asked for.
    constexpr qsizetype SmallListing = 2000;
    // With exactly 2000 items the search still runs at once; from 2001 on it goes to a worker
    // thread. False tells setSearchText() to signal the change itself.
    if (m_searchText.isEmpty() || m_items.size() <= SmallListing)
        return false;
    const QString needle = searchNeedle();
    // The matches for this text are already cached, so there is nothing to wait for and the caller
    // can signal now.
    if (needle == m_lastNeedle)
        return false;
    const bool narrowing = narrowsLastSearch(needle);
    // Taken after setSearchText() has raised the counter. Any later change of the text or the
    // items raises it again, and the continuation then sees that its matches are out of date.
    const quint64 search = m_searchGeneration;
    QPointer<AppStore> self(this);
    // The store is given as the context of the continuation, so it runs on the store's thread and
    // may write the cache and emit signals, although the matching itself was done elsewhere.
    ListingPrep::matchLater(m_searchIndex, needle, narrowing ? m_lastMatches : QList<qsizetype>{}, narrowing)
        .then(this, [self, search, needle](QList<qsizetype> matches) {
            // Dropped when the text or the listing changed meanwhile.
            if (!self || search != self->m_searchGeneration)
                return;
            // A view may have called filteredIndices() while the worker ran, which has already
            // cached the same matches. The signal below is still due, since setSearchText() held
            // it back.
            if (needle != self->m_lastNeedle) {
                self->m_lastNeedle = needle;
                self->m_lastMatches = std::move(matches);
            }
            Q_EMIT self->filteredItemsChanged();
        });
    return true;
}

QList<qsizetype> AppStore::filteredIndices(ColumnOrder::Order order) const
{
    // Without a column the listing's own order applies, which is the rising order of positions.
    if (order.key == ColumnOrder::Key::none)
        return filteredIndices();
    // There is no table of ready orders for these items, as after a setItems() call without one,
    // so the rows are sorted here on the calling thread.
    if (m_columnOrders.size() != m_items.size() || m_items.isEmpty())
        return ColumnOrder::sortedRows(m_items, filteredIndices(), order);
    if (m_searchText.isEmpty())
        return m_columnOrders.rows(order);
    // The ready order of the whole listing is cut down to the matches, which avoids sorting them
    // again for each change of the search text.
    return m_columnOrders.restrictedTo(order, filteredIndices());
}

QString AppStore::formattedUsed() const
{
    return ByteCountFormatter::format(m_diskInfo ? m_diskInfo->usedSpace.value_or(0) : 0);
}

QString AppStore::formattedTotal() const
{
    return ByteCountFormatter::format(m_diskInfo ? m_diskInfo->totalSpace.value_or(0) : 0);
}

// --- setters: compare, then notify (diskInfo, shareSettings and api always notify) ---

void AppStore::setToken(std::optional<QString> token)
{
    if (m_token == token)
        return;
    m_token = std::move(token);
    // The status learns of the change before tokenChanged goes out, so a listener that reads
    // status() finds it in step with the token.
    m_status->setSignedIn(m_token.has_value());
    Q_EMIT tokenChanged(m_token.has_value());
}

void AppStore::setDiskInfo(std::optional<DiskInfo> info)
{
    m_diskInfo = std::move(info);
    Q_EMIT diskInfoChanged();
}

void AppStore::setSidebarSelection(SidebarItem item)
{
    if (m_sidebarSelection == item)
        return;
    m_sidebarSelection = item;
    // The error described the section being left. It is cleared before the signal, so a view that
    // redraws on it does not show the old reason in the new section.
    setListingError(std::nullopt);
    Q_EMIT sidebarSelectionChanged(item);
}

void AppStore::setCurrentPath(const QString &path)
{
    if (m_currentPath == path)
        return;
    m_currentPath = path;
    setListingError(std::nullopt);
    Q_EMIT currentPathChanged(path);
}

// Replaces the listing and everything derived from it in one step: index, column orders, cached
// matches and both counters. The signals come last, so a listener that calls filteredIndices() at
// once finds the parts consistent.
void AppStore::setItems(QList<DiskResource> items, SearchIndex search, ColumnOrder::Table orders,
                        bool knownChanged)
{
    // knownChanged spares the comparison of two long lists on this thread when ListingPrep has
    // already made it.
    if (!knownChanged && m_items == items)
        return;
    // loadDirectory() compares this counter before and after its preparation, to learn whether the
    // listing it was compared with is still the one shown.
    ++m_listingGeneration;
    ListingPrep::release(std::exchange(m_items, std::move(items)));
    ++m_searchGeneration;
    // An index or table whose size does not fit would give positions outside the items, so it is
    // replaced by an empty one. The index is then made on the first search, and the column orders
    // are sorted on demand.
    m_searchIndex = search.size() == m_items.size() ? std::move(search) : SearchIndex{};
    m_columnOrders = orders.size() == m_items.size() ? std::move(orders) : ColumnOrder::Table{};
    m_lastNeedle.clear();
    m_lastMatches.clear();
    Q_EMIT itemsChanged();
    Q_EMIT filteredItemsChanged();
}

void AppStore::setTrashItems(QList<DiskResource> items)
{
    if (m_trashItems == items)
        return;
    m_trashItems = std::move(items);
    Q_EMIT trashItemsChanged();
}

void AppStore::setRecentItems(QList<DiskResource> items)
{
    if (m_recentItems == items)
        return;
    m_recentItems = std::move(items);
    Q_EMIT recentItemsChanged();
}

void AppStore::setFavoriteItems(QList<DiskResource> items)
{
    if (m_favoriteItems == items)
        return;
    m_favoriteItems = std::move(items);
    Q_EMIT favoriteItemsChanged();
}

void AppStore::setPublicItems(QList<DiskResource> items)
{
    if (m_publicItems == items)
        return;
    m_publicItems = std::move(items);
    Q_EMIT publicItemsChanged();
}

void AppStore::setFavoritePaths(QSet<QString> paths)
{
    if (m_favoritePaths == paths)
        return;
    m_favoritePaths = std::move(paths);
    Q_EMIT favoritePathsChanged();
}

void AppStore::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged(loading);
}

void AppStore::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged(m_errorMessage);
}

void AppStore::setStatusMessage(std::optional<QString> message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = std::move(message);
    Q_EMIT statusMessageChanged(m_statusMessage);
}

void AppStore::setListingError(std::optional<QString> message)
{
    if (m_listingError == message)
        return;
    m_listingError = std::move(message);
    Q_EMIT listingErrorChanged();
}

void AppStore::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    // Raised before the new search starts, so a worker still busy with the previous text is
    // already out of date when it reports.
    ++m_searchGeneration;
    Q_EMIT searchTextChanged(text);
    // A big listing is searched on a worker thread; filteredItemsChanged follows when the
    // matches are in (an earlier call of filteredIndices() searches at once all the same).
    if (!searchInBackground())
        Q_EMIT filteredItemsChanged();
}

void AppStore::setShowLoginSheet(bool show)
{
    if (m_showLoginSheet == show)
        return;
    m_showLoginSheet = show;
    Q_EMIT showLoginSheetChanged(show);
}

void AppStore::setPasteToken(const QString &text)
{
    if (m_pasteToken == text)
        return;
    m_pasteToken = text;
    Q_EMIT pasteTokenChanged(text);
}

void AppStore::setShowShareSheet(bool show)
{
    if (m_showShareSheet == show)
        return;
    m_showShareSheet = show;
    Q_EMIT showShareSheetChanged(show);
}

void AppStore::setShareTarget(std::optional<DiskResource> target)
{
    if (m_shareTarget == target)
        return;
    m_shareTarget = std::move(target);
    Q_EMIT shareTargetChanged();
}

void AppStore::setShareURL(std::optional<QString> url)
{
    if (m_shareURL == url)
        return;
    m_shareURL = std::move(url);
    Q_EMIT shareURLChanged(m_shareURL);
}

void AppStore::setShareSettings(const ShareAccessSettings &settings)
{
    m_shareSettings = settings;
    Q_EMIT shareSettingsChanged();
}

void AppStore::setSelection(const QSet<QString> &paths)
{
    setResourceSelection(ResourceSelection(paths));
}

void AppStore::setResourceSelection(ResourceSelection selection)
{
    if (m_selection == selection)
        return;
    m_selection = std::move(selection);
    Q_EMIT selectionChanged();
}

void AppStore::setPathStack(QStringList stack)
{
    if (m_pathStack == stack)
        return;
    m_pathStack = std::move(stack);
    Q_EMIT pathStackChanged();
}

void AppStore::setProxyPasswordStore(TokenStore *passwords)
{
    // Remembered even when it is null or there are no settings to load, because
    // setNetworkSettings() hands it on when saving.
    m_proxyPasswords = passwords;
    if (!m_settings || !passwords)
        return;
    NetworkSettings loaded = NetworkPreferences::load(*m_settings, passwords);
    if (loaded == m_networkSettings)
        return;
    // The new values are in place before the client and the listeners hear of them. A client made
    // later gets them in startWithToken().
    m_networkSettings = std::move(loaded);
    if (m_api)
        m_api->setNetworkSettings(m_networkSettings);
    Q_EMIT networkSettingsChanged();
}

std::optional<QString> AppStore::setNetworkSettings(NetworkSettings value)
{
    // Checked before anything is saved or applied, so a refused value leaves the stored settings,
    // the running client and the views as they were.
    if (std::optional<QString> reason = NetworkPreferences::problem(value))
        return reason;
    if (value == m_networkSettings)
        return std::nullopt;
    if (m_settings)
        NetworkPreferences::save(*m_settings, m_proxyPasswords, value);
    m_networkSettings = std::move(value);
    if (m_api)
        m_api->setNetworkSettings(m_networkSettings);
    Q_EMIT networkSettingsChanged();
    return std::nullopt;
}

void AppStore::setApi(std::shared_ptr<DiskAPIClient> api)
{
    m_api = std::move(api);
    // Loads of the previous client no longer count (their results are dropped).
    ++m_clientGeneration;
    // endLoad() ignores loads of an earlier generation, so they would never bring the count down.
    // Without this reset isLoading could stay true for good after a sign-out in the middle of a
    // load.
    m_loadsRunning = 0;
    // A reload waiting for the previous client is dropped; startWithToken() is followed by a
    // refresh that loads the figures anyway.
    m_diskInfoReload.stop();
    Q_EMIT apiChanged();
    setIsLoading(false);
}

void AppStore::setFailedPublicLinks(QHash<QString, QString> failed)
{
    if (m_failedPublicLinks == failed)
        return;
    m_failedPublicLinks = std::move(failed);
    Q_EMIT failedPublicLinksChanged();
}

// The caller keeps the returned generation and gives it back to endLoad(), which is how a load is
// matched to the client it began with.
quint64 AppStore::beginLoad()
{
    ++m_loadsRunning;
    setIsLoading(true);
    return m_clientGeneration;
}

void AppStore::endLoad(quint64 generation)
{
    // A load begun under generation 1 may end after a new sign-in has raised it to 2, with one
    // load of the new client running. As 1 differs from 2 the call does nothing, the count stays 1
    // and isLoading stays true until the new load ends.
    if (generation != m_clientGeneration || m_loadsRunning == 0)
        return;
    if (--m_loadsRunning == 0)
        setIsLoading(false);
}

// Starting a running timer begins its wait again, so a series gives one request. With calls at 0,
// 100 and 200 ms and a delay of 300 ms, the reload comes at about 500 ms.
void AppStore::scheduleDiskInfoReload()
{
    if (m_api)
        m_diskInfoReload.start();
}

// --- start-up and loading ---

void AppStore::schedule(std::function<QCoro::Task<void>()> start, QString what)
{
    // The store is the timer's context, so a start still waiting is dropped when the store goes.
    // The function is destroyed after the timer fires, so start must not itself be a coroutine
    // that reads its captures after suspending; the callers here pass plain lambdas that return
    // the task of refreshAll().
    QTimer::singleShot(0, this, [start = std::move(start), what = std::move(what)] {
        launchDetached(start(), what);
    });
}

// The order matters. The client gets its proxy and limits before setApi() announces it, and the
// engine has its account key and the history is open before the engine receives the client and its
// timer starts, so a run with the new client finds them in place.
void AppStore::startWithToken(const QString &token)
{
    auto api = std::make_shared<DiskAPIClient>(token, m_config);
    api->setNetworkSettings(m_networkSettings);
    setApi(api);
    m_syncEngine->setAccountKey(accountKey(token));
    openHistory(token);
    m_syncEngine->setApi(api);
    m_syncEngine->startTimer();
}

void AppStore::bootstrap()
{
    // A later call must not start a second client and timer, so it does no more than offer the
    // sign-in sheet again.
    if (m_didBootstrap) {
        if (!m_token)
            setShowLoginSheet(true);
        return;
    }
    m_didBootstrap = true;
    if (m_token) {
        startWithToken(*m_token);
        schedule([this] { return refreshAll(); }, u"refreshAll"_s);
    } else {
        setShowLoginSheet(true);
    }
}

QCoro::Task<void> AppStore::refreshAll()
{
    // A refresh belongs to the client it started with; a sign-in meanwhile starts its own.
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api)
        co_return;
    QPointer<AppStore> self(this);
    co_await loadDiskInfo();
    // The order of the two tests matters after each await: isCurrentClient() reads a member, so
    // the guarded pointer has to be tested first.
    if (!self || !isCurrentClient(api))
        co_return;
    // Read after the disk figures have arrived, so a section the user switched to in the meantime
    // is the one that gets loaded.
    switch (m_sidebarSelection) {
    case SidebarItem::files:
        co_await loadPublicItems();
        break;
    case SidebarItem::recents:
        co_await loadRecents();
        break;
    case SidebarItem::favorites:
        co_await loadFavorites();
        break;
    case SidebarItem::trash:
        co_await loadTrash();
        break;
    case SidebarItem::disk:
    case SidebarItem::screenshots:
    case SidebarItem::tasks:
        co_await loadDirectory(m_currentPath);
        break;
    }
    if (!self || !isCurrentClient(api))
        co_return;
    // The loaders report their failures instead of throwing them, so the run is started even when
    // the listing above could not be loaded.
    co_await m_syncEngine->syncNow();
}

QCoro::Task<void> AppStore::loadDirectory(QString path)
{
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api)
        co_return;
    QPointer<AppStore> self(this);
    const SidebarItem section = m_sidebarSelection;
    // Each path that goes on with a living store reaches endLoad() at the end, also for a dropped
    // listing. The early returns below happen only when the store, and the count with it, is gone.
    const quint64 load = beginLoad();

    Answer<QList<DiskResource>> listing = co_await answerOf(api->listDirectory(path));
    if (!self)
        co_return;

    // A listing for a folder or section the user has left, or of another account's client,
    // would show one folder's contents under another's name: drop it, success or failure.
    const auto stale = [&] {
        // Works by reference and looks at the present state on each call, so it is asked again
        // after each await. It reads members, so self must have been tested before.
        return !isCurrentClient(api) || m_currentPath != path || m_sidebarSelection != section;
    };
    std::optional<ListingPrep::Prepared> prepared;
    quint64 listed = 0;
    if (listing.value && !stale()) {
        // Compared with the shown listing there too: an unchanged big folder costs nothing here.
        listed = m_listingGeneration;
        prepared = co_await ListingPrep::prepare(std::move(*listing.value), m_items);
        if (!self)
            co_return;
    }
    if (stale()) {
        qCDebug(lcStore) << "dropped a listing that arrived after the user moved on";
    } else if (prepared) {
        // Another load may have replaced the items while this one was prepared. If listed was 7
        // and the counter is now 8, the unchanged verdict refers to a list no longer shown;
        // setItems() is then called with knownChanged false and compares for itself. If it is
        // still 7, the verdict holds and no second comparison is made.
        const bool compared = listed == m_listingGeneration;
        if (!prepared->unchanged || !compared)
            setItems(std::move(prepared->items), std::move(prepared->search), std::move(prepared->orders),
                     compared);
        else
            ListingPrep::release(std::move(prepared->items));
        setErrorMessage(std::nullopt);
        setListingError(std::nullopt);
        noteReachable();
    } else if (listing.failure) {
        // A folder that is gone has no rows any more.
        if (isNotFound(listing.failure))
            setItems({});
        handleError(listing.failure);
        // handleError() has just set m_errorMessage to this failure's text, so it must run first.
        // The copy stays with the folder when a later action replaces the general message.
        setListingError(m_errorMessage);
    }
    endLoad(load);
}

// Leaves isLoading alone, so a background reload shows no activity. A failure keeps the figures
// shown before.
QCoro::Task<void> AppStore::loadDiskInfo()
{
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api)
        co_return;
    QPointer<AppStore> self(this);
    Answer<DiskInfo> info = co_await answerOf(api->diskInfo());
    if (!self || !isCurrentClient(api))
        co_return;
    if (info.value) {
        setDiskInfo(std::move(info.value));
        noteReachable();
    } else {
        handleError(info.failure);
    }
}

// Makes the same request as loadDiskInfo(), but a failure goes to the status alone: repeated tries
// while offline must not raise an error message each time.
QCoro::Task<void> AppStore::probeConnection()
{
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api)
        co_return;
    QPointer<AppStore> self(this);
    Answer<DiskInfo> info = co_await answerOf(api->diskInfo());
    if (!self || !isCurrentClient(api))
        co_return;
    if (info.value) {
        setDiskInfo(std::move(info.value));
        noteReachable();
    } else {
        // A failure the service answered with also ends the offline state, since an answer of any
        // status shows that it can be reached.
        m_status->noteFailure(info.failure);
    }
}

void AppStore::noteReachable()
{
    m_status->noteReachable();
}

void AppStore::handleError(std::exception_ptr error)
{
    const QString text = describeError(error);
    // Comes before setErrorMessage(), because a failure the service answered can bring the
    // connection back, and the reconnected handler then clears the old offline text. Set earlier,
    // a new error with the same text would be cleared with it.
    if (m_status->noteFailure(error))
        m_offlineError = text;
    setErrorMessage(text);
}

QCoro::Task<bool> AppStore::callClient(std::function<QCoro::Task<void>(DiskAPIClient &)> call)
{
    // Held for the whole request: a sign-out meanwhile must not destroy the client under it.
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api)
        co_return false;
    QPointer<AppStore> self(this);
    std::exception_ptr failure;
    try {
        co_await call(*api);
    } catch (...) {
        // Kept instead of being reported here, so that success and failure both pass the check of
        // store and client below.
        failure = std::current_exception();
    }
    // After a sign-out or a new sign-in the outcome is the old account's: show nothing of it.
    if (!self || !isCurrentClient(api))
        co_return false;
    if (failure) {
        handleError(failure);
        co_return false;
    }
    noteReachable();
    co_return true;
}

// A QCoro task runs from the moment it is created, so reload is already under way when this body
// begins; the await waits for its end. The status is shown even when the reload failed, as that
// tells about the action done before it. A sign-out during the wait also gives false.
QCoro::Task<bool> AppStore::reloadAndReport(QCoro::Task<void> reload, QString status)
{
    const std::shared_ptr<DiskAPIClient> api = m_api;
    QPointer<AppStore> self(this);
    co_await reload;
    if (!self || !isCurrentClient(api))
        co_return false;
    setStatusMessage(std::move(status));
    co_return true;
}

QList<DiskResource> AppStore::sortedListing(QList<DiskResource> resources)
{
    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);

    struct Entry {
        bool isDir;
        QCollatorSortKey key;
        qsizetype index;
    };
    // The collation key of each name is made once here, since comparing names through the collator
    // would repeat that work in each step of the sort. The entries are sorted instead of the much
    // larger resources, which are then moved once each.
    std::vector<Entry> entries;
    entries.reserve(resources.size());
    for (qsizetype i = 0; i < resources.size(); ++i)
        entries.push_back({resources[i].isDir(), collator.sortKey(resources[i].displayName()), i});
    // For b.txt, Docs (a folder) and a.txt at positions 0, 1 and 2, the entries end up as 1, 2, 0.
    // Names with equal keys, such as two that differ in case alone, keep the order in which they
    // came.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.isDir != b.isDir)
            return a.isDir;
        return a.key.compare(b.key) < 0;
    });

    QList<DiskResource> sorted;
    sorted.reserve(resources.size());
    for (const Entry &entry : entries)
        sorted.append(std::move(resources[entry.index]));
    return sorted;
}

QString AppStore::childPath(const QString &folder, const QString &name)
{
    return CloudPaths::child(folder, name);
}

// --- sign-in and sign-out ---

void AppStore::login(const QString &text)
{
    const std::optional<QString> token = OAuthManager::signInToken(text);
    if (!token) {
        setErrorMessage(tr("Не удалось распознать токен"));
        return;
    }
    const QString candidate = *token;
    m_tokenStore->saveToken(candidate);
    // Signing in again to the same account keeps the favourites already loaded. For another
    // account they are replaced before tokenChanged goes out, so no listener sees the old
    // account's favourites beside the new token.
    if (accountKey(candidate) != m_favoritesAccount) {
        setFavoriteItems({});
        loadAccountFavorites(candidate);
    }
    setToken(candidate);
    // The token is stored by now, so the pasted text need not stay in the input field.
    setPasteToken(QString());
    setShowLoginSheet(false);
    startWithToken(candidate);
    schedule([this] { return refreshAll(); }, u"refreshAll"_s);
    Q_EMIT signedIn();
}

void AppStore::logout()
{
    m_tokenStore->deleteToken();
    setToken(std::nullopt);
    // Done while the history is still open and before the client is dropped, so the transfers are
    // told to stop before their rows are closed.
    cancelAllUserTransfers();
    m_history->close(tr("Прервано: выход из аккаунта"));
    // From here isCurrentClient() is false for the old client, so answers still on their way
    // cannot refill the lists emptied below.
    setApi(nullptr);
    m_syncEngine->detach();
    setItems({});
    setTrashItems({});
    setRecentItems({});
    setFavoriteItems({});
    setPublicItems({});
    setFailedPublicLinks({});
    setDiskInfo(std::nullopt);
    // The favourites stay stored for the account; the windows show none until the next sign-in.
    m_favoritesAccount.clear();
    setFavoritePaths({});
    setShowLoginSheet(true);
}
