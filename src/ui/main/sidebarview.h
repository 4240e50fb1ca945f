#pragma once

#include "store/sidebaritem.h"

#include <QWidget>

class AppStore;
class QLabel;
class QListWidget;
class QProgressBar;

// The sidebar: the six sections (two-way bound to the store's sidebarSelection) and, pinned to
// the bottom, the disk usage block while the store has disk information.
class SidebarView : public QWidget
{
    Q_OBJECT
public:
    // store is not owned and must outlive the view.
    explicit SidebarView(AppStore *store, QWidget *parent = nullptr);
    ~SidebarView() override;

    QListWidget *list() const { return m_list; }
    QWidget *usageBlock() const { return m_usage; }
    QProgressBar *usageBar() const { return m_usageBar; }
    QLabel *usageText() const { return m_usageText; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void onRowChanged(int row);
    void showSelection(SidebarItem item);
    void refreshUsage();
    void refreshIcons();

    AppStore *m_store;
    QListWidget *m_list;
    QWidget *m_usage;
    QProgressBar *m_usageBar;
    QLabel *m_usageText;
    bool m_updating = false;
};
