#pragma once

#include "api/networksettings.h"
#include "api/records.h"
#include "platform/serviceconfig.h"
#include "store/columnorder.h"
#include "store/resourceselection.h"
#include "store/searchindex.h"
#include "store/sharememory.h"
#include "store/sidebaritem.h"
#include "sync/transfertask.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ActivityHistory;
class AppStatus;
class DesktopServices;
class DiskAPIClient;
class QSettings;
class SyncEngine;
class TokenStore;
class TransferCancel;
enum class SyncMode;

// The one object behind the windows: it holds what they show and performs every user action
// against the API client. Lives on the UI thread for the whole run of the application.
//
// Ownership: the store owns its SyncEngine for its whole life, and one DiskAPIClient while a
// token is known (created at start-up with a stored token and at each sign-in, dropped at
// sign-out), which it hands to the engine. Settings, token store and desktop services are
// borrowed and must outlive the store.
//
// Observable state: each field has a getter and a <field>Changed signal carrying the new value.
// A setter emits only when the value really changes; diskInfo, shareSettings and api notify on
// every write. filteredItemsChanged follows every change of items or searchText (for a big
// listing, once the search made on a worker thread is in).
//
// Operations that wait on the network are coroutines that never throw: every failure ends in
// errorMessage (the error's user-facing text), every completed action in a fixed statusMessage.
// Views start them with launchDetached() and never wait for them. A load writes its result when
// it arrives, except a folder listing that arrives after the user has moved to another folder or
// section, and any result of a client that is no longer the store's (after a sign-out or a new
// sign-in): those are dropped, so one account's data never lands in another's windows.
// isLoading is true while at least one load of the current client runs.
//
// The store never shows a window: the browser, file manager, clipboard and file panels go
// through DesktopServices.
class AppStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY tokenChanged)
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY currentPathChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool showLoginSheet READ showLoginSheet WRITE setShowLoginSheet NOTIFY showLoginSheetChanged)
    Q_PROPERTY(QString pasteToken READ pasteToken WRITE setPasteToken NOTIFY pasteTokenChanged)
    Q_PROPERTY(bool showShareSheet READ showShareSheet WRITE setShowShareSheet NOTIFY showShareSheetChanged)

