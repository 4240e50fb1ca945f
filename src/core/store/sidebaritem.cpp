/*
 * Turns sidebar sections into their texts and back. The list in allSidebarItems drives both the
 * reverse lookup and the displayed list, so a new case must be added there as well as to the
 * switch.
 */
#include "sidebaritem.h"

#include "util/enumtext.h"

using namespace Qt::StringLiterals;

QString rawValue(SidebarItem item)
{
    switch (item) {
    case SidebarItem::disk:
        return u"disk"_s;
    case SidebarItem::files:
        return u"files"_s;
    case SidebarItem::recents:
        return u"recents"_s;
    case SidebarItem::favorites:
        return u"favorites"_s;
    case SidebarItem::screenshots:
        return u"screenshots"_s;
    case SidebarItem::trash:
        return u"trash"_s;
    case SidebarItem::tasks:
        return u"tasks"_s;
    }
    // Reached only by a value outside the enum.
    return {};
}

std::optional<SidebarItem> sidebarItemFromRawValue(const QString &raw)
{
    // Screenshots is still recognised here, although displayCases leaves it out.
    return enumFromText(allSidebarItems(), [](SidebarItem item) { return rawValue(item); }, raw);
}

QList<SidebarItem> allSidebarItems()
{
    return {SidebarItem::disk,        SidebarItem::files, SidebarItem::recents, SidebarItem::favorites,
            SidebarItem::screenshots, SidebarItem::trash, SidebarItem::tasks};
}

QList<SidebarItem> displayCases()
{
    QList<SidebarItem> cases = allSidebarItems();
    cases.removeAll(SidebarItem::screenshots);
    return cases;
}
