#pragma once

#include <QTableView>

// The file table: rows of resources, several selectable, no sorting. A double click or Return
// on a row asks to open it; a right click on a row asks for its context menu (a click on empty
// space asks for nothing).
class FileTableView : public QTableView
{
    Q_OBJECT
public:
    explicit FileTableView(QWidget *parent = nullptr);
    ~FileTableView() override;

Q_SIGNALS:
    void openRequested(int row);
    void contextMenuRequested(int row, const QPoint &globalPos);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};
