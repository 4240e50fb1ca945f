#pragma once

#include "api/records.h"
#include "store/sidebaritem.h"

#include <QList>
#include <QString>

#include <optional>

class AppStore;

// What the main window shows per section, read from the store.
namespace SectionTexts {

struct Label {
    QString text;
    QString symbol;
};

// The sidebar row of a section: "Nimbrel"/"cloud", "Доступные мне"/"person.2", ...
Label sidebarRow(SidebarItem item);

// The title of the path bar: the section's name, or in the disk (and tasks) section the folder
// names from the root: "Nimbrel" at the root, "Nimbrel › Проекты › 2024" below it.
QString breadcrumb(const AppStore *store);
// The folder names of a cloud path ("disk:/Проекты/2024", "/Проекты/2024/") under "Nimbrel".
QStringList folderNames(const QString &path);

// The resources the browser lists for the current section.
QList<DiskResource> visibleItems(const AppStore *store);

// The placeholder of an empty section: symbol and message.
Label emptyState(SidebarItem item);
// A folder with rows none of which matches the search: "Ничего не найдено по запросу «text»"
// (a long text shortened with "…").
Label noMatches(const QString &searchText);

// Used fraction of the disk: 0 when the total is absent or below 1, else used (0 when absent)
// divided by total, not clamped.
double usedFraction(const std::optional<DiskInfo> &info);

} // namespace SectionTexts