public:
    // Reads the token from tokenStore and the favourites from settings; the engine reads its own
    // settings. Touches no network: that starts with bootstrap().
    AppStore(ServiceConfig config, QSettings *settings, TokenStore *tokenStore,
             DesktopServices *desktop, QObject *parent = nullptr);
    ~AppStore() override;

    // --- fields ---
    // The token in use; never log or show it.
    const std::optional<QString> &token() const { return m_token; }
    bool isSignedIn() const { return m_token.has_value(); }
    const std::optional<DiskInfo> &diskInfo() const { return m_diskInfo; }
    SidebarItem sidebarSelection() const { return m_sidebarSelection; }
    // The folder shown in the disk section, in the service's notation or a plain "/..." path.
    const QString &currentPath() const { return m_currentPath; }
    // The listing of currentPath, folders first, then by name (see sortedListing()).
    const QList<DiskResource> &items() const { return m_items; }
    const QList<DiskResource> &trashItems() const { return m_trashItems; }
    const QList<DiskResource> &recentItems() const { return m_recentItems; }
    const QList<DiskResource> &favoriteItems() const { return m_favoriteItems; }
    const QList<DiskResource> &publicItems() const { return m_publicItems; }
    // The favourites of the signed-in account (kept per account; empty while signed out).
    const QSet<QString> &favoritePaths() const { return m_favoritePaths; }
    bool isFavorite(const QString &path) const { return m_favoritePaths.contains(path); }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    // Why the last listing of currentPath failed, while no newer listing of it arrived: a folder
    // that is gone (its rows are then dropped), or one that could not be read. Cleared by the
    // next listing and by moving to another folder or section.
    const std::optional<QString> &listingError() const { return m_listingError; }
    const QString &searchText() const { return m_searchText; }
    bool showLoginSheet() const { return m_showLoginSheet; }
    const QString &pasteToken() const { return m_pasteToken; }
    bool showShareSheet() const { return m_showShareSheet; }
    const std::optional<DiskResource> &shareTarget() const { return m_shareTarget; }
    const std::optional<QString> &shareURL() const { return m_shareURL; }
    const ShareAccessSettings &shareSettings() const { return m_shareSettings; }
    // The settings this computer last applied to shareTarget's link (the service does not tell
    // them); nullopt for a target without a link or with none applied here. shareSettings start
    // from them (the expiry as what is left of it, no password).
    const std::optional<RememberedShare> &rememberedShare() const { return m_rememberedShare; }
    // For a remembered link with a password: the person chose to publish it without one. While
    // the password was neither typed again nor dropped, publishShare() refuses (the password is
    // not kept on this computer, and publishing without it would silently remove it).
    bool shareDropsPassword() const { return m_shareDropsPassword; }
    void setShareDropsPassword(bool drop);
    // Paths of the rows selected in the file table; written and read by the table only.
    const QSet<QString> &selection() const { return m_selection.paths(); }
    // The same selection as the table wrote it (by positions in items for a folder's rows).
    const ResourceSelection &resourceSelection() const { return m_selection; }
    // Folders opened in the disk section, oldest first; never empty.
    const QStringList &pathStack() const { return m_pathStack; }
    // Owned by the store, never replaced.
    SyncEngine *syncEngine() const { return m_syncEngine; }
    // The connection and sync state every window shows; owned by the store, never replaced.
    // Each request of the store reports to it whether the service answered. While it is
    // offline the store asks for the disk's figures each time it says retryDue(); when the
    // connection returns, the store loads the current section again and runs a sync, and
    // drops an error message that only said the service could not be reached.
    AppStatus *status() const { return m_status; }
    // The client of the signed-in account; null while signed out.
    const std::shared_ptr<DiskAPIClient> &api() const { return m_api; }

    const ServiceConfig &config() const { return m_config; }
    DesktopServices *desktopServices() const { return m_desktop; }
    // The per-user settings the store was given (views keep their own keys there, e.g.
    // "Appearance").
    QSettings *settings() const { return m_settings; }

    // --- derived values ---
    // items when searchText is empty, else the items whose display name contains searchText
    // (case-insensitive), in their order.
    QList<DiskResource> filteredItems() const;
    // The positions in items of filteredItems, rising: the same search without copying rows.
    QList<qsizetype> filteredIndices() const;
    // The same positions in a column order (see ColumnOrder): for a loaded listing the order is
    // made with it, off the user-interface thread, so this only picks positions.
    QList<qsizetype> filteredIndices(ColumnOrder::Order order) const;
    // diskInfo's used and total space (0 when absent) by ByteCountFormatter.
    QString formattedUsed() const;
    QString formattedTotal() const;

    // --- what views write ---
    void setSearchText(const QString &text);
    void setShowLoginSheet(bool show);
    void setPasteToken(const QString &text);
    void setShowShareSheet(bool show);
    void setShareSettings(const ShareAccessSettings &settings);
    void setSelection(const QSet<QString> &paths);
    void setResourceSelection(ResourceSelection selection);

    // --- user transfers ---
    // The uploads and downloads the user started, newest first: TransferTask with origin user,
    // kind, cloud path, local file, bytes done and total, progress, speed and a cancel. At most
    // maxUserTransfers are kept; finished ones leave first, running ones never. An upload batch
    // adds one task per file as that file starts; a folder of the batch adds first one task for
    // the whole folder (isFolder; its files' tasks name it as their parentId). userTransfersChanged follows every change,
    // progress included (a few times a second while bytes move); a view finds its row by id.
    static constexpr int maxUserTransfers = 30;
    const QList<TransferTask> &userTransfers() const { return m_userTransfers; }
    // The newest running user transfer, for the status bar (for a file of a folder upload, the
    // folder's task); nullopt when none runs.
    // runningTransferChanged follows each change of it (progress included).
    std::optional<TransferTask> runningTransfer() const;
    // Stops the running user transfer id and the files of its batch that have not started yet;
    // its task ends with isFinished, isError and isCancelled. Finished or unknown ids are
    // ignored. Sign-out stops every user transfer this way.
    void cancelTransfer(QUuid id);

    // --- start-up (only the first call works; later ones re-open the sign-in sheet while
    // signed out) ---
    void bootstrap();
    // Quota, then the current section's list, then one sync run; strictly in that order.
    QCoro::Task<void> refreshAll();
    // Fills items with the sorted listing of path; clears errorMessage on success.
    QCoro::Task<void> loadDirectory(QString path);
    QCoro::Task<void> loadDiskInfo();

    // --- sign-in and sign-out ---
    // Recognises the token in text (or takes the trimmed text), stores it, creates a client,
    // restarts the engine and schedules refreshAll(). Blank text: "Не удалось распознать токен".
    void login(const QString &text);
    // Forgets the token and the client, detaches the engine, empties the lists, shows the
    // sign-in sheet.
    void logout();

    // --- navigation ---
    void selectSidebar(SidebarItem item);
    void navigate(const QString &path);
    void goBack();
    QCoro::Task<void> loadRecents();
    QCoro::Task<void> loadTrash();

    // --- file operations (each reloads what it changed, then sets its status text) ---
    // createFolder and rename refuse a name the service cannot take as one name (see
    // CloudPaths::nameProblem) with its Russian text in errorMessage, making no request.
    // Deleting, restoring, emptying the trash, copying and uploading (and a sync run that moved
    // files) also reload diskInfo, once for a quick series (diskInfoReloadDelayMs after the last).
    static constexpr int diskInfoReloadDelayMs = 300;
    QCoro::Task<void> createFolder(QString name);
    QCoro::Task<void> rename(DiskResource resource, QString newName);
    QCoro::Task<void> duplicate(DiskResource resource);
    QCoro::Task<void> moveToTrash(DiskResource resource);
    // Several at once: each to the trash in turn, one reload, one report for all: "В Корзину
    // перемещено объектов: N", or, when some failed, errorMessage "В Корзину перемещено
    // объектов: M из N. Не удалось: «name»: reason (и ещё K)". One resource: moveToTrash().
    QCoro::Task<void> moveAllToTrash(QList<DiskResource> resources);
    QCoro::Task<void> restoreFromTrash(DiskResource resource);
    QCoro::Task<void> emptyTrash();
    // A web address in path opens in the browser; a folder is navigated into; a file opens its
    // page of the web client.
    void open(DiskResource resource);
    // Selects the synchronised local copy in the file manager, or opens the web client page.
    void revealInFinder(DiskResource resource);

    // --- transfers (each shows as a user transfer, see userTransfers()) ---
    // Asks DesktopServices for a save location (a folder is offered as "<name>.zip", since the
    // service sends a folder as a ZIP archive), downloads there, then says "Файл сохранён: <name>"
    // (no file manager is opened unasked). A
    // cancelled download reports nothing (its task shows it).
    QCoro::Task<void> downloadToComputer(DiskResource resource);
    // Uploads the local files and folders, one after another, into folder (default: currentPath
    // when called), replacing files of the same name. A folder is uploaded with its contents:
    // its cloud folders are created (an existing one is used), its files uploaded; symbolic
    // links and special files are skipped, never followed. Then the folder shown (currentPath)
    // is reloaded and statusMessage is "Загружено объектов: N", N counting the files uploaded
    // and folders created. A failing item puts its text in errorMessage and the batch goes on;
    // the batch then ends with that error as its report (statusMessage cleared). A cancel
    // (cancelTransfer, no error) ends the batch with "Загрузка отменена" (", загружено
    // объектов: N" when some arrived); a sign-out ends it with no report at all.
    QCoro::Task<void> uploadFiles(QStringList localPaths, std::optional<QString> folder = std::nullopt);
    // The upload panel, then uploadFiles() into the folder that was open when the panel opened.
    QCoro::Task<void> uploadChosenFiles();

    // --- the activity history (appstoreactivity.cpp) ---
    // Every transfer of the sync runs and of the user, kept across restarts per account (see
    // ActivityHistory); open while signed in, empty while signed out. Owned, never replaced.
    ActivityHistory *history() const { return m_history; }
    // Where the store keeps its own files (the history); default: the application's data
    // folder. Takes effect at the next sign-in or start.
    void setDataFolder(QString dir) { m_dataFolder = std::move(dir); }
    QString dataFolder() const { return m_dataFolder; }
    // Removes the finished rows of the history (running ones stay); returns how many went.
    int clearFinishedActivity();
    // Whether the history row can be tried again now: a finished failed (or cancelled or
    // interrupted) transfer, while signed in; a sync row also needs sync on and not paused.
    bool canRetry(const TransferTask &row) const;
    // Tries the failed row id again: a user upload or download runs again with the same source
    // and target (a new row; the failed one leaves the history), a sync row wakes a run over its
    // folder (the row leaves; the run's transfer makes a new one). Nothing when !canRetry().
    QCoro::Task<void> retryTransfer(QUuid id);

    // --- favourites and shared links ---
    void toggleFavorite(DiskResource resource);
    QCoro::Task<void> loadFavorites();
    QCoro::Task<void> loadPublicItems();
    // Adding a link that is stored but failed to load retries it.
    QCoro::Task<void> addPublicLink(QString text);
    // Removes a shared link's row (a failed row too) and the stored link.
    void removePublicLink(DiskResource resource);
    // A stored link whose resource could not be loaded stays in publicItems as a failed row:
    // path, publicKey, publicUrl and name are the link text, every other field absent. This
    // gives the failure's text for such a row, nullopt for a loaded one; failedPublicLinksChanged
    // follows every change. The next loadPublicItems() retries failed links.
    std::optional<QString> publicLinkError(const QString &path) const;
    bool isFailedPublicLink(const QString &path) const { return m_failedPublicLinks.contains(path); }

    // --- sharing ---
    // Share sheet for resource: its current link, the settings this computer last applied to
    // it (else the defaults), sheet shown.
    void prepareShare(DiskResource resource);
    // Publishes shareTarget with shareSettings, remembers them for the link, reloads the
    // folder, copies the link.
    QCoro::Task<void> publishShare();
    QCoro::Task<void> unpublishShare(DiskResource resource);
    // Copies the existing link ("Ссылка скопирована"), or publishes with default settings first
    // and says that it did: "Опубликовано: ссылка скопирована, по ней откроет любой, у кого она
    // есть".
    QCoro::Task<void> copyPublicLink(DiskResource resource);

    // --- synchronisation ---
    // The engine's applyModeChange() for item's path, then "Режим синхронизации: <label>".
    QCoro::Task<void> applySyncMode(SyncMode mode, DiskResource item);

    // Immediate operations take their resource by value: a view may pass an element of one of
    // the store's own lists, which the operation replaces.

    // --- network ---
    // The proxy, extra CA file and transfer rate limits of every client the store makes, so of
    // user transfers and sync transfers alike (the engine uses the store's client). Read from
    // the settings at construction (see NetworkPreferences); the proxy password only once a
    // password store is set.
    const NetworkSettings &networkSettings() const { return m_networkSettings; }
    // The credential-store item of the proxy password (borrowed; must outlive the store).
    // Reads the saved password when the saved proxy needs one.
    void setProxyPasswordStore(TokenStore *passwords);
    // Checks value; a usable one is saved (its password in the password store only) and used
    // by the current client from its next request on. Returns why value cannot be used, or
    // nullopt when it was taken.
    std::optional<QString> setNetworkSettings(NetworkSettings value);

    // --- helpers shared with the views ---
    // Folders first, then by display name (Russian collation, case-insensitive); stable.
    static QList<DiskResource> sortedListing(QList<DiskResource> resources);
    // "/" + name under "/", else folder + "/" + name.
    static QString childPath(const QString &folder, const QString &name);

