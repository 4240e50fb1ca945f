#pragma once

#include <QDialog>

class AppStore;

// The window-modal sheet that publishes the store's share target with the store's share
// settings, shows and copies the resulting link, or withdraws publication. It edits the
// store's shareSettings in place and keeps no state of its own.
class ShareSheetView : public QDialog
{
    Q_OBJECT
public:
    // store is not owned and must outlive the sheet.
    explicit ShareSheetView(AppStore *store, QWidget *parent = nullptr);
    ~ShareSheetView() override;

private:
    AppStore *m_store;
};
