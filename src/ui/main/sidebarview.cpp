/*
 * Builds a list of sections above a disk usage block and keeps both in step with the store. A
 * click travels from the list through onRowChanged to the store's selectSidebar; a change in the
 * store comes back through showSelection, which moves the highlight. m_updating separates the two
 * directions, so the view's own highlight change is not taken for a click. Rows carry their
 * section's raw value under kItemRole, and sections are found by that value, not by row number or
 * text.
 */
#include "sidebarview.h"

#include "app/captionlabel.h"
#include "app/palettecolors.h"
#include "app/symbolicons.h"
#include "sectiontexts.h"
#include "store/appstore.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
constexpr int kItemRole = Qt::UserRole + 1;
// The bar counts in thousandths: a fraction of 0.1234 is drawn as step 123.
constexpr int kBarSteps = 1000;

// The symbols of the sections on a selected row: in the selection's text colour on a strong
// highlight (see PaletteColors::strongHighlight), in their own colour on a pale one.
class SidebarItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base call has to come first, because it fills option->icon from the index. Rows that are
    // not selected, or have no icon, keep what it set.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!(option->state & QStyle::State_Selected) || option->icon.isNull())
            return;
        // The highlight can have another colour in an inactive window, so its strength is judged
        // for the group being painted.
        const QPalette::ColorGroup group =
            option->state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        const QIcon::Mode mode =
            PaletteColors::strongHighlight(option->palette, group) ? QIcon::Selected : QIcon::Normal;
        // The pixmap is rendered at the widget's pixel ratio to stay sharp on high-density
        // screens; without a widget the ratio is 1.
        const qreal ratio = option->widget ? option->widget->devicePixelRatioF() : 1.0;
        const QPixmap pixmap = option->icon.pixmap(option->decorationSize, ratio, mode);
        QIcon shown;
        // The same pixmap is registered for both modes. A style asks for the Selected one on a
        // selected row, and with only a Normal pixmap QIcon would derive a tinted version, undoing
        // the choice made above.
        shown.addPixmap(pixmap, QIcon::Normal);
        shown.addPixmap(pixmap, QIcon::Selected);
        option->icon = shown;
    }
};
} // namespace

SidebarView::SidebarView(AppStore *store, QWidget *parent)
    : QWidget(parent), m_store(store), m_list(new QListWidget(this)), m_usage(new QWidget(this)),
      m_usageBar(new QProgressBar(m_usage)),
      m_usageText(new CaptionLabel(QString(), CaptionLabel::Tone::Secondary, 0.82, m_usage))
{
    setObjectName(u"sidebar"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_list->setObjectName(u"sidebarList"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(18, 18));
    m_list->setItemDelegate(new SidebarItemDelegate(m_list));
    m_list->setSpacing(1);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One surface with the usage block under it.
    m_list->viewport()->setBackgroundRole(QPalette::Window);
    for (SidebarItem item : displayCases()) {
        const SectionTexts::Label row = SectionTexts::sidebarRow(item);
        auto *entry = new QListWidgetItem(row.text, m_list);
        entry->setData(kItemRole, rawValue(item));
        entry->setSizeHint(QSize(0, 30));
    }
    refreshIcons();
    layout->addWidget(m_list, 1);

    auto *usageLayout = new QVBoxLayout(m_usage);
    usageLayout->setContentsMargins(10, 10, 10, 10);
    usageLayout->setSpacing(4);
    auto *caption = new CaptionLabel(tr("Место на Диске"), CaptionLabel::Tone::Secondary, 0.9, m_usage);
    m_usageBar->setRange(0, kBarSteps);
    m_usageBar->setTextVisible(false);
    m_usageBar->setMaximumHeight(6);
    usageLayout->addWidget(caption);
    usageLayout->addWidget(m_usageBar);
    usageLayout->addWidget(m_usageText);
    m_usage->setObjectName(u"usageBlock"_s);
    layout->addWidget(m_usage);

    // Connected after the rows are added, so filling the list cannot reach the store.
    connect(m_list, &QListWidget::currentRowChanged, this, &SidebarView::onRowChanged);
    connect(store, &AppStore::sidebarSelectionChanged, this, &SidebarView::showSelection);
    connect(store, &AppStore::diskInfoChanged, this, &SidebarView::refreshUsage);
    // The signals report later changes only, so the present selection and usage are fetched once
    // here.
    showSelection(store->sidebarSelection());
    refreshUsage();
    setMinimumWidth(190);
}

SidebarView::~SidebarView() = default;

void SidebarView::onRowChanged(int row)
{
    // Skips changes made by showSelection, and row -1, which the list reports when no row is
    // current and for which item(row) would be null.
    if (m_updating || row < 0)
        return;
    const std::optional<SidebarItem> item
        = sidebarItemFromRawValue(m_list->item(row)->data(kItemRole).toString());
    // Choosing the section already shown reloads nothing.
    if (!item || *item == m_store->sidebarSelection())
        return;
    m_store->selectSidebar(*item);
}

void SidebarView::showSelection(SidebarItem item)
{
    // setCurrentRow emits currentRowChanged before it returns. The flag has to stay set across
    // that call, or onRowChanged would treat the new highlight as a choice by the user.
    m_updating = true;
    int row = -1;
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->data(kItemRole).toString() == rawValue(item))
            row = i;
    }
    // A section without a row (screenshots) leaves no row highlighted.
    if (row < 0)
        m_list->clearSelection();
    // With -1 the list has no current row either, so clicking the row that was highlighted before
    // counts as a change again and reaches onRowChanged.
    m_list->setCurrentRow(row);
    m_updating = false;
}

void SidebarView::refreshUsage()
{
    const std::optional<DiskInfo> &info = m_store->diskInfo();
    // Without disk information the block is hidden and its widgets keep the previous figures; the
    // next call that has information overwrites them.
    m_usage->setVisible(info.has_value());
    if (!info)
        return;
    // 150 used of 100 gives 1.5, which is drawn as a full bar of 1000 steps.
    const double fraction = SectionTexts::usedFraction(info);
    // The bar can only draw 0 to 1; the fraction itself is not rounded.
    m_usageBar->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * kBarSteps)));
    m_usageText->setText(m_store->formattedUsed() + u" / "_s + m_store->formattedTotal());
}

// Takes the accent colour from the palette at the moment of the call, so it has to run after the
// rows exist and again whenever the palette changes.
void SidebarView::refreshIcons()
{
    const QColor tint = PaletteColors::accent(palette());
    for (int i = 0; i < m_list->count(); ++i) {
        const std::optional<SidebarItem> item
            = sidebarItemFromRawValue(m_list->item(i)->data(kItemRole).toString());
        if (item)
            m_list->item(i)->setIcon(SymbolIcons::tinted(SectionTexts::sidebarRow(*item).symbol, tint));
    }
}

void SidebarView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
    QWidget::changeEvent(event);
}