Q_SIGNALS:
    void tokenChanged(bool signedIn); // carries presence only: the token itself is never emitted
    void networkSettingsChanged();
    // A person signed in through login() (not a token found at start), after the refresh was
    // scheduled.
    void signedIn();
    void diskInfoChanged();
    void sidebarSelectionChanged(SidebarItem item);
    void currentPathChanged(const QString &path);
    void itemsChanged();
    void trashItemsChanged();
    void recentItemsChanged();
    void favoriteItemsChanged();
    void publicItemsChanged();
    void favoritePathsChanged();
    void isLoadingChanged(bool loading);
    void errorMessageChanged(const std::optional<QString> &message);
    void statusMessageChanged(const std::optional<QString> &message);
    void listingErrorChanged();
    void searchTextChanged(const QString &text);
    void showLoginSheetChanged(bool show);
    void pasteTokenChanged(const QString &text);
    void showShareSheetChanged(bool show);
    void shareTargetChanged();
    void shareURLChanged(const std::optional<QString> &url);
    void shareSettingsChanged();
    void rememberedShareChanged();
    void selectionChanged();
    void pathStackChanged();
    void apiChanged();
    void filteredItemsChanged();
    void userTransfersChanged();
    void runningTransferChanged();
    // A user action that moved files ended (an upload batch, a download), however it ended:
    // what its transfers did can be told as one.
    void userBatchFinished();
    void failedPublicLinksChanged();

