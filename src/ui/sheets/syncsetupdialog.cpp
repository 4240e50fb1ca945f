/*
 * Builds the setup step and carries its answer to the sync engine. The constructor fills the
 * widgets from the engine's current mode and folder, then starts a coroutine that works out the
 * download figures while the dialog is already usable. Choosing a folder changes m_folderPath and
 * the labels; the engine hears of it in done(), which takes the folder first and the mode second.
 * Both coroutines can outlive the dialog, so they look at a QPointer to it after each wait before
 * they touch a member.
 */
#include "syncsetupdialog.h"

#include "elidedlabel.h"

#include "api/errors.h"
#include "app/busyindicator.h"
#include "menubar/panelstyle.h"
#include "menubar/tonelabel.h"
#include "platform/desktopservices.h"
#include "store/appstore.h"
#include "sync/syncengine.h"
#include "sync/syncfoldercheck.h"
#include "sync/syncpreview.h"
#include "util/async.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using PanelStyle::TextStyle;
using PanelStyle::Tone;

namespace {

// The dialog deletes itself on close, and the QPointer then becomes null by itself, so presented()
// never returns a dangling pointer.
QPointer<SyncSetupDialog> g_presented;

} // namespace

SyncSetupDialog::SyncSetupDialog(AppStore *store, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
{
    setObjectName(u"syncSetup"_s);
    setWindowTitle(tr("Синхронизация"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 14);
    column->setSpacing(8);

    auto *heading = new ToneLabel(tr("Что хранить на этом компьютере?"), Tone::Primary, TextStyle::Headline, this);
    heading->setObjectName(u"setupHeading"_s);
    column->addWidget(heading);
    auto *intro = new ToneLabel(tr("Nimbrel держит одну папку на компьютере в согласии с Диском. "
                                "Выберите, что в ней будет."),
                                Tone::Secondary, TextStyle::Body, this);
    intro->setWordWrap(true);
    column->addWidget(intro);

    // The mode in force is checked beforehand, so accepting without touching the buttons passes
    // the same mode back to the engine.
    const SyncMode current = store->syncEngine()->policy().wholeDiskMode();
    auto *group = new QButtonGroup(this);
    for (SyncMode mode : allSyncModes()) {
        auto *button = new QRadioButton(label(mode), this);
        button->setObjectName(u"setupMode_"_s + rawValue(mode));
        button->setChecked(mode == current);
        group->addButton(button);
        m_buttons.insert(mode, button);
        column->addSpacing(4);
        column->addWidget(button);

        auto *details = new QVBoxLayout;
        details->setContentsMargins(26, 0, 0, 0);
        details->setSpacing(2);
        auto *text = new ToneLabel(detail(mode), Tone::Secondary, TextStyle::Caption, this);
        text->setWordWrap(true);
        details->addWidget(text);
        auto *figures = new ToneLabel(QString(), Tone::Primary, TextStyle::Caption, this);
        figures->setObjectName(u"setupFigures_"_s + rawValue(mode));
        figures->setWordWrap(true);
        // Figures can carry an error description; as plain text, characters such as "<" in it are
        // shown and not read as markup.
        figures->setTextFormat(Qt::PlainText);
        details->addWidget(figures);
        column->addLayout(details);
        m_figures.insert(mode, figures);
    }

    column->addSpacing(6);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(new ToneLabel(tr("Папка синхронизации:"), Tone::Primary, TextStyle::Body, this));
    m_folder = new ElidedLabel(this);
    m_folder->setObjectName(u"setupFolder"_s);
    folderRow->addWidget(m_folder, 1);
    auto *change = new QPushButton(tr("Изменить…"), this);
    change->setObjectName(u"setupChangeFolder"_s);
    connect(change, &QPushButton::clicked, this,
            [this] { launchDetached(chooseFolder(), u"setup folder choice"_s); });
    folderRow->addWidget(change);
    column->addLayout(folderRow);
    m_folderNote = new ToneLabel(QString(), Tone::Secondary, TextStyle::Caption, this);
    m_folderNote->setObjectName(u"setupFolderNote"_s);
    m_folderNote->setWordWrap(true);
    m_folderNote->setTextFormat(Qt::PlainText);
    m_folderNote->hide();
    column->addWidget(m_folderNote);

    auto *later = new ToneLabel(tr("Изменить выбор можно позже: «Настройки» → «Основные» → «Режим по умолчанию», "
                                "а для отдельной папки — правой кнопкой мыши → «Синхронизация»."),
                                Tone::Secondary, TextStyle::Caption, this);
    later->setObjectName(u"setupLater"_s);
    later->setWordWrap(true);
    column->addSpacing(4);
    column->addWidget(later);

    auto *bottom = new QHBoxLayout;
    m_busy = new BusyIndicator(14, this);
    bottom->addWidget(m_busy);
    bottom->addStretch(1);
    auto *buttons = new QDialogButtonBox(this);
    m_skip = buttons->addButton(tr("Пропустить"), QDialogButtonBox::RejectRole);
    m_skip->setObjectName(u"setupSkip"_s);
    m_done = buttons->addButton(tr("Готово"), QDialogButtonBox::AcceptRole);
    m_done->setObjectName(u"setupDone"_s);
    m_done->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    bottom->addWidget(buttons);
    column->addLayout(bottom);

    // The path must be set before computeFigures() starts: a QCoro task runs at once up to its
    // first suspension, so it reads m_folderPath, m_figures and m_busy while still inside this
    // constructor. That is why the launch is the last step.
    m_folderPath = store->syncEngine()->syncFolderPath();
    refreshFolder();
    setMinimumWidth(500);
    launchDetached(computeFigures(), u"setup figures"_s);
}

SyncSetupDialog::~SyncSetupDialog() = default;

SyncSetupDialog *SyncSetupDialog::offer(AppStore *store, QWidget *parent)
{
    QSettings *settings = store->settings();
    // Returns null in three cases: the store has no settings to remember the answer in, the key is
    // already set, or a step is open now. The last check is needed because done() writes the key
    // only when the dialog closes, so a second call in the meantime would still find it unset.
    if (!settings || settings->value(QLatin1StringView(offeredKey), false).toBool() || g_presented)
        return nullptr;
    auto *dialog = new SyncSetupDialog(store, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality blocks the parent's window; without a parent there is none to block, so the
    // whole application is blocked instead.
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    g_presented = dialog;
    dialog->open();
    return dialog;
}

SyncSetupDialog *SyncSetupDialog::presented()
{
    return g_presented.data();
}

SyncMode SyncSetupDialog::chosenMode() const
{
    // The button group is exclusive, so at most one button is checked and the map's order does not
    // matter. If none is checked, the answer falls back to cloudOnly, the mode that downloads
    // nothing.
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        if (it.value()->isChecked())
            return it.key();
    }
    return SyncMode::cloudOnly;
}

bool SyncSetupDialog::isComputing() const
{
    // computeFigures() sets the count to 2 and takes one off as each counted mode gets its final
    // text, so the value goes 2, 1, 0 whether a count succeeds, fails or is skipped.
    return m_pending > 0;
}

// Fills the figures lines one mode after another. cloudOnly has a fixed text and needs no count;
// the other two show a waiting text until their own preview ends. A failure is caught inside the
// loop, so an error for one mode becomes that mode's text and the next mode is still counted.
QCoro::Task<void> SyncSetupDialog::computeFigures()
{
    QPointer<SyncSetupDialog> self(this);
    m_figures.value(SyncMode::cloudOnly)->setText(tr("Ничего не скачивается: файлы остаются в облаке и видны в окне Nimbrel."));
    const QList<SyncMode> counted{SyncMode::everywhere, SyncMode::computerOnly};
    m_pending = int(counted.size());
    for (SyncMode mode : counted)
        m_figures.value(mode)->setText(tr("Подсчёт файлов…"));
    for (SyncMode mode : counted) {
        // Checked again on each round, because the store can go away during the previous round's
        // wait. The line is emptied so that the waiting text does not stay, and the count still
        // goes down.
        if (!m_store || !m_store->api()) {
            m_figures.value(mode)->setText(QString());
            --m_pending;
            continue;
        }
        SyncEngine *engine = m_store->syncEngine();
        QString text;
        try {
            // The whole disk's place is the folder chosen here.
            const SyncPreview preview = co_await previewModeChange(m_store->api(), u"/"_s, m_folderPath, mode,
                                                                   engine->policy(), engine->ignoreRules());
            text = preview.summaryLines().join(u' ');
        } catch (...) {
            text = tr("Не удалось подсчитать файлы: %1").arg(describeError(std::current_exception()));
        }
        // If the dialog was closed during the wait, its labels and counters no longer exist; the
        // coroutine ends before using them.
        if (!self)
            co_return;
        m_figures.value(mode)->setText(text);
        --m_pending;
    }
    m_busy->hide();
}

QCoro::Task<void> SyncSetupDialog::chooseFolder()
{
    QPointer<SyncSetupDialog> self(this);
    DesktopServices *desktop = m_store ? m_store->desktopServices() : nullptr;
    if (!desktop)
        co_return;
    const std::optional<QString> folder = co_await desktop->chooseFolder();
    // While the folder window was open the dialog or the store may have gone. An empty result
    // means that no folder was chosen, and the current path and note stay as they were.
    if (!self || !folder || !m_store)
        co_return;
    // Checked as the preferences check it; taken with "Готово".
    if (const std::optional<QString> problem = SyncFolderCheck::problem(*folder, QDir::homePath())) {
        // A refused folder is only reported: m_folderPath keeps the last accepted place.
        showFolderNote(*problem, true);
        co_return;
    }
    m_folderPath = QDir::cleanPath(*folder);
    refreshFolder();
    // The engine's present folder gets no merging note even when it holds files, since choosing it
    // again changes nothing. The other branch passes an empty text, which also hides a problem
    // note left by an earlier choice.
    if (m_folderPath != m_store->syncEngine()->syncFolderPath() && SyncFolderCheck::holdsEntries(m_folderPath))
        showFolderNote(tr("В папке уже есть файлы: они объединятся с файлами в облаке — то, чего нет в облаке, "
                       "будет загружено туда, а если файл с тем же именем отличается, сохранятся обе версии."),
                       false);
    else
        showFolderNote(QString(), false);
    // The figures are those of the new place.
    if (m_pending == 0) {
        // computeFigures() hides the indicator at its end but does not show it, so a repeated run
        // has to show it first.
        m_busy->show();
        launchDetached(computeFigures(), u"setup figures"_s);
    }
}

void SyncSetupDialog::refreshFolder()
{
    m_folder->setFullText(QDir::toNativeSeparators(m_folderPath));
}

void SyncSetupDialog::showFolderNote(const QString &text, bool problem)
{
    m_folderNote->setText(text);
    m_folderNote->setTone(problem ? Tone::Red : Tone::Secondary);
    m_folderNote->setVisible(!text.isEmpty());
}

void SyncSetupDialog::done(int result)
{
    // The accept button, the skip button and Escape all end here; only Accepted reaches the
    // engine.
    if (m_store && result == QDialog::Accepted) {
        SyncEngine *engine = m_store->syncEngine();
        if (m_folderPath != engine->syncFolderPath()) {
            // The engine checks again: the folder may have changed since it was looked at.
            if (const std::optional<QString> problem = engine->setSyncFolder(m_folderPath)) {
                // A refusal keeps the dialog open: returning here skips the mode, the settings key
                // and QDialog::done(), so the user can pick another folder or skip the step.
                showFolderNote(*problem, true);
                return;
            }
        }
        // Set after the folder, so a refused folder never leaves the mode changed on its own.
        engine->setGlobalMode(chosenMode());
    }
    // Answered or closed, the step is not offered again; only "Готово" changes anything.
    if (m_store) {
        if (QSettings *settings = m_store->settings())
            settings->setValue(QLatin1StringView(offeredKey), true);
    }
    QDialog::done(result);
}
