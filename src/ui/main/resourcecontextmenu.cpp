/*
 * Builds the context menus for one resource or for a selection, choosing the entries by the
 * store's current section, and wires each entry to a store operation. The handlers hold their own
 * copies of the resources, so they do not depend on the list the menu was opened from.
 * Asynchronous operations are launched detached; for restoring and for sync modes, a selection
 * goes through a coroutine that finishes one item before starting the next, while moving to the
 * trash hands the whole list to the store. Building a menu changes nothing in the store: work
 * starts when an entry is triggered.
 */
#include "resourcecontextmenu.h"

#include "app/palettecolors.h"
#include "app/symbolicons.h"
#include "platform/desktopservices.h"
#include "sheets/modechangepreview.h"
#include "store/appstore.h"
#include "sync/syncmode.h"
#include "util/async.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace ResourceContextMenu {

// The platform is chosen at compile time, so each build contains one of the two titles.
QString revealTitle()
{
#ifdef Q_OS_MACOS
    return QCoreApplication::translate("ResourceContextMenu", "Показать в Finder");
#else
    return QCoreApplication::translate("ResourceContextMenu", "Показать в файловом менеджере");
#endif
}

namespace {

using Operation = QCoro::Task<void> (AppStore::*)(DiskResource);

// One store operation for each resource in turn (each reloads what it changed, so running them
// at once would only race the reloads).
QCoro::Task<void> eachInTurn(QPointer<AppStore> store, QList<DiskResource> items, Operation op)
{
    // The list is a by-value parameter and so lives in the coroutine's frame across suspensions,
    // which is what allows each element to be moved out. The store is checked again before each
    // item because it may have been destroyed while the previous one was awaited; the remaining
    // items are then dropped.
    for (DiskResource &item : items) {
        if (!store)
            co_return;
        co_await (store.data()->*op)(std::move(item));
    }
}

// Same scheme as eachInTurn(), but each item goes through the mode change preview, so the next
// item's preview does not begin until the previous one has finished.
QCoro::Task<void> modeForEach(QPointer<AppStore> store, QList<DiskResource> items, SyncMode mode)
{
    for (DiskResource &item : items) {
        if (!store)
            co_return;
        co_await ModeChangePreview::applyToItem(store, std::move(item), mode);
    }
}

QString counted(const QString &title, qsizetype count)
{
    // Appends the number of selected items to an entry's title: "Восстановить" with 3 items
    // becomes "Восстановить (3)".
    return title + u" ("_s + QString::number(count) + u')';
}

void buildTrashMenu(QMenu *menu, AppStore *store, const DiskResource &item)
{
    // The store is the connection's context object here and in most entries below: Qt drops the
    // connection when the store is destroyed, so the captured raw pointer is not used after that.
    QObject::connect(menu->addAction(QCoreApplication::translate("ResourceContextMenu", "Восстановить")), &QAction::triggered, store, [store, item] {
        launchDetached(store->restoreFromTrash(item), u"restore from trash"_s);
    });
}

void buildSharedLinkMenu(QMenu *menu, AppStore *store, const DiskResource &item)
{
    QObject::connect(menu->addAction(QCoreApplication::translate("ResourceContextMenu", "Открыть в браузере")), &QAction::triggered, store,
                     [store, item] { store->open(item); });
    // For a link shared by someone else the path is the public link itself.
    QObject::connect(menu->addAction(QCoreApplication::translate("ResourceContextMenu", "Скопировать ссылку")), &QAction::triggered, store,
                     [store, item] {
                         // The store may have no desktop services; the entry then does nothing.
                         if (store->desktopServices())
                             store->desktopServices()->setClipboardText(item.path);
                     });
    menu->addSeparator();
    QAction *remove = menu->addAction(QCoreApplication::translate("ResourceContextMenu", "Убрать из «Доступные мне»"));
    // The warning style: a red mark beside the entry.
    remove->setIcon(SymbolIcons::tinted(u"trash"_s, PaletteColors::red(menu->palette())));
    // A dynamic property that marks the entry as destructive for code that inspects the action; it
    // does not change how QMenu behaves.
    remove->setProperty("destructive", true);
    QObject::connect(remove, &QAction::triggered, store,
                     [store, item] { store->removePublicLink(item); });
}

void buildResourceMenu(QMenu *menu, AppStore *store, const DiskResource &item,
                       const std::function<void(const DiskResource &)> &onRename)
{
    // The title is settled when the menu is built, while toggleFavorite() acts on the state at the
    // time of the click.
    const QString favouriteTitle = store->isFavorite(item.path) ? QCoreApplication::translate("ResourceContextMenu", "Убрать из избранного")
                                                                : QCoreApplication::translate("ResourceContextMenu", "В избранное");
    QObject::connect(menu->addAction(favouriteTitle), &QAction::triggered, store,
                     [store, item] { store->toggleFavorite(item); });
    QObject::connect(menu->addAction(QCoreApplication::translate("ResourceContextMenu", "Открыть")), &QAction::triggered, store,
                     [store, item] { store->open(item); });
    QObject::connect(menu->addAction(revealTitle()), &QAction::triggered, store,
                     [store, item] { store->revealInFinder(item); });
    QObject::connect(menu->addAction(QCoreApplication::translate("ResourceContextMenu", "Создать копию на компьютере")), &QAction::triggered, store,
                     [store, item] {
                         launchDetached(store->downloadToComputer(item), u"download to computer"_s);
                     });
    menu->addSeparator();
    // An item without a link gets one public to everyone who has it: the entry says so first.
    const bool published = item.publicUrl && !item.publicUrl->isEmpty();
    QObject::connect(menu->addAction(published ? QCoreApplication::translate("ResourceContextMenu", "Скопировать ссылку") : QCoreApplication::translate("ResourceContextMenu", "Опубликовать и скопировать ссылку")),
                     &QAction::triggered, store,
                     [store, item] {
                         launchDetached(store->copyPublicLink(item), u"copy public link"_s);
                     });
    QObject::connect(menu->addAction(QCoreApplication::translate("ResourceContextMenu", "Настроить общий доступ")), &QAction::triggered, store,
                     [store, item] { store->prepareShare(item); });
    menu->addSeparator();
    QMenu *sync = menu->addMenu(QCoreApplication::translate("ResourceContextMenu", "Синхронизация"));
    // One entry per mode, each with its own copy of the mode. The entries are not checkable, so
    // the submenu does not show which mode the item has now.
    for (SyncMode mode : allSyncModes()) {
        QObject::connect(sync->addAction(label(mode)), &QAction::triggered, store,
                         [store, item, mode] {
                             launchDetached(ModeChangePreview::applyToItem(store, item, mode),
                                            u"apply sync mode"_s);
                         });
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(QCoreApplication::translate("ResourceContextMenu", "Скопировать «%1»").arg(item.displayName())),
                     &QAction::triggered, store, [store, item] {
                         launchDetached(store->duplicate(item), u"duplicate"_s);
                     });
    QObject::connect(menu->addAction(QCoreApplication::translate("ResourceContextMenu", "Переместить в Корзину")), &QAction::triggered, store,
                     [store, item] { launchDetached(store->moveToTrash(item), u"move to trash"_s); });
    menu->addSeparator();
    // Renaming needs a dialog, so it goes to the caller's callback instead of the store. The menu
    // is the context object here, and an empty callback turns the entry into a no-op.
    QObject::connect(menu->addAction(QCoreApplication::translate("ResourceContextMenu", "Переименовать")), &QAction::triggered, menu,
                     [onRename, item] {
                         if (onRename)
                             onRename(item);
                     });
}

} // namespace

