#pragma once

#include <QList>
#include <QString>

#include <optional>

// The sections of the main window, in declaration order. The raw value equals the case name and
// is the section's identity in lists.
enum class SidebarItem {
    disk,        // the disk, folder by folder (filteredItems)
    files,       // resources others shared by public link (publicItems)
    recents,     // recently uploaded or modified files (recentItems)
    favorites,   // the favourites (favoriteItems)
    screenshots, // not offered in the sidebar (filteredItems)
    trash,       // the trash (trashItems)
    tasks,       // the transfer task list of the sync engine
};

// "disk", "files", ...
QString rawValue(SidebarItem item);
// The case whose raw value is raw; nullopt for any other text.
std::optional<SidebarItem> sidebarItemFromRawValue(const QString &raw);
// Every case in declaration order.
QList<SidebarItem> allSidebarItems();
// The cases the sidebar shows: every case but screenshots, in declaration order (six).
QList<SidebarItem> displayCases();
