/*
 * Asks the user to confirm a sync mode change on a sheet with its expected effects, then hands the
 * mode to the store or the engine. The apply functions await confirm, which awaits ask; ask opens
 * the dialog and waits for its finished signal. Meanwhile compute works out the figures in a
 * coroutine of its own and fills the sheet when they arrive, so the answer may come first. The
 * dialog or the store can disappear during a wait, so both are held by QPointer and checked again
 * afterwards.
 */
#include "modechangepreview.h"

#include "api/errors.h"
#include "app/busyindicator.h"
#include "menubar/panelstyle.h"
#include "menubar/tonelabel.h"
#include "store/appstore.h"
#include "sync/syncengine.h"
#include "util/bytecountformatter.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <QCoroSignal>

using namespace Qt::StringLiterals;
using PanelStyle::TextStyle;
using PanelStyle::Tone;

Q_LOGGING_CATEGORY(lcModePreview, "nimbrel.ui.modepreview")

ModeChangePreviewDialog::ModeChangePreviewDialog(const QString &name, SyncMode mode, QWidget *parent)
    : QDialog(parent)
    , m_mode(mode)
{
    setObjectName(u"modeChangePreview"_s);
    setWindowTitle(tr("Режим синхронизации"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(10);

    auto *heading = new ToneLabel(u"«"_s + name + u"»: "_s + label(mode), Tone::Primary, TextStyle::Headline, this);
    heading->setObjectName(u"previewHeading"_s);
    heading->setWordWrap(true);
    // The name comes from the user's files; with automatic format detection, one that looks like
    // HTML would be drawn as markup.
    heading->setTextFormat(Qt::PlainText);
    column->addWidget(heading);
    auto *detailText = new ToneLabel(detail(mode), Tone::Secondary, TextStyle::Caption, this);
    detailText->setWordWrap(true);
    column->addWidget(detailText);

    auto *status = new QHBoxLayout;
    m_busy = new BusyIndicator(16, this);
    status->addWidget(m_busy, 0, Qt::AlignTop);
    m_summary = new QLabel(this);
    m_summary->setObjectName(u"previewSummary"_s);
    m_summary->setWordWrap(true);
    m_summary->setTextFormat(Qt::PlainText);
    status->addWidget(m_summary, 1);
    column->addLayout(status);

    m_keptHeading = new ToneLabel(tr("Останутся на компьютере:"), Tone::Secondary, TextStyle::Caption, this);
    column->addWidget(m_keptHeading);
    m_kept = new QTreeWidget(this);
    m_kept->setObjectName(u"keptFiles"_s);
    m_kept->setRootIsDecorated(false);
    m_kept->setHeaderLabels({tr("Файл"), tr("Размер"), tr("Почему остаётся")});
    // The spare width belongs to the file column; a stretched last section would take part of it
    // for the reason.
    m_kept->header()->setStretchLastSection(false);
    m_kept->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_kept->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_kept->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_kept->setMinimumHeight(140);
    column->addWidget(m_kept, 1);
    m_keptHeading->hide();
    m_kept->hide();

    auto *buttons = new QDialogButtonBox(this);
    m_confirm = buttons->addButton(tr("Изменить режим"), QDialogButtonBox::AcceptRole);
    m_confirm->setObjectName(u"confirmModeButton"_s);
    m_confirm->setDefault(true);
    QPushButton *cancel = buttons->addButton(tr("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"cancelModeButton"_s);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    m_summary->setText(tr("Подсчёт файлов…"));
    resize(520, 200);
}

ModeChangePreviewDialog::~ModeChangePreviewDialog() = default;

// Read from the busy indicator, which showPreview and showFailure hide. isHidden looks at the
// indicator's own state, whereas isVisible would also depend on the sheet being on screen.
bool ModeChangePreviewDialog::isComputing() const
{
    return !m_busy->isHidden();
}

void ModeChangePreviewDialog::start(std::shared_ptr<DiskAPIClient> api, QString cloudPath, QString localPath,
                                    SyncPolicyStore policy, IgnoreRules ignore)
{
    // The returned task is not kept: a QCoro task starts at once and runs on without its Task
    // object, so this returns at the first suspension. The arguments are passed by value because
    // they have to live in the coroutine's frame after that.
    compute(std::move(api), std::move(cloudPath), std::move(localPath), std::move(policy), std::move(ignore));
}

QCoro::Task<void> ModeChangePreviewDialog::compute(std::shared_ptr<DiskAPIClient> api, QString cloudPath,
                                                   QString localPath, SyncPolicyStore policy, IgnoreRules ignore)
{
    // Closing the sheet can delete the dialog while the preview is being computed. After the await
    // no member may be touched until this pointer has been checked.
    QPointer<ModeChangePreviewDialog> self(this);
    std::optional<SyncPreview> preview;
    QString failure;
    try {
        preview = co_await previewModeChange(api, cloudPath, localPath, m_mode, policy, ignore);
    } catch (...) {
        // Nobody awaits this task, so an exception has to end here as text for the sheet.
        failure = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    if (preview)
        showPreview(*preview);
    else
        showFailure(failure);
}

void ModeChangePreviewDialog::showPreview(const SyncPreview &preview)
{
    m_busy->hide();
    m_summary->setText(preview.summaryLines().join(u'\n'));
    m_kept->clear();
    const bool anyKept = !preview.kept.isEmpty();
    m_keptHeading->setVisible(anyKept);
    m_kept->setVisible(anyKept);
    for (const SyncPreview::KeptFile &file : preview.kept) {
        auto *row = new QTreeWidgetItem(m_kept, {file.path, ByteCountFormatter::format(file.size),
                                                 keepReasonText(file.reason)});
        row->setToolTip(0, file.path);
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    // keptFiles is the total, while kept may list fewer: with 250 files and 200 rows the last row
    // speaks of 50 more.
    if (preview.keptFiles > preview.kept.size()) {
        new QTreeWidgetItem(m_kept, {tr("… и ещё %1").arg(fileCountText(preview.keptFiles - int(preview.kept.size())))});
    }
    // Makes room for the list but never shrinks the sheet: a height of 200 becomes 380, while 500
    // stays.
    if (anyKept)
        resize(width(), qMax(height(), 380));
}

void ModeChangePreviewDialog::showFailure(const QString &message)
{
    m_busy->hide();
    // The confirm button stays enabled, so the mode can still be changed without the figures.
    m_summary->setText(tr("Не удалось подсчитать файлы: %1").arg(message));
}

namespace ModeChangePreview {

namespace {

QCoro::Task<bool> ask(QPointer<AppStore> store, QString cloudPath, QString name, SyncMode mode, SyncPolicyStore policy)
{
    // A store that is gone also gives true here, so callers must check the store themselves before
    // using it.
    if (!store || !store->api())
        co_return true; // signed out: the change only records the override
    SyncEngine *engine = store->syncEngine();
    QWidget *parent = QApplication::activeWindow();
    // Qt::Popup contains the Qt::Window bit, so the whole value is compared; a plain bit test
    // would match ordinary windows too.
    if (parent && (parent->windowFlags() & Qt::Popup) == Qt::Popup)
        parent = nullptr; // the tray panel closes when a sheet takes the focus
    QPointer<ModeChangePreviewDialog> dialog = new ModeChangePreviewDialog(name, mode, parent);
    // The coroutine still waits on the dialog when it closes, so deletion is left to deleteLater
    // below.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->start(store->api(), cloudPath, engine->localURL(cloudPath), std::move(policy), engine->ignoreRules());
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    const bool confirmed = result == QDialog::Accepted;
    if (dialog)
        dialog->deleteLater();
    // A store lost while the sheet was open turns even a confirmed answer into false.
    co_return confirmed && store;
}

} // namespace

QCoro::Task<bool> confirm(QPointer<AppStore> store, QString cloudPath, QString name, SyncMode mode)
{
    // The policy is copied before the sheet opens, so the preview compares against the state
    // before the change.
    const SyncPolicyStore policy = store ? store->syncEngine()->policy() : SyncPolicyStore();
    co_return co_await ask(store, std::move(cloudPath), std::move(name), mode, policy);
}

QCoro::Task<void> applyToItem(QPointer<AppStore> store, DiskResource item, SyncMode mode)
{
    const bool confirmed = co_await confirm(store, item.path, item.displayName(), mode);
    if (!confirmed || !store)
        co_return;
    // item is moved only now, because the sheet needed its path and name first.
    co_await store->applySyncMode(mode, std::move(item));
}

QCoro::Task<void> applyToWholeDisk(QPointer<AppStore> store, SyncMode mode, std::function<void()> cancelled)
{
    const bool confirmed = co_await confirm(store, u"/"_s, ModeChangePreviewDialog::tr("Весь Диск"), mode);
    // The picker already shows the new choice, so cancelled also runs when the store has gone; an
    // empty function is allowed.
    if (!confirmed || !store) {
        if (cancelled)
            cancelled();
        co_return;
    }
    co_await store->syncEngine()->applyModeChange(mode, u"/"_s, true);
}

QCoro::Task<void> applyGlobalMode(QPointer<AppStore> store, SyncMode mode, std::function<void()> cancelled)
{
    // Without a store at the start there is no question and cancelled is not called; a store lost
    // during the question does lead to cancelled.
    if (!store)
        co_return;
    // The default mode is the whole disk's (setGlobalMode drops an override of the root), so the
    // preview is that of the whole disk under the new mode, whatever was set before.
    const bool confirmed = co_await confirm(store, u"/"_s, ModeChangePreviewDialog::tr("Весь Диск"), mode);
    if (!confirmed || !store) {
        if (cancelled)
            cancelled();
        co_return;
    }
    store->syncEngine()->setGlobalMode(mode);
}

} // namespace ModeChangePreview
