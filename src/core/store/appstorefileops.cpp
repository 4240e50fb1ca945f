// AppStore: file operations, opening and revealing, sync modes.

#include "appstore.h"

#include "api/diskapiclient.h"
#include "platform/desktopservices.h"
#include "store/cloudpaths.h"
#include "sync/syncengine.h"
#include "sync/syncmode.h"
#include "util/async.h"

#include <QFileInfo>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
// Quotes the item name in the failure text that moveAllToTrash() assembles by hand; the other
// messages carry the same quotes inside their translated strings.
const QString leftQuote = u"«"_s;
const QString rightQuote = u"»"_s;
} // namespace

// Each operation: without a client nothing happens; a failed request ends in errorMessage with
// no reload and no status text; otherwise the affected list is reloaded before the status text
// (callClient and reloadAndReport hold that frame).

QCoro::Task<void> AppStore::createFolder(QString name)
{
    // The name is checked before any request, so a bad one ends in errorMessage without contacting
    // the cloud.
    if (const std::optional<QString> problem = CloudPaths::nameProblem(name)) {
        setErrorMessage(*problem);
        co_return;
    }
    // Fixed before the first suspension: if the user goes from folder A to folder B meanwhile, the
    // new folder still lands in A, while the reload below reads m_currentPath again and refreshes
    // B.
    const QString path = CloudPaths::child(m_currentPath, name);
    if (!co_await callClient([&](DiskAPIClient &api) { return api.createDirectory(path); }))
        co_return;
    co_await reloadAndReport(loadDirectory(m_currentPath),
                             tr("Папка «%1» создана").arg(name));
}

QCoro::Task<void> AppStore::rename(DiskResource resource, QString newName)
{
    // An unchanged name ends silently, before validation, so no request moves the item onto
    // itself.
    if (newName == resource.displayName())
        co_return;
    // A "/" would move the resource elsewhere; "", "." and ".." name no resource of its own.
    if (const std::optional<QString> problem = CloudPaths::nameProblem(newName)) {
        setErrorMessage(*problem);
        co_return;
    }
    // Built from the resource's own parent rather than m_currentPath, so b.txt in folder A becomes
    // c.txt in A whichever folder is on show.
    const QString target = CloudPaths::child(CloudPaths::parent(resource.path), newName);
    if (!co_await callClient([&](DiskAPIClient &api) { return api.move(resource.path, target, false); }))
        co_return;
    // The sync folder follows at once, as the same rename.
    launchDetached(m_syncEngine->followCloudMove(resource.path, target), u"follow a rename"_s);
    co_await reloadAndReport(loadDirectory(m_currentPath), tr("Переименовано в «%1»").arg(newName));
}

QCoro::Task<void> AppStore::duplicate(DiskResource resource)
{
    const QString target =
        CloudPaths::child(CloudPaths::parent(resource.path), CloudPaths::copyName(resource.displayName()));
    if (!co_await callClient([&](DiskAPIClient &api) { return api.copy(resource.path, target, false); }))
        co_return;
    // A copy takes up space, so the disk figures are refreshed too; createFolder() and rename()
    // skip this.
    scheduleDiskInfoReload();
    co_await loadDirectory(m_currentPath);
}

QCoro::Task<void> AppStore::moveToTrash(DiskResource resource)
{
    if (!co_await callClient([&](DiskAPIClient &api) { return api.remove(resource.path, false); }))
        co_return;
    // Detached, so the list reload and the status text don't wait for the sync folder to catch up.
    launchDetached(m_syncEngine->followCloudDeletion(resource.path), u"follow a deletion"_s);
    scheduleDiskInfoReload();
    co_await reloadAndReport(loadDirectory(m_currentPath),
                             tr("«%1» перемещён в Корзину").arg(resource.displayName()));
}

