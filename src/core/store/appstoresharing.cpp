// AppStore: publishing, withdrawing and copying public links.

#include "appstore.h"

#include "api/diskapiclient.h"
#include "platform/desktopservices.h"
#include "store/sharememory.h"

#include <QPointer>

using namespace Qt::StringLiterals;

void AppStore::prepareShare(DiskResource resource)
{
    ShareMemory memory(m_settings);
    std::optional<RememberedShare> remembered;
    if (resource.publicUrl && !resource.publicUrl->isEmpty())
        remembered = memory.recall(m_favoritesAccount, resource.path);
    else
        memory.forget(m_favoritesAccount, resource.path); // withdrawn elsewhere meanwhile
    setShareTarget(resource);
    m_shareDropsPassword = false;
    m_rememberedShare = remembered;
    Q_EMIT rememberedShareChanged();
    setShareSettings(remembered ? ShareMemory::settingsFrom(*remembered) : ShareAccessSettings{});
    setShareURL(resource.publicUrl);
    setShowShareSheet(true);
}

void AppStore::setShareDropsPassword(bool drop)
{
    if (m_shareDropsPassword == drop)
        return;
    m_shareDropsPassword = drop;
    Q_EMIT rememberedShareChanged();
}

QCoro::Task<void> AppStore::publishShare()
{
    return publishShareReporting(tr("Ссылка скопирована"));
}

QCoro::Task<void> AppStore::publishShareReporting(QString report)
{
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api || !m_shareTarget)
        co_return;
    // The password of a link set up here is not kept: sending the settings without it would
    // remove it behind the person's back.
    if (m_rememberedShare && m_rememberedShare->passwordSet && m_shareSettings.password.isEmpty()
        && !m_shareDropsPassword) {
        setErrorMessage(tr("У ссылки есть пароль: введите его ещё раз или отметьте «Убрать пароль»"));
        co_return;
    }
    QPointer<AppStore> self(this);
    // The request carries the settings as they are now; edits made while it runs do not count.
    const QString path = m_shareTarget->path;
    const ShareAccessSettings settings = m_shareSettings;
    const QString account = m_favoritesAccount;
    const Answer<QString> published = co_await answerOf(api->publish(path, settings));
    if (!self || !isCurrentClient(api))
        co_return; // gone, or another account's link: never shown or copied
    if (!published.value) {
        handleError(published.failure);
        co_return;
    }
    ShareMemory memory(m_settings);
    memory.remember(account, path, settings);
    if (m_shareTarget && m_shareTarget->path == path) {
        m_rememberedShare = memory.recall(account, path);
        m_shareDropsPassword = false;
        Q_EMIT rememberedShareChanged();
    }
    const QString link = *published.value;
    setShareURL(link);
    if (co_await reloadAndReport(loadDirectory(m_currentPath), std::move(report)))
        m_desktop->setClipboardText(link);
}

QCoro::Task<void> AppStore::unpublishShare(DiskResource resource)
{
    const QString account = m_favoritesAccount;
    if (!co_await callClient([&](DiskAPIClient &api) { return api.unpublish(resource.path); }))
        co_return;
    ShareMemory(m_settings).forget(account, resource.path);
    co_await reloadAndReport(loadDirectory(m_currentPath), tr("Публичный доступ закрыт"));
}

QCoro::Task<void> AppStore::copyPublicLink(DiskResource resource)
{
    if (resource.publicUrl && !resource.publicUrl->isEmpty()) {
        m_desktop->setClipboardText(*resource.publicUrl);
        setStatusMessage(tr("Ссылка скопирована"));
        co_return;
    }
    setShareTarget(resource);
    m_rememberedShare.reset();
    m_shareDropsPassword = false;
    Q_EMIT rememberedShareChanged();
    setShareSettings(ShareAccessSettings{});
    // The item was private: the report says it is now open to anyone with the link.
    co_await publishShareReporting(
        tr("Опубликовано: ссылка скопирована, по ней откроет любой, у кого она есть"));
}
