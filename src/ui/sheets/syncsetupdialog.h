#pragma once

#include "sync/syncmode.h"

#include <QCoroTask>
#include <QDialog>
#include <QMap>
#include <QPointer>

class AppStore;
class BusyIndicator;
class ElidedLabel;
class QLabel;
class ToneLabel;
class QPushButton;
class QRadioButton;

// The short step after the first sign-in on this computer: what to keep here. The three modes
// with their descriptions and, for each, what the next run would download for the whole disk
// (the mode-change preview of "/"), the sync folder's place with "Изменить…" (checked as the
// preferences check it), and where the choice is changed later. "Готово" takes the folder and
// makes the chosen mode the whole disk's (setGlobalMode); "Пропустить" (or Escape) leaves both
// as they are. Either way the step is not offered again.
class SyncSetupDialog : public QDialog
{
    Q_OBJECT
public:
    // The settings key that records that the step was offered on this computer.
    static constexpr const char *offeredKey = "SyncSetupOffered";

    explicit SyncSetupDialog(AppStore *store, QWidget *parent = nullptr);
    ~SyncSetupDialog() override;

    // Opens the step over parent unless it was offered before; returns the open dialog or null.
    static SyncSetupDialog *offer(AppStore *store, QWidget *parent);
    // The open step, if any (tests, screenshots).
    static SyncSetupDialog *presented();

    SyncMode chosenMode() const;
    QRadioButton *modeButton(SyncMode mode) const { return m_buttons.value(mode); }
    // The figures line under a mode ("Будет скачано: …").
    QLabel *figures(SyncMode mode) const { return m_figures.value(mode); }
    QPushButton *doneButton() const { return m_done; }
    QPushButton *skipButton() const { return m_skip; }
    // True while a mode's figures are still being worked out.
    bool isComputing() const;

    void done(int result) override;

private:
    QCoro::Task<void> computeFigures();
    QCoro::Task<void> chooseFolder();
    void refreshFolder();
    void showFolderNote(const QString &text, bool problem);

    QPointer<AppStore> m_store;
    QMap<SyncMode, QRadioButton *> m_buttons;
    QMap<SyncMode, QLabel *> m_figures;
    BusyIndicator *m_busy = nullptr;
    ElidedLabel *m_folder = nullptr;
    ToneLabel *m_folderNote = nullptr;
    QString m_folderPath; // the place chosen here, taken with "Готово"
    QPushButton *m_done = nullptr;
    QPushButton *m_skip = nullptr;
    int m_pending = 0;
};
