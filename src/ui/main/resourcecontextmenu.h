#pragma once

#include "api/records.h"

#include <QList>

#include <functional>

class AppStore;
class QMenu;
class QWidget;

// The context menu of one resource, by the section shown when it opens:
// - trash: "Восстановить";
// - files (links shared by others): open in the browser, copy the stored link, a divider and
//   "Убрать из «Доступные мне»";
// - elsewhere: ten entries in five groups, with the "Синхронизация" submenu of the three modes.
// Every entry calls the store (asynchronous operations are started, never awaited), except
// copying a stored link, which goes straight to the clipboard, and "Переименовать", which hands
// the resource to onRename.
namespace ResourceContextMenu {

// "Показать в Finder" on macOS, "Показать в файловом менеджере" elsewhere.
QString revealTitle();

// The menu, owned by parent; the caller shows it (popup/exec) and deletes it.
QMenu *build(AppStore *store, const DiskResource &item,
             std::function<void(const DiskResource &)> onRename, QWidget *parent);

// The menu for several selected resources: only what applies to each of them alike, each
// entry naming the count, every one acting on all of them in turn:
// - trash: "Восстановить";
// - files: "Убрать из «Доступные мне»";
// - elsewhere: "В избранное" (or "Убрать из избранного" when all are favourites), the
//   "Синхронизация" submenu, "Переместить в Корзину".
QMenu *buildForMany(AppStore *store, const QList<DiskResource> &items, QWidget *parent);

// Moves each of items to the trash, one after the other.
void moveToTrash(AppStore *store, const QList<DiskResource> &items);

} // namespace ResourceContextMenu
