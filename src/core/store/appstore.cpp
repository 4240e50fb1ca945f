#include "appstore.h"

#include "api/diskapiclient.h"
#include "auth/tokenstore.h"
#include "platform/desktopservices.h"
#include "sync/syncengine.h"
#include "util/bytecountformatter.h"

#include <QSettings>

using namespace Qt::StringLiterals;

// First compiling shape of the store: the fields and their setters. The operations follow.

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
}

AppStore::~AppStore() = default;

QList<DiskResource> AppStore::filteredItems() const { return m_items; }
QString AppStore::formattedUsed() const { return ByteCountFormatter::format(0); }
QString AppStore::formattedTotal() const { return ByteCountFormatter::format(0); }

void AppStore::setSearchText(const QString &text) { m_searchText = text; }
void AppStore::setShowLoginSheet(bool show) { m_showLoginSheet = show; }
void AppStore::setPasteToken(const QString &text) { m_pasteToken = text; }
void AppStore::setShowShareSheet(bool show) { m_showShareSheet = show; }
void AppStore::setShareSettings(const ShareAccessSettings &settings) { m_shareSettings = settings; }
void AppStore::setSelection(const QSet<QString> &paths) { m_selection = paths; }

void AppStore::bootstrap() {}
QCoro::Task<void> AppStore::refreshAll() { co_return; }
QCoro::Task<void> AppStore::loadDirectory(QString) { co_return; }
QCoro::Task<void> AppStore::loadDiskInfo() { co_return; }
void AppStore::login(const QString &) {}
void AppStore::logout() {}
void AppStore::selectSidebar(SidebarItem) {}
void AppStore::navigate(const QString &) {}
void AppStore::goBack() {}
QCoro::Task<void> AppStore::loadRecents() { co_return; }
QCoro::Task<void> AppStore::loadTrash() { co_return; }
QCoro::Task<void> AppStore::createFolder(QString) { co_return; }
QCoro::Task<void> AppStore::rename(DiskResource, QString) { co_return; }
QCoro::Task<void> AppStore::duplicate(DiskResource) { co_return; }
QCoro::Task<void> AppStore::moveToTrash(DiskResource) { co_return; }
QCoro::Task<void> AppStore::restoreFromTrash(DiskResource) { co_return; }
QCoro::Task<void> AppStore::emptyTrash() { co_return; }
void AppStore::open(const DiskResource &) {}
void AppStore::revealInFinder(const DiskResource &) {}
QCoro::Task<void> AppStore::downloadToComputer(DiskResource) { co_return; }
QCoro::Task<void> AppStore::uploadFiles(QStringList) { co_return; }
void AppStore::toggleFavorite(const DiskResource &) {}
QCoro::Task<void> AppStore::loadFavorites() { co_return; }
QCoro::Task<void> AppStore::loadPublicItems() { co_return; }
QCoro::Task<void> AppStore::addPublicLink(QString) { co_return; }
void AppStore::removePublicLink(const DiskResource &) {}
void AppStore::prepareShare(const DiskResource &) {}
QCoro::Task<void> AppStore::publishShare() { co_return; }
QCoro::Task<void> AppStore::unpublishShare(DiskResource) { co_return; }
QCoro::Task<void> AppStore::copyPublicLink(DiskResource) { co_return; }
QCoro::Task<void> AppStore::applySyncMode(SyncMode, DiskResource) { co_return; }
QList<DiskResource> AppStore::sortedListing(QList<DiskResource> resources) { return resources; }
QString AppStore::childPath(const QString &folder, const QString &name)
{
    if (folder == u"/"_s)
        return u"/"_s + name;
    return folder + u'/' + name;
}
