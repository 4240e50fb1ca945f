/*
 * Paints the rows of the transfer list and turns clicks on a row's button into signals. Painting,
 * tool tips and mouse handling take the button's place from the same function, so what is drawn,
 * explained and clickable stays one area. Everything about a task is read through the index's
 * roles; the only state kept is the spinner phase, which all rows share. Advancing the phase
 * repaints nothing, so the caller has to update the view after it.
 */
#include "taskitemdelegate.h"

#include "panelstyle.h"
#include "tasklistmodel.h"

#include "app/symbolicons.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::StringLiterals;
using PanelStyle::TextStyle;
using PanelStyle::Tone;

namespace {

constexpr int kMarginX = 10;
constexpr int kMarginY = 2;
constexpr int kSymbol = 22;
constexpr int kStatus = 16;
constexpr int kSpacing = 8;
// Both the number of spokes and the period of m_phase, so one full turn takes 12 advances.
constexpr int kSpinnerSteps = 12;
constexpr int kCancel = 18;
constexpr int kBar = 4;

} // namespace

TaskItemDelegate::TaskItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void TaskItemDelegate::advanceSpinner()
{
    // The phase stays within 0..11, which keeps the spoke formula in paint() from taking the
    // remainder of a negative number.
    m_phase = (m_phase + 1) % kSpinnerSteps;
}

QSize TaskItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The height leaves room for the bar in every row, shown or not, so a row keeps its size when
    // its bar comes or goes. With a name height of 16 and a caption height of 13 the text takes 16
    // + 2 * 15 = 46, with the bar and its gap 54, and with the margins 64. The last 10 pixels are
    // the 5 that paint() takes off at the top and at the bottom.
    const QFontMetrics name(option.font);
    const QFontMetrics caption(PanelStyle::font(TextStyle::Caption, option.font));
    const int text = name.height() + 2 * (2 + caption.height());
    return {200, qMax(kSymbol, text + 4 + kBar) + 2 * kMarginY + 6};
}

QRect TaskItemDelegate::cancelRect(const QRect &row)
{
    // The inset must stay equal to the one in paint(), or the button leaves the line of the other
    // parts. QRect::right() is the last pixel inside, hence the + 1: a row of 300 by 64 at the
    // origin gives an inner right edge of 289 and a button over x 272 to 289, y 22 to 39.
    const QRect r = row.adjusted(kMarginX, kMarginY + 3, -kMarginX, -kMarginY - 3);
    return {r.right() - kCancel + 1, r.center().y() - kCancel / 2, kCancel, kCancel};
}

QString TaskItemDelegate::buttonTip(const QModelIndex &index)
{
    // Cancel is tested before retry here, in paint() and in editorEvent(); keep the order the same
    // in all three so that picture, tip and action agree. An empty result means the row has no
    // button.
    if (index.data(TaskListModel::CancellableRole).toBool())
        return tr("Отменить");
    if (index.data(TaskListModel::RetryableRole).toBool())
        return tr("Повторить");
    return {};
}

