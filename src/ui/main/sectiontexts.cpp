/*
 * Turns the store's current section, path, search text and disk figures into the strings, symbol
 * names and lists that the window shows. The functions keep no state: each call reads the store or
 * its arguments afresh, so a caller has to ask again after a change. The section names of
 * sidebarRow also serve as path bar titles in breadcrumb, and folderNames supplies the title where
 * folders are browsed.
 */
#include "sectiontexts.h"

#include "store/appstore.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace SectionTexts {

Label sidebarRow(SidebarItem item)
{
    switch (item) {
    case SidebarItem::disk:
        return {u"Nimbrel"_s, u"cloud"_s};
    case SidebarItem::files:
        return {QCoreApplication::translate("SectionTexts", "Доступные мне"), u"person.2"_s};
    case SidebarItem::recents:
        return {QCoreApplication::translate("SectionTexts", "Недавние"), u"clock"_s};
    case SidebarItem::favorites:
        return {QCoreApplication::translate("SectionTexts", "Избранное"), u"star"_s};
    case SidebarItem::screenshots:
        return {QCoreApplication::translate("SectionTexts", "Скриншоты"), u"camera.viewfinder"_s};
    case SidebarItem::trash:
        return {QCoreApplication::translate("SectionTexts", "Корзина"), u"trash"_s};
    case SidebarItem::tasks:
        return {QCoreApplication::translate("SectionTexts", "Задачи"), u"arrow.triangle.2.circlepath"_s};
    }
    // Reached only when item holds none of the enumerators above; the row then has neither text
    // nor symbol.
    return {};
}

QString breadcrumb(const AppStore *store)
{
    switch (store->sidebarSelection()) {
    case SidebarItem::files:
    case SidebarItem::recents:
    case SidebarItem::favorites:
    case SidebarItem::screenshots:
    case SidebarItem::trash:
        return sidebarRow(store->sidebarSelection()).text;
    case SidebarItem::disk:
    case SidebarItem::tasks:
        break;
    }
    return folderNames(store->currentPath()).join(u" › "_s);
}

QStringList folderNames(const QString &path)
{
    QString rest = path;
    // "disk:/Проекты/2024" loses its five-character prefix and splits into "Проекты" and "2024".
    // SkipEmptyParts drops the empty pieces around leading, trailing and doubled slashes, so
    // "disk:/" leaves just the root name.
    if (rest.startsWith(u"disk:"_s))
        rest = rest.mid(5);
    QStringList names{u"Nimbrel"_s};
    names.append(rest.split(u'/', Qt::SkipEmptyParts));
    return names;
}

QList<DiskResource> visibleItems(const AppStore *store)
{
    switch (store->sidebarSelection()) {
    case SidebarItem::files:
        return store->publicItems();
    case SidebarItem::recents:
        return store->recentItems();
    case SidebarItem::favorites:
        return store->favoriteItems();
    case SidebarItem::trash:
        return store->trashItems();
    case SidebarItem::disk:
    case SidebarItem::screenshots:
    case SidebarItem::tasks:
        break;
    }
    return store->filteredItems();
}

Label emptyState(SidebarItem item)
{
    switch (item) {
    case SidebarItem::files:
        return {QCoreApplication::translate("SectionTexts", "Нет общих ссылок — нажмите «+», чтобы добавить публичную ссылку"), u"person.2"_s};
    case SidebarItem::favorites:
        return {QCoreApplication::translate("SectionTexts", "Нет избранного — правый клик по файлу → «В избранное»"), u"star"_s};
    case SidebarItem::trash:
        return {QCoreApplication::translate("SectionTexts", "Корзина пуста"), u"trash"_s};
    default:
        return {QCoreApplication::translate("SectionTexts", "Папка пуста"), u"folder"_s};
    }
}

Label noMatches(const QString &searchText)
{
    constexpr qsizetype longest = 60;
    // simplified() turns line breaks and runs of spaces into single spaces, so pasted text stays
    // on one line. A result of 75 characters is cut to 59 plus the ellipsis, 60 in all; one of
    // exactly 60 stays whole.
    QString shown = searchText.simplified();
    if (shown.size() > longest)
        shown = shown.left(longest - 1) + QChar(0x2026);
    return {QCoreApplication::translate("SectionTexts", "Ничего не найдено по запросу «%1»").arg(shown), u"doc"_s};
}

double usedFraction(const std::optional<DiskInfo> &info)
{
    if (!info || !info->totalSpace || *info->totalSpace < 1)
        return 0.0;
    // Dividing as doubles keeps the fraction: 3 of 4 gives 0.75, where integer division would give
    // 0.
    return double(info->usedSpace.value_or(0)) / double(*info->totalSpace);
}

} // namespace SectionTexts
