#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class AppStore;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;
class ToneLabel;
struct ShareAccessSettings;

// The window-modal sheet that publishes the store's share target with the store's share
// settings, shows and copies the resulting link, or withdraws publication. For a link set up on
// this computer it shows the settings applied here, marked so ("Как задано на этом компьютере
// …"), the expiry as its end ("до 10.01.2027 04:00"), and, when the link has a password, asks
// for it again or for "Убрать пароль" (the password is not kept).
//
// It keeps no state of its own: every control writes straight into the store's shareSettings
// and follows it back; nothing is sent until "Поделиться". "Отмена" (also Escape) closes it at
// once, leaving the edits in the store; "Закрыть доступ" (offered only for a target that was
// already published when the sheet opened) withdraws, then closes whatever the outcome.
// Closing sets the store's showShareSheet to false.
class ShareSheetView : public QDialog
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 460;

    // The expiry choices in seconds, in the picker's order (0: "Без ограничений").
    static QList<qint64> expiryChoices();
    static QString expiryLabel(qint64 seconds);
    // The stored value for a choice: absent for 0, the seconds otherwise.
    static std::optional<qint64> storedExpiry(qint64 seconds);

    // store is not owned and must outlive the sheet.
    explicit ShareSheetView(AppStore *store, QWidget *parent = nullptr);
    ~ShareSheetView() override;

    void done(int result) override;

private:
    void refreshTarget();
    void refreshSettings();
    void refreshLink();
    void refreshRemembered();
    void editSettings(const std::function<void(ShareAccessSettings &)> &edit);
    void publish();
    void unpublish();
    void copyLink();

    AppStore *m_store;
    ToneLabel *m_targetLabel;
    QComboBox *m_rightsPicker;
    QCheckBox *m_everyoneToggle;
    QLineEdit *m_passwordField;
    QCheckBox *m_dropPasswordToggle;
    ToneLabel *m_rememberedLabel;
    QComboBox *m_expiryPicker;
    QWidget *m_linkRow;
    QLineEdit *m_linkField;
    QPushButton *m_copyButton;
    QPushButton *m_unpublishButton;
    QPushButton *m_cancelButton;
    QPushButton *m_shareButton;
};
