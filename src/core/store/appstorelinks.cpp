// AppStore: favourites and the public links of other users.

#include "appstore.h"

#include "api/diskapiclient.h"
#include "api/errors.h"
#include "auth/accountkey.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>

#include <algorithm>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace {

const QString publicLinksKey = u"PublicLinks"_s;
// The favourites as one list for every account, as older versions kept them; the first account
// that signs in adopts it.
const QString sharedFavoritePathsKey = u"FavoritePaths"_s;
// The favourites of each account: <group>/<accountKey(token)>.
const QString accountFavoritesGroup = u"AccountFavoritePaths"_s;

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

// The row shown for a stored link whose resource could not be loaded.
DiskResource failedItemFor(const QString &link)
{
    DiskResource row;
    row.name = link;
    row.path = link;
    row.publicKey = link;
    row.publicUrl = link;
    return row;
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

QString AppStore::favoritesKey() const
{
    return m_favoritesAccount.isEmpty() ? QString() : accountFavoritesGroup + u'/' + m_favoritesAccount;
}

void AppStore::loadAccountFavorites(const QString &token)
{
    m_favoritesAccount = accountKey(token);
    const QString key = favoritesKey();
    if (!m_settings->contains(key) && m_settings->contains(sharedFavoritePathsKey)) {
        m_settings->setValue(key, m_settings->value(sharedFavoritePathsKey).toStringList());
        m_settings->remove(sharedFavoritePathsKey);
        qCInfo(lcStore) << "the shared favourites list now belongs to the account signed in";
    }
    const QStringList stored = m_settings->value(key).toStringList();
    setFavoritePaths(QSet<QString>(stored.cbegin(), stored.cend()));
}

void AppStore::toggleFavorite(DiskResource resource)
{
    // Favourites belong to an account; signed out there is none to keep them for (and nothing
    // is shown that could be starred).
    if (m_favoritesAccount.isEmpty())
        return;
    QSet<QString> paths = m_favoritePaths;
    if (paths.remove(resource.path)) {
        setFavoritePaths(std::move(paths));
        QList<DiskResource> kept = m_favoriteItems;
        kept.removeIf([&](const DiskResource &item) { return item.path == resource.path; });
        setFavoriteItems(std::move(kept));
        setStatusMessage(tr("Убрано из избранного: %1").arg(resource.displayName()));
    } else {
        paths.insert(resource.path);
        setFavoritePaths(std::move(paths));
        setStatusMessage(tr("Добавлено в избранное: %1").arg(resource.displayName()));
    }
    saveFavorites();
    if (m_sidebarSelection == SidebarItem::favorites)
        schedule([this] { return loadFavorites(); }, u"loadFavorites"_s);
}

void AppStore::saveFavorites()
{
    const QString key = favoritesKey();
    if (!key.isEmpty())
        m_settings->setValue(key, ascending(m_favoritePaths));
}

QCoro::Task<void> AppStore::loadFavorites()
{
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api)
        co_return;
    QPointer<AppStore> self(this);
    const quint64 load = beginLoad();
    const quint64 serial = ++m_favoritesLoadSerial;
    QList<DiskResource> kept;
    for (const QString &path : ascending(m_favoritePaths)) {
        Answer<DiskResource> resource = co_await answerOf(api->resource(path, 500, 0));
        if (!self || !isCurrentClient(api))
            co_return; // gone, or another account's answers: they must not touch its list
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
    // A newer load (started by a star added meanwhile) writes the list; a star removed
    // meanwhile stays removed.
    if (serial == m_favoritesLoadSerial) {
        kept.removeIf([&](const DiskResource &item) { return !m_favoritePaths.contains(item.path); });
        setFavoriteItems(sortedListing(std::move(kept)));
    }
    endLoad(load);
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
    // Pasted text may carry control characters (a line break inside, terminal escapes): no link
    // holds one.
    if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return false;
    // An unset fragment recognises nothing (every text contains the empty text).
    const QString &web = m_config.webDomainFragment;
    const QString &shortLink = m_config.shortLinkDomain;
    return (!web.isEmpty() && text.contains(web)) || (!shortLink.isEmpty() && text.contains(shortLink));
}

std::optional<QString> AppStore::publicLinkError(const QString &path) const
{
    const auto found = m_failedPublicLinks.constFind(path);
    if (found == m_failedPublicLinks.cend())
        return std::nullopt;
    return *found;
}

QCoro::Task<void> AppStore::loadPublicItems()
{
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api)
        co_return;
    QPointer<AppStore> self(this);
    const quint64 load = beginLoad();
    const QStringList links = storedPublicLinks();
    // In step (every stored link shown, none failed): nothing to reload.
    if (links.size() == m_publicItems.size() && m_failedPublicLinks.isEmpty()) {
        endLoad(load);
        co_return;
    }
    const quint64 serial = ++m_publicLoadSerial;
    QHash<QString, DiskResource> loaded;
    QHash<QString, QString> failed;
    for (const QString &link : links) {
        Answer<DiskResource> resource = co_await answerOf(api->publicResource(link));
        if (!self || !isCurrentClient(api))
            co_return; // gone, or another account's answers
        if (resource.value) {
            loaded.insert(link, publicItemFor(std::move(*resource.value), link));
        } else {
            handleError(resource.failure);
            failed.insert(link, describeError(resource.failure));
        }
    }
    if (serial == m_publicLoadSerial) {
        // The rows follow the links stored now: one added meanwhile keeps the row its addition
        // showed, one removed meanwhile stays removed.
        QHash<QString, DiskResource> shown;
        for (const DiskResource &item : std::as_const(m_publicItems))
            shown.insert(item.path, item);
        QHash<QString, QString> stillFailed;
        QList<DiskResource> rows;
        for (const QString &link : storedPublicLinks()) {
            if (loaded.contains(link)) {
                rows.append(loaded.value(link));
            } else if (failed.contains(link)) {
                rows.append(failedItemFor(link));
                stillFailed.insert(link, failed.value(link));
            } else if (shown.contains(link)) {
                rows.append(shown.value(link));
                if (m_failedPublicLinks.contains(link))
                    stillFailed.insert(link, m_failedPublicLinks.value(link));
            }
        }
        setFailedPublicLinks(std::move(stillFailed));
        setPublicItems(std::move(rows));
    }
    endLoad(load);
}

