// AppStore: favourites and the public links of other users.

#include "appstore.h"

#include "api/diskapiclient.h"
#include "api/errors.h"

#include <QPointer>
#include <QSettings>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString favoritePathsKey = u"FavoritePaths"_s;
const QString publicLinksKey = u"PublicLinks"_s;

// Plain ascending order: canonically normalised text compared by Unicode scalar values.
QStringList ascending(const QSet<QString> &paths)
{
    QList<std::pair<QList<uint>, QString>> keyed;
    keyed.reserve(paths.size());
    for (const QString &path : paths)
        keyed.append({path.normalized(QString::NormalizationForm_C).toUcs4(), path});
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList sorted;
    sorted.reserve(keyed.size());
    for (const auto &entry : keyed)
        sorted.append(entry.second);
    return sorted;
}

// The resource shown for a stored link: the service's answer with the link as its identity.
DiskResource publicItemFor(DiskResource answered, const QString &link)
{
    answered.path = link;
    answered.publicKey = link;
    answered.publicUrl = link;
    answered.md5.reset();
    answered.originPath.reset();
    answered.embedded.reset();
    return answered;
}

bool isNotFound(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DiskAPIError &e) {
        return e.kind() == DiskAPIError::Kind::NotFound;
    } catch (...) {
        return false;
    }
}

} // namespace

void AppStore::toggleFavorite(DiskResource resource)
{
    QSet<QString> paths = m_favoritePaths;
    if (paths.remove(resource.path)) {
        setFavoritePaths(std::move(paths));
        QList<DiskResource> kept = m_favoriteItems;
        kept.removeIf([&](const DiskResource &item) { return item.path == resource.path; });
        setFavoriteItems(std::move(kept));
        setStatusMessage(u"Убрано из избранного: "_s + resource.displayName());
    } else {
        paths.insert(resource.path);
        setFavoritePaths(std::move(paths));
        setStatusMessage(u"Добавлено в избранное: "_s + resource.displayName());
    }
    saveFavorites();
    if (m_sidebarSelection == SidebarItem::favorites)
        schedule([this] { return loadFavorites(); }, u"loadFavorites"_s);
}

void AppStore::saveFavorites()
{
    m_settings->setValue(favoritePathsKey, ascending(m_favoritePaths));
}

QCoro::Task<void> AppStore::loadFavorites()
{
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api)
        co_return;
    QPointer<AppStore> self(this);
    setIsLoading(true);
    QList<DiskResource> kept;
    for (const QString &path : ascending(m_favoritePaths)) {
        Answer<DiskResource> resource = co_await answerOf(api->resource(path, 500, 0));
        if (!self)
            co_return;
        if (resource.value) {
            kept.append(std::move(*resource.value));
        } else if (isNotFound(resource.failure)) {
            QSet<QString> paths = m_favoritePaths;
            paths.remove(path);
            setFavoritePaths(std::move(paths));
        } else {
            handleError(resource.failure);
        }
    }
    if (!m_favoritePaths.isEmpty())
        saveFavorites();
    setFavoriteItems(sortedListing(std::move(kept)));
    setIsLoading(false);
}

QStringList AppStore::storedPublicLinks() const
{
    return m_settings->value(publicLinksKey).toStringList();
}

void AppStore::storePublicLinks(const QStringList &links)
{
    m_settings->setValue(publicLinksKey, links);
}

bool AppStore::isPublicLink(const QString &text) const
{
    // An unset fragment recognises nothing (every text contains the empty text).
    const QString &web = m_config.webDomainFragment;
    const QString &shortLink = m_config.shortLinkDomain;
    return (!web.isEmpty() && text.contains(web)) || (!shortLink.isEmpty() && text.contains(shortLink));
}

QCoro::Task<void> AppStore::loadPublicItems()
{
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api)
        co_return;
    QPointer<AppStore> self(this);
    setIsLoading(true);
    const QStringList links = storedPublicLinks();
    if (links.size() == m_publicItems.size()) {
        setIsLoading(false);
        co_return;
    }
    QList<DiskResource> collected;
    for (const QString &link : links) {
        Answer<DiskResource> resource = co_await answerOf(api->publicResource(link));
        if (!self)
            co_return;
        if (resource.value)
            collected.append(publicItemFor(std::move(*resource.value), link));
        else
            handleError(resource.failure);
    }
    setPublicItems(std::move(collected));
    setIsLoading(false);
}

QCoro::Task<void> AppStore::addPublicLink(QString text)
{
    const QString link = text.trimmed();
    const bool shown = std::any_of(m_publicItems.cbegin(), m_publicItems.cend(),
                                   [&](const DiskResource &item) { return item.path == link; });
    if (!isPublicLink(link) || shown || storedPublicLinks().contains(link)) {
        setErrorMessage(u"Некорректная публичная ссылка"_s);
        co_return;
    }
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api)
        co_return;
    QPointer<AppStore> self(this);
    setIsLoading(true);
    const Answer<DiskResource> resource = co_await answerOf(api->publicResource(link));
    if (!self)
        co_return;
    if (resource.value) {
        QList<DiskResource> items = m_publicItems;
        items.append(publicItemFor(*resource.value, link));
        setPublicItems(std::move(items));
        QStringList links = storedPublicLinks();
        links.append(link);
        storePublicLinks(links);
        setStatusMessage(u"Добавлено: "_s + resource.value->displayName());
        setErrorMessage(std::nullopt);
    } else {
        handleError(resource.failure);
    }
    setIsLoading(false);
}

void AppStore::removePublicLink(DiskResource resource)
{
    QList<DiskResource> items = m_publicItems;
    items.removeIf([&](const DiskResource &item) { return item.path == resource.path; });
    setPublicItems(std::move(items));
    QStringList links = storedPublicLinks();
    links.removeAll(resource.path);
    storePublicLinks(links);
    setStatusMessage(u"Убрано: "_s + resource.displayName());
}