private:
    // Setters that compare (or, for diskInfo and api, always notify).
    void setToken(std::optional<QString> token);
    void setDiskInfo(std::optional<DiskInfo> info);
    void setSidebarSelection(SidebarItem item);
    void setCurrentPath(const QString &path);
    // search: the SearchIndex of items when already made; knownChanged: items are known to
    // differ from the listing shown (no comparison here).
    // orders: the ColumnOrder::Table of items when already made.
    void setItems(QList<DiskResource> items, SearchIndex search = {}, ColumnOrder::Table orders = {},
                  bool knownChanged = false);
    // The folded searchText (making the search index of items first when it is missing).
    QString searchNeedle() const;
    // Whether a search for needle needs to look only among the last search's matches.
    bool narrowsLastSearch(const QString &needle) const;
    // Starts the search for searchText on a worker thread when that is worth it; false when
    // the matches are to be made (or are already there) at once.
    bool searchInBackground();
    void setTrashItems(QList<DiskResource> items);
    void setRecentItems(QList<DiskResource> items);
    void setFavoriteItems(QList<DiskResource> items);
    void setPublicItems(QList<DiskResource> items);
    void setFavoritePaths(QSet<QString> paths);
    void setIsLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);
    void setStatusMessage(std::optional<QString> message);
    void setListingError(std::optional<QString> message);
    void setShareTarget(std::optional<DiskResource> target);
    void setShareURL(std::optional<QString> url);
    void setPathStack(QStringList stack);
    void setApi(std::shared_ptr<DiskAPIClient> api);
    void setFailedPublicLinks(QHash<QString, QString> failed);

    // True while api is still the store's client: results of any other client are dropped.
    bool isCurrentClient(const std::shared_ptr<DiskAPIClient> &api) const { return api && m_api == api; }
    // A load of the current client starts / ends; isLoading follows the number running. A new
    // client starts the count afresh, so loads of an old one never touch it.
    quint64 beginLoad();
    void endLoad(quint64 generation);

    // What a request answered: its value, or the failure it threw.
    template <typename T>
    struct Answer {
        std::optional<T> value;
        std::exception_ptr failure;
    };
    // Awaits a started request and catches what it throws, for loaders that go on after a
    // failure.
    template <typename T>
    static QCoro::Task<Answer<T>> answerOf(QCoro::Task<T> request)
    {
        Answer<T> answer;
        try {
            answer.value = co_await std::move(request);
        } catch (...) {
            answer.failure = std::current_exception();
        }
        co_return answer;
    }

    void handleError(std::exception_ptr error);
    // A request answered: the connection is there.
    void noteReachable();
    // While offline: one request to see whether the service is back.
    QCoro::Task<void> probeConnection();
    // The frame of an operation's request: takes the signed-in client and awaits call on it.
    // False when signed out, when the request failed (its error is then in errorMessage) or
    // when the store went away meanwhile; the caller then stops without touching the store.
    // call runs at once, so it may capture the caller's locals by reference.
    QCoro::Task<bool> callClient(std::function<QCoro::Task<void>(DiskAPIClient &)> call);
    // Awaits reload (one of the store's loaders), then shows status. False when the store went
    // away meanwhile.
    QCoro::Task<bool> reloadAndReport(QCoro::Task<void> reload, QString status);
    void startWithToken(const QString &token);
    // publishShare() with its status text on success.
    QCoro::Task<void> publishShareReporting(QString report);
    void saveFavorites();
    // Reads the account's favourites (adopting the old shared list on first use).
    void loadAccountFavorites(const QString &token);
    // The settings key of the signed-in account's favourites; empty while signed out.
    QString favoritesKey() const;
    // diskInfo is reloaded once, diskInfoReloadDelayMs after the last call.
    void scheduleDiskInfoReload();
    // User transfer bookkeeping (appstoretransfers.cpp).
    struct TransferBatch;
    QUuid addUserTransfer(TransferTask::Kind kind, QString path, QString localPath, qint64 total,
                          std::shared_ptr<TransferBatch> batch);
    void updateUserTransfer(const QUuid &id, const std::function<void(TransferTask &)> &change);
    void finishUserTransfer(const QUuid &id, std::exception_ptr failure);
    void emitUserTransfers(std::optional<TransferTask> runningBefore);
    void cancelAllUserTransfers();
    // The progress callback of transfer id, and what it does: bytes, size, speed.
    std::function<void(qint64, qint64)> progressFor(QUuid id);
    void transferProgressed(const QUuid &id, qint64 done, qint64 total);
    // A folder's row at done bytes of all its files.
    void moveFolderRow(const QUuid &row, qint64 done);
    struct RunningTransfer;
    // The speed since the last sample, once a speed window has passed.
    static std::optional<double> sampleSpeed(RunningTransfer &running, qint64 done);
    // A failure of one item of an upload batch: errorMessage now, and again after the reload.
    void reportBatchError(TransferBatch &batch, std::exception_ptr failure);
    void reportBatchError(TransferBatch &batch, QString text);
    QCoro::Task<bool> uploadOneFile(std::shared_ptr<DiskAPIClient> api, QString localPath,
                                    QString target, std::shared_ptr<TransferBatch> batch);
    QCoro::Task<int> uploadFolder(std::shared_ptr<DiskAPIClient> api, QString localPath,
                                  QString target, std::shared_ptr<TransferBatch> batch);
    // uploadFolder() under one row for the whole folder (its files and bytes counted first).
    QCoro::Task<int> uploadFolderWithRow(std::shared_ptr<DiskAPIClient> api, QString localPath,
                                         QString target, std::shared_ptr<TransferBatch> batch);
    // The download of path to localPath as a user transfer, reported as downloadToComputer()
    // reports it. size: the row's first total (0 unknown); expectedSize bounds the body (-1).
    QCoro::Task<void> downloadTo(std::shared_ptr<DiskAPIClient> api, QString path, QString localPath,
                                 qint64 size, qint64 expectedSize);
    // The history follows the live lists; opened for the account of token.
    void setUpHistory();
    void openHistory(const QString &token);
    QStringList storedPublicLinks() const;
    void storePublicLinks(const QStringList &links);
    bool isPublicLink(const QString &text) const;
    // The web client's page of resource; invalid when no address can be formed.
    QUrl webClientURL(const DiskResource &resource) const;
    // Starts the operation from the event loop, after the current call has returned.
    void schedule(std::function<QCoro::Task<void>()> start, QString what);

    ServiceConfig m_config;
    QSettings *m_settings;
    TokenStore *m_tokenStore;
    TokenStore *m_proxyPasswords = nullptr;
    NetworkSettings m_networkSettings;
    DesktopServices *m_desktop;

    std::optional<QString> m_token;
    std::optional<DiskInfo> m_diskInfo;
    SidebarItem m_sidebarSelection = SidebarItem::disk;
    QString m_currentPath;
    QList<DiskResource> m_items;
    // The display names of m_items folded for the search (per character, as the case-insensitive
    // containment test compares them); made with the listing, else on its first search.
    mutable SearchIndex m_searchIndex;
    // The last search: its folded text and the indices of the items it kept. A search whose
    // folded text contains the last one only looks among those.
    mutable QString m_lastNeedle;
    mutable QList<qsizetype> m_lastMatches;
    // Counts changes of searchText and items: a search on a worker thread whose count is no
    // longer current is dropped.
    quint64 m_searchGeneration = 0;
    // Counts changes of items.
    quint64 m_listingGeneration = 0;
    // Every column order of m_items, when made with the listing (else empty).
    ColumnOrder::Table m_columnOrders;
    QList<DiskResource> m_trashItems;
    QList<DiskResource> m_recentItems;
    QList<DiskResource> m_favoriteItems;
    QList<DiskResource> m_publicItems;
    QSet<QString> m_favoritePaths;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_statusMessage;
    std::optional<QString> m_listingError;
    QString m_searchText;
    bool m_showLoginSheet = false;
    QString m_pasteToken;
    bool m_showShareSheet = false;
    std::optional<DiskResource> m_shareTarget;
    std::optional<QString> m_shareURL;
    ShareAccessSettings m_shareSettings;
    std::optional<RememberedShare> m_rememberedShare;
    bool m_shareDropsPassword = false;
    ResourceSelection m_selection;
    QStringList m_pathStack;
    SyncEngine *m_syncEngine = nullptr;
    AppStatus *m_status = nullptr;
    // The error text of the last failure to reach the service (dropped when it is back).
    std::optional<QString> m_offlineError;
    std::shared_ptr<DiskAPIClient> m_api;
    bool m_didBootstrap = false;

    quint64 m_clientGeneration = 0;
    int m_loadsRunning = 0;
    // Serial of the newest favourites and shared-links loads: an older one that lands later
    // leaves the list to the newer.
    quint64 m_favoritesLoadSerial = 0;
    quint64 m_publicLoadSerial = 0;
    QString m_favoritesAccount; // accountKey of the signed-in account
    QHash<QString, QString> m_failedPublicLinks; // link -> error text
    QTimer m_diskInfoReload;
    QUuid m_newestSyncTask; // the engine's newest task when its last run ended
    QList<TransferTask> m_userTransfers;
    ActivityHistory *m_history = nullptr;
    QString m_dataFolder;
    struct RunningTransfer {
        std::shared_ptr<TransferCancel> cancel;
        std::shared_ptr<TransferBatch> batch;
        QUuid parent; // the row of the folder upload this file belongs to
        qint64 sampleBytes = 0;
        qint64 sampleAtMs = 0; // when sampleBytes were counted (for the speed)
    };
    QHash<QUuid, RunningTransfer> m_runningTransfers;
};