QCoro::Task<void> AppStore::addPublicLink(QString text)
{
    const QString link = text.trimmed();
    // A link shown as failed is not a duplicate: adding it again retries it.
    const bool retry = m_failedPublicLinks.contains(link);
    const bool shown = std::any_of(m_publicItems.cbegin(), m_publicItems.cend(),
                                   [&](const DiskResource &item) { return item.path == link; });
    if (!isPublicLink(link) || (!retry && (shown || storedPublicLinks().contains(link)))) {
        setErrorMessage(tr("Некорректная публичная ссылка"));
        co_return;
    }
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api)
        co_return;
    QPointer<AppStore> self(this);
    const quint64 load = beginLoad();
    const Answer<DiskResource> resource = co_await answerOf(api->publicResource(link));
    if (!self || !isCurrentClient(api))
        co_return; // gone, or another account's answer
    if (resource.value) {
        const DiskResource row = publicItemFor(*resource.value, link);
        QList<DiskResource> items = m_publicItems;
        const auto existing = std::find_if(items.begin(), items.end(),
                                           [&](const DiskResource &item) { return item.path == link; });
        if (existing != items.end())
            *existing = row;
        else
            items.append(row);
        QHash<QString, QString> failed = m_failedPublicLinks;
        failed.remove(link);
        setFailedPublicLinks(std::move(failed));
        setPublicItems(std::move(items));
        QStringList links = storedPublicLinks();
        if (!links.contains(link)) {
            links.append(link);
            storePublicLinks(links);
        }
        setStatusMessage(tr("Добавлено: %1").arg(resource.value->displayName()));
        setErrorMessage(std::nullopt);
    } else {
        handleError(resource.failure);
    }
    endLoad(load);
}

void AppStore::removePublicLink(DiskResource resource)
{
    QList<DiskResource> items = m_publicItems;
    items.removeIf([&](const DiskResource &item) { return item.path == resource.path; });
    QHash<QString, QString> failed = m_failedPublicLinks;
    failed.remove(resource.path);
    setFailedPublicLinks(std::move(failed));
    setPublicItems(std::move(items));
    QStringList links = storedPublicLinks();
    links.removeAll(resource.path);
    storePublicLinks(links);
    setStatusMessage(tr("Убрано: %1").arg(resource.displayName()));
}
