#pragma once

#include <QStyledItemDelegate>

// Paints one transfer task: the direction symbol (accent colour, red on error), the file name
// over its detail line ("Загрузка · 45 % · 12,5 МБ из 2 ГБ · 3,2 МБ/с", caption, secondary
// colour) and, while bytes move, a progress bar; at the right the status: a spinning indicator
// while in flight with no known size, a green check mark or a red cross once finished; and
// the cancel button of a running user transfer, which asks for cancelRequested().
class TaskItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TaskItemDelegate(QObject *parent = nullptr);

    // The spinner's phase, advanced by the view's timer while a task is in flight.
    void advanceSpinner();

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where a row's cancel button is (for a row rectangle).
    static QRect cancelRect(const QRect &row);

Q_SIGNALS:
    void cancelRequested(const QUuid &id);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    int m_phase = 0;
};
