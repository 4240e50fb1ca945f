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

    // The rows' selection model; the column header keeps one of its own that stays empty, as it
    // shows no selection: asking whether a column of a big table is wholly selected costs a
    // walk over its rows on every paint of the header.
    void setSelectionModel(QItemSelectionModel *selectionModel) override;

Q_SIGNALS:
    void openRequested(int row);
    void contextMenuRequested(int row, const QPoint &globalPos);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QItemSelectionModel *m_headerSelection = nullptr;
};
