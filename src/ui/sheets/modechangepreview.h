#pragma once

#include "api/records.h"
#include "sync/syncmode.h"
#include "sync/syncpreview.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class AppStore;
class BusyIndicator;
class DiskAPIClient;
class QLabel;
class QPushButton;
class QTreeWidget;

// The sheet shown before a path's sync mode changes: what the change would free on the computer
// and which files would stay there (and why), or how much would be downloaded. "Изменить режим"
// confirms, "Отмена" leaves everything as it was. The figures are worked out while the sheet is
// open (SyncPreview); confirming does not wait for them.
class ModeChangePreviewDialog : public QDialog
{
    Q_OBJECT
public:
    // name: the folder's or file's name as the user knows it ("Весь Диск" for the root).
    ModeChangePreviewDialog(const QString &name, SyncMode mode, QWidget *parent = nullptr);
    ~ModeChangePreviewDialog() override;

    // Works out the preview with api and shows it; a failure is shown in its place.
    // policy: the engine's policy before the change (see previewModeChange).
    // ignore: the engine's ignore rules (excluded entries are listed as kept).
    void start(std::shared_ptr<DiskAPIClient> api, QString cloudPath, QString localPath,
               SyncPolicyStore policy = SyncPolicyStore(), IgnoreRules ignore = IgnoreRules());
    // Shows figures already worked out (tests, screenshots).
    void showPreview(const SyncPreview &preview);
    void showFailure(const QString &message);

    bool isComputing() const;
    QLabel *summary() const { return m_summary; }
    QTreeWidget *keptList() const { return m_kept; }
    QPushButton *confirmButton() const { return m_confirm; }

private:
    QCoro::Task<void> compute(std::shared_ptr<DiskAPIClient> api, QString cloudPath, QString localPath,
                              SyncPolicyStore policy, IgnoreRules ignore);

    SyncMode m_mode;
    BusyIndicator *m_busy;
    QLabel *m_summary;
    QLabel *m_keptHeading;
    QTreeWidget *m_kept;
    QPushButton *m_confirm;
};

namespace ModeChangePreview {

// Asks with the preview sheet (over the active window) whether the mode of item may change; true
// when the user confirmed, or when signed out (the change then only records the override).
// Shown for an unchanged mode too: choosing cloudOnly again still removes local copies.
QCoro::Task<bool> confirm(QPointer<AppStore> store, QString cloudPath, QString name, SyncMode mode);

// The context menu's mode change: the preview first, then the store's applySyncMode.
QCoro::Task<void> applyToItem(QPointer<AppStore> store, DiskResource item, SyncMode mode);
// The tray panel's whole-disk picker: the preview of "/" first, then the engine's change.
// cancelled runs when the user said no (the picker shows the mode in force again).
QCoro::Task<void> applyToWholeDisk(QPointer<AppStore> store, SyncMode mode, std::function<void()> cancelled);

// The default mode (preferences, toolbar, the panel's "Режим:"): the preview of the whole disk
// under the new default first, then the engine's setGlobalMode.
QCoro::Task<void> applyGlobalMode(QPointer<AppStore> store, SyncMode mode, std::function<void()> cancelled);

} // namespace ModeChangePreview