QCoro::Task<void> AppStore::moveAllToTrash(QList<DiskResource> resources)
{
    // A single item takes the moveToTrash() path and gets the status text with its name instead of
    // a count.
    if (resources.size() == 1) {
        co_await moveToTrash(resources.takeFirst());
        co_return;
    }
    // This copy keeps the client alive across the awaits even if m_api is replaced, and is what
    // isCurrentClient() compares against.
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api || resources.isEmpty())
        co_return;
    // Turns null if the store is destroyed while the coroutine is suspended; it must be tested
    // after an await before any member is touched.
    QPointer<AppStore> self(this);
    int moved = 0;
    QString firstFailure; // "«name»: reason"
    int failed = 0;
    for (const DiskResource &resource : std::as_const(resources)) {
        // The exception is carried out of the catch block so that the check below runs before
        // handleError() uses the store.
        std::exception_ptr failure;
        try {
            co_await api->remove(resource.path, false);
        } catch (...) {
            failure = std::current_exception();
        }
        // If the store is gone or the client has changed, the batch stops without a message, and
        // the remaining items are not requested.
        if (!self || !isCurrentClient(api))
            co_return;
        if (!failure) {
            ++moved;
            continue;
        }
        // One failure doesn't stop the loop. Its text is read from m_errorMessage straight after
        // handleError(), before a later failure can replace it.
        handleError(failure);
        // The post-increment makes this true for the first failure only; later ones are just
        // counted.
        if (failed++ == 0)
            firstFailure = leftQuote + resource.displayName() + rightQuote + u": "_s + m_errorMessage.value_or(QString());
    }
    scheduleDiskInfoReload();
    co_await loadDirectory(m_currentPath);
    // The reload suspended again, so both conditions have to be tested anew.
    if (!self || !isCurrentClient(api))
        co_return;
    // The summary is set after the reload and replaces the message of the last failed item. With 5
    // items and 2 failures it reports 3 of 5, the first failure, and 1 more.
    if (failed > 0) {
        setStatusMessage(std::nullopt);
        // Numbers become strings so that one arg() call can fill all the places at once. With
        // chained calls, a "%2" inside a file name would be taken for a placeholder.
        const QString movedText = QString::number(moved);
        const QString total = QString::number(resources.size());
        setErrorMessage(failed > 1 ? tr("В Корзину перемещено объектов: %1 из %2. Не удалось: %3 (и ещё %4)")
                                         .arg(movedText, total, firstFailure, QString::number(failed - 1))
                                   : tr("В Корзину перемещено объектов: %1 из %2. Не удалось: %3")
                                         .arg(movedText, total, firstFailure));
        co_return;
    }
    setStatusMessage(tr("В Корзину перемещено объектов: %1").arg(moved));
}

QCoro::Task<void> AppStore::restoreFromTrash(DiskResource resource)
{
    if (!co_await callClient([&](DiskAPIClient &api) { return api.restoreFromTrash(resource.path, std::nullopt); }))
        co_return;
    // Here the trash is the affected list, so it is reloaded instead of the current folder.
    scheduleDiskInfoReload();
    co_await reloadAndReport(loadTrash(), tr("«%1» восстановлен").arg(resource.displayName()));
}

QCoro::Task<void> AppStore::emptyTrash()
{
    if (!co_await callClient([](DiskAPIClient &api) { return api.emptyTrash(); }))
        co_return;
    scheduleDiskInfoReload();
    co_await reloadAndReport(loadTrash(), tr("Корзина очищена"));
}

// Appends the resource's disk-relative path to the configured base address. Returns an empty QUrl
// if the base or the result is invalid, so callers test isValid() before opening it.
QUrl AppStore::webClientURL(const DiskResource &resource) const
{
    QUrl url(m_config.webClientURL, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    // Set as a decoded path, so '#', '?' and '%' in a name stay part of the path.
    url.setPath(url.path(QUrl::FullyDecoded) + CloudPaths::diskRelative(resource.path), QUrl::DecodedMode);
    return url.isValid() ? url : QUrl();
}

void AppStore::open(DiskResource resource)
{
    if (resource.path.startsWith(u"http"_s)) {
        const QUrl url(resource.path, QUrl::TolerantMode);
        // The prefix test above also lets through schemes such as "httpx", so the parsed scheme
        // decides. Whatever the outcome, such a path is never treated as a folder or a disk path.
        const QString scheme = url.scheme();
        if (url.isValid() && (scheme == u"http"_s || scheme == u"https"_s))
            m_desktop->openUrl(url);
        return;
    }
    if (resource.isDir()) {
        navigate(resource.path);
        return;
    }
    if (const QUrl url = webClientURL(resource); url.isValid())
        m_desktop->openUrl(url);
}

void AppStore::revealInFinder(DiskResource resource)
{
    // The engine's mapping refuses paths that would leave the sync folder.
    const QString local = m_syncEngine->localURL(resource.path);
    // An item with no local path, or whose local file doesn't exist, is opened in the web client
    // instead.
    if (!local.isEmpty() && QFileInfo::exists(local)) {
        m_desktop->revealFile(local);
        return;
    }
    if (const QUrl url = webClientURL(resource); url.isValid())
        m_desktop->openUrl(url);
}

QCoro::Task<void> AppStore::applySyncMode(SyncMode mode, DiskResource item)
{
    QPointer<AppStore> self(this);
    // The listing already says whether the item is a folder; only an item without a type
    // leaves the engine to ask the cloud.
    const std::optional<bool> isFolder = item.type ? std::optional<bool>(item.isDir()) : std::nullopt;
    co_await m_syncEngine->applyModeChange(mode, item.path, isFolder);
    // The store may have been destroyed during the mode change, and setting the status would then
    // touch a dead object.
    if (!self)
        co_return;
    setStatusMessage(tr("Режим синхронизации: %1").arg(label(mode)));
}
