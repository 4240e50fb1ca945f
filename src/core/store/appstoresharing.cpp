// AppStore: publishing, withdrawing and copying public links.

#include "appstore.h"

#include "api/diskapiclient.h"
#include "platform/desktopservices.h"

#include <QPointer>

using namespace Qt::StringLiterals;

void AppStore::prepareShare(DiskResource resource)
{
    setShareTarget(resource);
    setShareSettings(ShareAccessSettings{});
    setShareURL(resource.publicUrl);
    setShowShareSheet(true);
}

QCoro::Task<void> AppStore::publishShare()
{
    return publishShareReporting(u"Ссылка скопирована"_s);
}

QCoro::Task<void> AppStore::publishShareReporting(QString report)
{
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api || !m_shareTarget)
        co_return;
    QPointer<AppStore> self(this);
    // The request carries the settings as they are now; edits made while it runs do not count.
    const QString path = m_shareTarget->path;
    const ShareAccessSettings settings = m_shareSettings;
    const Answer<QString> published = co_await answerOf(api->publish(path, settings));
    if (!self || !isCurrentClient(api))
        co_return; // gone, or another account's link: never shown or copied
    if (!published.value) {
        handleError(published.failure);
        co_return;
    }
    const QString link = *published.value;
    setShareURL(link);
    if (co_await reloadAndReport(loadDirectory(m_currentPath), std::move(report)))
        m_desktop->setClipboardText(link);
}

QCoro::Task<void> AppStore::unpublishShare(DiskResource resource)
{
    if (!co_await callClient([&](DiskAPIClient &api) { return api.unpublish(resource.path); }))
        co_return;
    co_await reloadAndReport(loadDirectory(m_currentPath), u"Публичный доступ закрыт"_s);
}

QCoro::Task<void> AppStore::copyPublicLink(DiskResource resource)
{
    if (resource.publicUrl && !resource.publicUrl->isEmpty()) {
        m_desktop->setClipboardText(*resource.publicUrl);
        setStatusMessage(u"Ссылка скопирована"_s);
        co_return;
    }
    setShareTarget(resource);
    setShareSettings(ShareAccessSettings{});
    // The item was private: the report says it is now open to anyone with the link.
    co_await publishShareReporting(
        u"Опубликовано: ссылка скопирована, по ней откроет любой, у кого она есть"_s);
}
