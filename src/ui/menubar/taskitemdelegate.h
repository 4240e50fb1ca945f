#pragma once

#include <QStyledItemDelegate>

// Paints one transfer task: the direction symbol (accent colour, red on error), the file name
// with the row's time at the right, over its detail line ("Загрузка · 45 % · 12,5 МБ из 2 ГБ ·
// 3,2 МБ/с", caption, secondary colour) and who moved it where ("Синхронизация · Диск/Фото",
// caption, tertiary colour), and, while bytes move, a progress bar; at the right the status: a
// spinning indicator while in flight with no known size, a green check mark or a red cross once
// finished; the cancel button of a running user transfer, which asks for cancelRequested(), and
// the retry button of a failed one that can be tried again, which asks for retryRequested().
class TaskItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TaskItemDelegate(QObject *parent = nullptr);

    // The spinner's phase, advanced by the view's timer while a task is in flight.
    void advanceSpinner();

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where a row's cancel button is (for a row rectangle); a retry button takes the same place.
    static QRect cancelRect(const QRect &row);
    static QRect retryRect(const QRect &row) { return cancelRect(row); }

    // The tip over a row's button ("Отменить", "Повторить"); nothing elsewhere.
    static QString buttonTip(const QModelIndex &index);

    // Shows buttonTip() over the button, the row's own tip elsewhere.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

Q_SIGNALS:
    void cancelRequested(const QUuid &id);
    void retryRequested(const QUuid &id);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    int m_phase = 0;
};