// The menu is returned without being shown. It belongs to parent; with a null parent the caller
// has to delete it. The section is read once, here, so a later change of section does not alter
// the entries of a menu already built.
QMenu *build(AppStore *store, const DiskResource &item,
             std::function<void(const DiskResource &)> onRename, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(u"resourceContextMenu"_s);
    switch (store->sidebarSelection()) {
    case SidebarItem::trash:
        buildTrashMenu(menu, store, item);
        break;
    case SidebarItem::files:
        buildSharedLinkMenu(menu, store, item);
        break;
    // Every section other than the trash and the shared links gets the full menu, and a section
    // added later falls in here too.
    default:
        buildResourceMenu(menu, store, item, onRename);
        break;
    }
    return menu;
}

// Fire and forget: the call returns once the task is launched, without waiting for the outcome.
// The batch menu below uses it as well, so both ways of deleting a selection follow one path.
void moveToTrash(AppStore *store, const QList<DiskResource> &items)
{
    launchDetached(store->moveAllToTrash(items), u"move to trash"_s);
}

// The batch version leaves out the entries that make sense for a single resource, such as opening,
// renaming, duplicating and sharing, and puts the item count in the titles of its direct actions.
// Ownership of the menu is as in build().
QMenu *buildForMany(AppStore *store, const QList<DiskResource> &items, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(u"resourceContextMenu"_s);
    const qsizetype count = items.size();
    switch (store->sidebarSelection()) {
    case SidebarItem::trash:
        QObject::connect(menu->addAction(counted(QCoreApplication::translate("ResourceContextMenu", "Восстановить"), count)), &QAction::triggered,
                         store, [store, items] {
                             // A method passed here must fit Operation: it takes one DiskResource
                             // by value and returns a QCoro::Task<void>.
                             launchDetached(eachInTurn(store, items, &AppStore::restoreFromTrash),
                                            u"restore from trash"_s);
                         });
        break;
    case SidebarItem::files: {
        QAction *remove = menu->addAction(counted(QCoreApplication::translate("ResourceContextMenu", "Убрать из «Доступные мне»"), count));
        remove->setIcon(SymbolIcons::tinted(u"trash"_s, PaletteColors::red(menu->palette())));
        remove->setProperty("destructive", true);
        // removePublicLink() is a plain call with no task to await, so a simple loop is enough
        // here.
        QObject::connect(remove, &QAction::triggered, store, [store, items] {
            for (const DiskResource &item : items)
                store->removePublicLink(item);
        });
        break;
    }
    default: {
        // Removal is offered when every item is a favourite; a mixed selection offers adding. For
        // an empty list all_of gives true, so the title would be the removal one.
        const bool allFavourite = std::all_of(items.cbegin(), items.cend(), [store](const DiskResource &item) {
            return store->isFavorite(item.path);
        });
        QObject::connect(menu->addAction(counted(allFavourite ? QCoreApplication::translate("ResourceContextMenu", "Убрать из избранного") : QCoreApplication::translate("ResourceContextMenu", "В избранное"), count)),
                         &QAction::triggered, store, [store, items, allFavourite] {
                             for (const DiskResource &item : items) {
                                 // Each one ends in the state the entry names.
                                 if (store->isFavorite(item.path) == allFavourite)
                                     store->toggleFavorite(item);
                             }
                         });
        menu->addSeparator();
        QMenu *sync = menu->addMenu(QCoreApplication::translate("ResourceContextMenu", "Синхронизация"));
        for (SyncMode mode : allSyncModes()) {
            QObject::connect(sync->addAction(label(mode)), &QAction::triggered, store, [store, items, mode] {
                // Passing the raw store converts it to the coroutine's QPointer, which is what
                // lets the loop notice the store's destruction between items.
                launchDetached(modeForEach(store, items, mode), u"apply sync mode"_s);
            });
        }
        menu->addSeparator();
        QObject::connect(menu->addAction(counted(QCoreApplication::translate("ResourceContextMenu", "Переместить в Корзину"), count)), &QAction::triggered,
                         store, [store, items] { moveToTrash(store, items); });
        break;
    }
    }
    return menu;
}

} // namespace ResourceContextMenu
