#pragma once

#include "api/records.h"
#include "platform/serviceconfig.h"
#include "store/sidebaritem.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class DesktopServices;
class DiskAPIClient;
class QSettings;
class SyncEngine;
class TokenStore;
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
// every write. filteredItemsChanged follows every change of items or searchText.
//
// Operations that wait on the network are coroutines that never throw: every failure ends in
// errorMessage (the error's user-facing text), every completed action in a fixed statusMessage.
// Views start them with launchDetached() and never wait for them. Nothing is cancelled: a load
// writes its result when it arrives, except a folder listing that arrives after the user has
// moved to another folder or section, which is dropped.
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
    const QSet<QString> &favoritePaths() const { return m_favoritePaths; }
    bool isFavorite(const QString &path) const { return m_favoritePaths.contains(path); }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    const QString &searchText() const { return m_searchText; }
    bool showLoginSheet() const { return m_showLoginSheet; }
    const QString &pasteToken() const { return m_pasteToken; }
    bool showShareSheet() const { return m_showShareSheet; }
    const std::optional<DiskResource> &shareTarget() const { return m_shareTarget; }
    const std::optional<QString> &shareURL() const { return m_shareURL; }
    const ShareAccessSettings &shareSettings() const { return m_shareSettings; }
    // Paths of the rows selected in the file table; written and read by the table only.
    const QSet<QString> &selection() const { return m_selection; }
    // Folders opened in the disk section, oldest first; never empty.
    const QStringList &pathStack() const { return m_pathStack; }
    // Owned by the store, never replaced.
    SyncEngine *syncEngine() const { return m_syncEngine; }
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
    QCoro::Task<void> createFolder(QString name);
    QCoro::Task<void> rename(DiskResource resource, QString newName);
    QCoro::Task<void> duplicate(DiskResource resource);
    QCoro::Task<void> moveToTrash(DiskResource resource);
    QCoro::Task<void> restoreFromTrash(DiskResource resource);
    QCoro::Task<void> emptyTrash();
    // A web address in path opens in the browser; a folder is navigated into; a file opens its
    // page of the web client.
    void open(DiskResource resource);
    // Selects the synchronised local copy in the file manager, or opens the web client page.
    void revealInFinder(DiskResource resource);

    // --- transfers ---
    // Asks DesktopServices for a save location, downloads there, reveals the saved file.
    QCoro::Task<void> downloadToComputer(DiskResource resource);
    // Uploads each local path (replacing) into currentPath as read when that item starts,
    // then reloads the folder; "Загружено объектов: N" counts every given path.
    QCoro::Task<void> uploadFiles(QStringList localPaths);

    // --- favourites and shared links ---
    void toggleFavorite(DiskResource resource);
    QCoro::Task<void> loadFavorites();
    QCoro::Task<void> loadPublicItems();
    QCoro::Task<void> addPublicLink(QString text);
    void removePublicLink(DiskResource resource);

    // --- sharing ---
    // Share sheet for resource: default settings, its current link, sheet shown.
    void prepareShare(DiskResource resource);
    // Publishes shareTarget with shareSettings, reloads the folder, copies the link.
    QCoro::Task<void> publishShare();
    QCoro::Task<void> unpublishShare(DiskResource resource);
    // Copies the existing link, or publishes with default settings first.
    QCoro::Task<void> copyPublicLink(DiskResource resource);

    // --- synchronisation ---
    // The engine's applyModeChange() for item's path, then "Режим синхронизации: <label>".
    QCoro::Task<void> applySyncMode(SyncMode mode, DiskResource item);

    // Immediate operations take their resource by value: a view may pass an element of one of
    // the store's own lists, which the operation replaces.

    // --- helpers shared with the views ---
    // Folders first, then by display name (Russian collation, case-insensitive); stable.
    static QList<DiskResource> sortedListing(QList<DiskResource> resources);
    // "/" + name under "/", else folder + "/" + name.
    static QString childPath(const QString &folder, const QString &name);

Q_SIGNALS:
    void tokenChanged(bool signedIn); // carries presence only: the token itself is never emitted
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
    void searchTextChanged(const QString &text);
    void showLoginSheetChanged(bool show);
    void pasteTokenChanged(const QString &text);
    void showShareSheetChanged(bool show);
    void shareTargetChanged();
    void shareURLChanged(const std::optional<QString> &url);
    void shareSettingsChanged();
    void selectionChanged();
    void pathStackChanged();
    void apiChanged();
    void filteredItemsChanged();

private:
    // Setters that compare (or, for diskInfo and api, always notify).
    void setToken(std::optional<QString> token);
    void setDiskInfo(std::optional<DiskInfo> info);
    void setSidebarSelection(SidebarItem item);
    void setCurrentPath(const QString &path);
    void setItems(QList<DiskResource> items);
    void setTrashItems(QList<DiskResource> items);
    void setRecentItems(QList<DiskResource> items);
    void setFavoriteItems(QList<DiskResource> items);
    void setPublicItems(QList<DiskResource> items);
    void setFavoritePaths(QSet<QString> paths);
    void setIsLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);
    void setStatusMessage(std::optional<QString> message);
    void setShareTarget(std::optional<DiskResource> target);
    void setShareURL(std::optional<QString> url);
    void setPathStack(QStringList stack);
    void setApi(std::shared_ptr<DiskAPIClient> api);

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
    // The frame of an operation's request: takes the signed-in client and awaits call on it.
    // False when signed out, when the request failed (its error is then in errorMessage) or
    // when the store went away meanwhile; the caller then stops without touching the store.
    // call runs at once, so it may capture the caller's locals by reference.
    QCoro::Task<bool> callClient(std::function<QCoro::Task<void>(DiskAPIClient &)> call);
    // Awaits reload (one of the store's loaders), then shows status. False when the store went
    // away meanwhile.
    QCoro::Task<bool> reloadAndReport(QCoro::Task<void> reload, QString status);
    void startWithToken(const QString &token);
    void saveFavorites();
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
    DesktopServices *m_desktop;

    std::optional<QString> m_token;
    std::optional<DiskInfo> m_diskInfo;
    SidebarItem m_sidebarSelection = SidebarItem::disk;
    QString m_currentPath;
    QList<DiskResource> m_items;
    QList<DiskResource> m_trashItems;
    QList<DiskResource> m_recentItems;
    QList<DiskResource> m_favoriteItems;
    QList<DiskResource> m_publicItems;
    QSet<QString> m_favoritePaths;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_statusMessage;
    QString m_searchText;
    bool m_showLoginSheet = false;
    QString m_pasteToken;
    bool m_showShareSheet = false;
    std::optional<DiskResource> m_shareTarget;
    std::optional<QString> m_shareURL;
    ShareAccessSettings m_shareSettings;
    QSet<QString> m_selection;
    QStringList m_pathStack;
    SyncEngine *m_syncEngine = nullptr;
    std::shared_ptr<DiskAPIClient> m_api;
    bool m_didBootstrap = false;
};
