/*
 * Draws the name cell in two passes: the style paints the background and selection with text and
 * icon removed, then this code places icon, elided name and marks from left to right. The width of
 * the marks is set aside before the name is elided, so a long name shortens instead of pushing
 * them out. The two mark icons are cached between paints and rebuilt when their palette colour
 * changes.
 */
#include "nameitemdelegate.h"

#include "app/palettecolors.h"
#include "app/symbolicons.h"
#include "filetablemodel.h"

#include <QApplication>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {
// Pixels throughout: the icon's side, the gap between neighbours, the inset at both ends of the
// cell and the side of a mark.
constexpr int kIconBox = 18;
constexpr int kSpacing = 8;
constexpr int kPadding = 6;
constexpr int kMarkSize = 11;
} // namespace

NameItemDelegate::NameItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

NameItemDelegate::~NameItemDelegate() = default;

void NameItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString name = opt.text;
    const QIcon icon = opt.icon;
    // The name and icon were copied out above; clearing them and the decoration flag leaves the
    // style just the cell's background and state to draw, otherwise both would appear twice.
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    const QPalette &palette = opt.palette;
    const QColor yellow = PaletteColors::yellow(palette);
    const QColor secondary = PaletteColors::secondary(palette);
    // paint() is const and runs for each visible cell, so the tinted icons live in mutable
    // members. The stored colour starts out invalid, which makes the first valid colour build the
    // icon.
    if (yellow != m_starColor) {
        m_starColor = yellow;
        m_star = SymbolIcons::tinted(u"star.fill"_s, yellow);
    }
    if (secondary != m_linkColor) {
        m_linkColor = secondary;
        m_link = SymbolIcons::tinted(u"link"_s, secondary);
    }

    painter->save();
    QRect area = opt.rect.adjusted(kPadding, 0, -kPadding, 0);
    // QRect::center() rounds down for even heights, hence the + 1. In a row 24 high starting at 0
    // the centre is 11, so the box starts at 3 and ends at 20, with 3 pixels free on both sides.
    const QRect iconRect(area.left(), area.center().y() - kIconBox / 2 + 1, kIconBox, kIconBox);
    const bool selectedRow = opt.state & QStyle::State_Selected;
    // The selection's text colour on a strong highlight (an active list's, and an inactive one's
    // where the palette keeps it strong); a pale highlight keeps the symbol's own colour.
    const QPalette::ColorGroup group = opt.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    const bool onStrongHighlight = selectedRow && PaletteColors::strongHighlight(palette, group);
    icon.paint(painter, iconRect, Qt::AlignCenter,
               !(opt.state & QStyle::State_Enabled) ? QIcon::Disabled
               : onStrongHighlight                  ? QIcon::Selected
                                                    : QIcon::Normal);
    area.setLeft(iconRect.right() + 1 + kSpacing);

    const bool favourite = index.data(FileTableModel::FavoriteMarkRole).toBool();
    const bool linked = index.data(FileTableModel::LinkMarkRole).toBool();
    // Each mark reserves its own width plus the gap before it: 19 for one, 38 for both.
    const int marksWidth = (favourite ? kMarkSize + kSpacing : 0) + (linked ? kMarkSize + kSpacing : 0);

    const bool selected = opt.state & QStyle::State_Selected;
    const QColor textColor = palette.color(opt.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive,
                                           selected ? QPalette::HighlightedText : QPalette::Text);
    painter->setPen(textColor);
    painter->setFont(opt.font);
    const QString elided = opt.fontMetrics.elidedText(name, Qt::ElideRight, qMax(0, area.width() - marksWidth));
    const QRect textRect = painter->boundingRect(area, int(Qt::AlignLeft | Qt::AlignVCenter), elided);
    painter->drawText(area, int(Qt::AlignLeft | Qt::AlignVCenter), elided);

    // Marks follow the drawn text, not the cell's edge. In a cell 200 wide starting at 0, the text
    // area runs from 32 to 193; with both marks the name gets at most 124, the star then starts at
    // 164 and the link at 183, ending exactly at 193.
    int x = textRect.right() + 1 + kSpacing;
    const int markTop = area.center().y() - kMarkSize / 2 + 1;
    if (favourite) {
        m_star.paint(painter, QRect(x, markTop, kMarkSize, kMarkSize));
        x += kMarkSize + kSpacing;
    }
    if (linked)
        m_link.paint(painter, QRect(x, markTop, kMarkSize, kMarkSize), Qt::AlignCenter,
                     onStrongHighlight ? QIcon::Selected : QIcon::Normal);
    painter->restore();
}

QSize NameItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Rows are at least 26 high, which leaves 4 pixels above and below the icon; a taller hint
    // from the base class is kept.
    size.setHeight(qMax(size.height(), kIconBox + 8));
    return size;
}
