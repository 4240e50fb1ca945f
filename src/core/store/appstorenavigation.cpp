// AppStore: sections, folder history and the recent and trash loaders.

#include "appstore.h"

#include "api/diskapiclient.h"

#include <QPointer>

using namespace Qt::StringLiterals;

// The selection is recorded first, then the load that belongs to it is started. The disk case goes
// through navigate, so it also sets the path and may extend the folder history; the other loading
// cases schedule a loader and leave the path alone here.
void AppStore::selectSidebar(SidebarItem item)
{
    setSidebarSelection(item);
    switch (item) {
    case SidebarItem::disk:
        navigate(u"/"_s);
        break;
    case SidebarItem::files:
        schedule([this] { return loadPublicItems(); }, u"loadPublicItems"_s);
        break;
    case SidebarItem::recents:
        schedule([this] { return loadRecents(); }, u"loadRecents"_s);
        break;
    case SidebarItem::favorites:
        schedule([this] { return loadFavorites(); }, u"loadFavorites"_s);
        break;
    case SidebarItem::trash:
        schedule([this] { return loadTrash(); }, u"loadTrash"_s);
        break;
    case SidebarItem::screenshots:
    case SidebarItem::tasks:
        break;
    }
}

void AppStore::navigate(const QString &path)
{
    setCurrentPath(path);
    // Going to the folder already on top adds no second entry, so goBack need not step through the
    // same folder twice, yet the folder is still reloaded. With the stack "/", "/A",
    // navigate("/A") keeps two entries, while navigate("/") makes three.
    if (m_pathStack.isEmpty() || m_pathStack.constLast() != path) {
        QStringList stack = m_pathStack;
        stack.append(path);
        setPathStack(std::move(stack));
    }
    schedule([this, path] { return loadDirectory(path); }, u"loadDirectory"_s);
}

void AppStore::goBack()
{
    // The bottom entry stays in the stack. From "/", "/A" a step back leaves "/" and loads it;
    // with one entry left nothing changes and no load starts.
    if (m_pathStack.size() <= 1)
        return;
    QStringList stack = m_pathStack;
    stack.removeLast();
    setPathStack(stack);
    setCurrentPath(stack.isEmpty() ? u"/"_s : stack.constLast());
    // The folder is read when the load starts: a later navigation wins.
    schedule([this] { return loadDirectory(m_currentPath); }, u"loadDirectory"_s);
}

QCoro::Task<void> AppStore::loadRecents()
{
    // The local copy keeps the client alive across the awaits and is what isCurrentClient compares
    // with afterwards.
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api)
        co_return;
    QPointer<AppStore> self(this);
    const quint64 load = beginLoad();
    std::optional<QList<DiskResource>> recent;
    std::exception_ptr failure;
    try {
        QList<DiskResource> uploaded = co_await api->lastUploaded(20);
        // An empty upload list is not an error: the recently modified items stand in for it. A
        // failure of either request ends in the same handler.
        if (uploaded.isEmpty())
            recent = co_await api->recentlyModified(20);
        else
            recent = std::move(uploaded);
    } catch (...) {
        // Kept rather than handled here, because the store may be gone by now and the checks below
        // must pass before a member is touched.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!isCurrentClient(api))
        co_return; // another account's answer
    if (recent)
        setRecentItems(std::move(*recent));
    else
        handleError(failure);
    endLoad(load);
}

QCoro::Task<void> AppStore::loadTrash()
{
    const std::shared_ptr<DiskAPIClient> api = m_api;
    if (!api)
        co_return;
    QPointer<AppStore> self(this);
    const quint64 load = beginLoad();
    Answer<QList<DiskResource>> trash = co_await answerOf(api->listTrash());
    // The order of the two tests matters: isCurrentClient is a member call and needs a live store.
    if (!self || !isCurrentClient(api))
        co_return; // gone, or another account's answer
    if (trash.value)
        setTrashItems(std::move(*trash.value));
    else
        handleError(trash.failure);
    endLoad(load);
}
