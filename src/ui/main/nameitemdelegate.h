#pragma once

#include <QStyledItemDelegate>

// Paints the name cell: the icon in an 18-wide box, the name on one line, then the yellow star
// of a favourite and the link mark of a published resource.
class NameItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit NameItemDelegate(QObject *parent = nullptr);
    ~NameItemDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    mutable QIcon m_star;
    mutable QIcon m_link;
    mutable QColor m_starColor;
    mutable QColor m_linkColor;
};
