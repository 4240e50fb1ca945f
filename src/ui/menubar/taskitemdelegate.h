#pragma once

#include <QStyledItemDelegate>

// Paints one transfer task: the direction symbol (accent colour, red on error), the file name
// over "Загрузка"/"Скачивание" (caption, secondary colour), and at the right the status: a
// spinning indicator while in flight, a green check mark or a red cross once finished.
class TaskItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TaskItemDelegate(QObject *parent = nullptr);

    // The spinner's phase, advanced by the view's timer while a task is in flight.
    void advanceSpinner();

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int m_phase = 0;
};
