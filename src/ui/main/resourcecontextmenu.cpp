#include "resourcecontextmenu.h"

#include "app/palettecolors.h"
#include "app/symbolicons.h"
#include "platform/desktopservices.h"
#include "sheets/modechangepreview.h"
#include "store/appstore.h"
#include "sync/syncmode.h"
#include "util/async.h"

#include <QMenu>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace ResourceContextMenu {

QString revealTitle()
{
#ifdef Q_OS_MACOS
    return u"Показать в Finder"_s;
#else
    return u"Показать в файловом менеджере"_s;
#endif
}

namespace {

using Operation = QCoro::Task<void> (AppStore::*)(DiskResource);

// One store operation for each resource in turn (each reloads what it changed, so running them
// at once would only race the reloads).
QCoro::Task<void> eachInTurn(QPointer<AppStore> store, QList<DiskResource> items, Operation op)
{
    for (DiskResource &item : items) {
        if (!store)
            co_return;
        co_await (store.data()->*op)(std::move(item));
    }
}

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
    return title + u" ("_s + QString::number(count) + u')';
}

void buildTrashMenu(QMenu *menu, AppStore *store, const DiskResource &item)
{
    QObject::connect(menu->addAction(u"Восстановить"_s), &QAction::triggered, store, [store, item] {
        launchDetached(store->restoreFromTrash(item), u"restore from trash"_s);
    });
}

void buildSharedLinkMenu(QMenu *menu, AppStore *store, const DiskResource &item)
{
    QObject::connect(menu->addAction(u"Открыть в браузере"_s), &QAction::triggered, store,
                     [store, item] { store->open(item); });
    // For a link shared by someone else the path is the public link itself.
    QObject::connect(menu->addAction(u"Скопировать ссылку"_s), &QAction::triggered, store,
                     [store, item] {
                         if (store->desktopServices())
                             store->desktopServices()->setClipboardText(item.path);
                     });
    menu->addSeparator();
    QAction *remove = menu->addAction(u"Убрать из «Доступные мне»"_s);
    // The warning style: a red mark beside the entry.
    remove->setIcon(SymbolIcons::tinted(u"trash"_s, PaletteColors::red(menu->palette())));
    remove->setProperty("destructive", true);
    QObject::connect(remove, &QAction::triggered, store,
                     [store, item] { store->removePublicLink(item); });
}

void buildResourceMenu(QMenu *menu, AppStore *store, const DiskResource &item,
                       const std::function<void(const DiskResource &)> &onRename)
{
    const QString favouriteTitle = store->isFavorite(item.path) ? u"Убрать из избранного"_s
                                                                : u"В избранное"_s;
    QObject::connect(menu->addAction(favouriteTitle), &QAction::triggered, store,
                     [store, item] { store->toggleFavorite(item); });
    QObject::connect(menu->addAction(u"Открыть"_s), &QAction::triggered, store,
                     [store, item] { store->open(item); });
    QObject::connect(menu->addAction(revealTitle()), &QAction::triggered, store,
                     [store, item] { store->revealInFinder(item); });
    QObject::connect(menu->addAction(u"Создать копию на компьютере"_s), &QAction::triggered, store,
                     [store, item] {
                         launchDetached(store->downloadToComputer(item), u"download to computer"_s);
                     });
    menu->addSeparator();
    // An item without a link gets one public to everyone who has it: the entry says so first.
    const bool published = item.publicUrl && !item.publicUrl->isEmpty();
    QObject::connect(menu->addAction(published ? u"Скопировать ссылку"_s : u"Опубликовать и скопировать ссылку"_s),
                     &QAction::triggered, store,
                     [store, item] {
                         launchDetached(store->copyPublicLink(item), u"copy public link"_s);
                     });
    QObject::connect(menu->addAction(u"Настроить общий доступ"_s), &QAction::triggered, store,
                     [store, item] { store->prepareShare(item); });
    menu->addSeparator();
    QMenu *sync = menu->addMenu(u"Синхронизация"_s);
    for (SyncMode mode : allSyncModes()) {
        QObject::connect(sync->addAction(label(mode)), &QAction::triggered, store,
                         [store, item, mode] {
                             launchDetached(ModeChangePreview::applyToItem(store, item, mode),
                                            u"apply sync mode"_s);
                         });
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(u"Скопировать «"_s + item.displayName() + u"»"_s),
                     &QAction::triggered, store, [store, item] {
                         launchDetached(store->duplicate(item), u"duplicate"_s);
                     });
    QObject::connect(menu->addAction(u"Переместить в Корзину"_s), &QAction::triggered, store,
                     [store, item] { launchDetached(store->moveToTrash(item), u"move to trash"_s); });
    menu->addSeparator();
    QObject::connect(menu->addAction(u"Переименовать"_s), &QAction::triggered, menu,
                     [onRename, item] {
                         if (onRename)
                             onRename(item);
                     });
}

} // namespace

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
    default:
        buildResourceMenu(menu, store, item, onRename);
        break;
    }
    return menu;
}

void moveToTrash(AppStore *store, const QList<DiskResource> &items)
{
    launchDetached(store->moveAllToTrash(items), u"move to trash"_s);
}

QMenu *buildForMany(AppStore *store, const QList<DiskResource> &items, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(u"resourceContextMenu"_s);
    const qsizetype count = items.size();
    switch (store->sidebarSelection()) {
    case SidebarItem::trash:
        QObject::connect(menu->addAction(counted(u"Восстановить"_s, count)), &QAction::triggered,
                         store, [store, items] {
                             launchDetached(eachInTurn(store, items, &AppStore::restoreFromTrash),
                                            u"restore from trash"_s);
                         });
        break;
    case SidebarItem::files: {
        QAction *remove = menu->addAction(counted(u"Убрать из «Доступные мне»"_s, count));
        remove->setIcon(SymbolIcons::tinted(u"trash"_s, PaletteColors::red(menu->palette())));
        remove->setProperty("destructive", true);
        QObject::connect(remove, &QAction::triggered, store, [store, items] {
            for (const DiskResource &item : items)
                store->removePublicLink(item);
        });
        break;
    }
    default: {
        const bool allFavourite = std::all_of(items.cbegin(), items.cend(), [store](const DiskResource &item) {
            return store->isFavorite(item.path);
        });
        QObject::connect(menu->addAction(counted(allFavourite ? u"Убрать из избранного"_s : u"В избранное"_s, count)),
                         &QAction::triggered, store, [store, items, allFavourite] {
                             for (const DiskResource &item : items) {
                                 // Each one ends in the state the entry names.
                                 if (store->isFavorite(item.path) == allFavourite)
                                     store->toggleFavorite(item);
                             }
                         });
        menu->addSeparator();
        QMenu *sync = menu->addMenu(u"Синхронизация"_s);
        for (SyncMode mode : allSyncModes()) {
            QObject::connect(sync->addAction(label(mode)), &QAction::triggered, store, [store, items, mode] {
                launchDetached(modeForEach(store, items, mode), u"apply sync mode"_s);
            });
        }
        menu->addSeparator();
        QObject::connect(menu->addAction(counted(u"Переместить в Корзину"_s, count)), &QAction::triggered,
                         store, [store, items] { moveToTrash(store, items); });
        break;
    }
    }
    return menu;
}

} // namespace ResourceContextMenu