bool TaskItemDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    // Both the position and option.rect are in viewport coordinates. Without a button the tip is
    // empty, and the base class shows the row's own tip even over the button's place.
    if (event && event->type() == QEvent::ToolTip && cancelRect(option.rect).contains(event->pos())) {
        if (const QString tip = buttonTip(index); !tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), tip, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool TaskItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    // The view offers mouse events here before it thinks of opening an editor, so the buttons work
    // although editing is turned off.
    const bool cancellable = index.data(TaskListModel::CancellableRole).toBool();
    const bool retryable = index.data(TaskListModel::RetryableRole).toBool();
    if (event->type() == QEvent::MouseButtonRelease && (cancellable || retryable)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && cancelRect(option.rect).contains(mouse->position().toPoint())) {
            // The id is copied out before the signal: a slot may change the model, and index could
            // then stand for another row.
            const QUuid id = index.data(TaskListModel::IdRole).toUuid();
            if (cancellable)
                Q_EMIT cancelRequested(id);
            else
                Q_EMIT retryRequested(id);
            // True marks the event as handled, so the base class does not see it.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void TaskItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The style draws only the row's background and state. The text and icon must be cleared after
    // initStyleOption(), which fills them from the index; otherwise they would show beneath the
    // content drawn below.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    opt.icon = QIcon();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // The view uses one painter for many rows, so pen, brush, font and render hint are put back by
    // the restore() at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = option.palette;
    const QRect r = option.rect.adjusted(kMarginX, kMarginY + 3, -kMarginX, -kMarginY - 3);
    const bool isError = index.data(TaskListModel::IsErrorRole).toBool();
    const auto status = index.data(TaskListModel::StatusRole).value<TaskListModel::Status>();

    // Direction.
    const QRect symbolRect(r.left(), r.center().y() - kSymbol / 2, kSymbol, kSymbol);
    SymbolIcons::tinted(index.data(TaskListModel::DirectionSymbolRole).toString(),
                        PanelStyle::color(isError ? Tone::Red : Tone::Accent, pal))
        .paint(painter, symbolRect);

    // Cancel, then the status left of it.
    const bool cancellable = index.data(TaskListModel::CancellableRole).toBool();
    const double progress = index.data(TaskListModel::ProgressRole).toDouble();
    // The right edge still free: the whole inner row at first, then the space left of a button if
    // there is one.
    int right = r.right();
    if (cancellable) {
        const QRect cancel = cancelRect(option.rect);
        SymbolIcons::tinted(u"xmark.circle.fill"_s, PanelStyle::color(Tone::Secondary, pal)).paint(painter, cancel);
        right = cancel.left() - kSpacing;
    } else if (index.data(TaskListModel::RetryableRole).toBool()) {
        const QRect retry = retryRect(option.rect);
        SymbolIcons::tinted(u"arrow.clockwise"_s, PanelStyle::color(Tone::Accent, pal)).paint(painter, retry);
        right = retry.left() - kSpacing;
    }
    const QRect statusRect(right - kStatus + 1, r.center().y() - kStatus / 2, kStatus, kStatus);
    // A negative progress means the size is unknown, which leads to the spinner instead. A
    // finished task can report 1.0, so the status is tested too.
    const bool showsBar = status == TaskListModel::Status::running && progress >= 0.0;
    if (showsBar) {
        // The bar below the text shows how far it is.
    } else if (status == TaskListModel::Status::running) {
        // A small indeterminate indicator: twelve spokes, the brightest one turning.
        const QPointF c = QRectF(statusRect).center();
        const QColor base = PanelStyle::color(Tone::Secondary, pal);
        for (int i = 0; i < kSpinnerSteps; ++i) {
            QColor spoke = base;
            // The remainder is 0 for the spoke at m_phase and 11 for the one just before it. With
            // phase 3, spoke 3 has opacity 0.2, spoke 4 about 0.27 and spoke 2 the full 1.0, so
            // the bright spoke moves clockwise as the phase grows.
            spoke.setAlphaF(float(0.2 + 0.8 * ((i - m_phase + kSpinnerSteps) % kSpinnerSteps) / double(kSpinnerSteps - 1)));
            painter->setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter->save();
            painter->translate(c);
            painter->rotate(i * 360.0 / kSpinnerSteps);
            // Each spoke is drawn upwards from the centre and placed by the rotation; it runs from
            // about 3.5 to 7.2 pixels out, inside the 16 pixel square.
            painter->drawLine(QPointF(0, -kStatus * 0.22), QPointF(0, -kStatus * 0.45));
            painter->restore();
        }
    } else {
        const bool failed = status == TaskListModel::Status::failed;
        SymbolIcons::tinted(failed ? u"xmark.circle.fill"_s : u"checkmark.circle.fill"_s,
                            PanelStyle::color(failed ? Tone::Red : Tone::Green, pal))
            .paint(painter, statusRect);
    }

    // Name over kind.
    QRect textRect = r;
    textRect.setLeft(symbolRect.right() + 1 + kSpacing);
    // With a bar no status icon is drawn, so the text and the bar also take over its place.
    textRect.setRight((showsBar ? right : statusRect.left() - kSpacing));
    const QFont nameFont = option.font;
    const QFont captionFont = PanelStyle::font(TextStyle::Caption, option.font);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics captionMetrics(captionFont);
    const int captionLine = 2 + captionMetrics.height();
    // Only a visible bar counts here, so the lines are centred in the row without it and stand 4
    // pixels higher with it.
    const int block = nameMetrics.height() + 2 * captionLine + (showsBar ? 4 + kBar : 0);
    const int top = textRect.center().y() - block / 2;
    const bool selected = option.state & QStyle::State_Selected;
    // The time at the right of the name line.
    const QString time = index.data(TaskListModel::TimeTextRole).toString();
    const int timeWidth = time.isEmpty() ? 0 : captionMetrics.horizontalAdvance(time);
    painter->setFont(captionFont);
    painter->setPen(selected ? pal.color(QPalette::HighlightedText) : PanelStyle::color(Tone::Secondary, pal));
    // One column for every row, whatever buttons a row has.
    const int timeRight = std::min(textRect.right(), r.right() - kCancel - kSpacing - kStatus - kSpacing);
    painter->drawText(QRect(timeRight - timeWidth + 1, top, timeWidth, nameMetrics.height()),
                      Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, time);
    // Both edges are inclusive, hence the + 1. In a row 300 wide the column runs from 40 to 239,
    // which is 200 pixels; a time 30 wide leaves 162 for the name after the gap.
    const int nameWidth = timeRight - textRect.left() + 1 - (timeWidth > 0 ? timeWidth + kSpacing : 0);
    painter->setFont(nameFont);
    painter->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(QRect(textRect.left(), top, nameWidth, nameMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, nameWidth));
    painter->setFont(captionFont);
    painter->setPen(selected ? pal.color(QPalette::HighlightedText) : PanelStyle::color(Tone::Secondary, pal));
    painter->drawText(QRect(textRect.left(), top + nameMetrics.height() + 2, textRect.width(), captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      captionMetrics.elidedText(index.data(TaskListModel::DetailTextRole).toString(),
                                                Qt::ElideRight, textRect.width()));
    painter->setPen(selected ? pal.color(QPalette::HighlightedText) : PanelStyle::color(Tone::Tertiary, pal));
    painter->drawText(QRect(textRect.left(), top + nameMetrics.height() + captionLine + 2, textRect.width(),
                            captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      captionMetrics.elidedText(index.data(TaskListModel::OriginTextRole).toString(),
                                                Qt::ElideMiddle, textRect.width()));
    if (showsBar) {
        const QRectF track(textRect.left(), top + nameMetrics.height() + 2 * captionLine + 4,
                           textRect.width(), kBar);
        painter->setPen(Qt::NoPen);
        QColor trackColor = PanelStyle::color(Tone::Tertiary, pal);
        trackColor.setAlphaF(0.45f);
        painter->setBrush(trackColor);
        painter->drawRoundedRect(track, kBar / 2.0, kBar / 2.0);
        QRectF done = track;
        // The bound keeps a progress above 1 from painting past the track.
        done.setWidth(track.width() * qBound(0.0, progress, 1.0));
        painter->setBrush(PanelStyle::color(Tone::Accent, pal));
        if (done.width() > 0)
            painter->drawRoundedRect(done, kBar / 2.0, kBar / 2.0);
    }
    painter->restore();
}
