/*
 * Builds the main window's content, a sidebar beside a stack of browser page and task list with a
 * status line below, and keeps it in step with the store. Data flows one way: store signals reach
 * the refresh methods, which read the store again and set the widgets, while user actions go back
 * as store calls, the longer ones through launchDetached. The status line is chosen in
 * refreshStatus from flags that the change handlers set first, and refreshStatusIcon reads the
 * same flags afterwards. Sheets follow show flags in the store and appear only while the window is
 * visible; the text alerts share one slot, filled by presentAlert.
 */
#include "mainsplitview.h"

#include "app/palettecolors.h"
#include "browsertexts.h"
#include "app/symbolicons.h"
#include "auth/loginview.h"
#include "filebrowser.h"
#include "maintoolbar.h"
#include "menubar/tasklistmodel.h"
#include "menubar/tasksview.h"
#include "pathbar.h"
#include "sheets/sharesheetview.h"
#include "sidebarview.h"
#include "store/appstatus.h"
#include "store/appstore.h"
#include "textalert.h"
#include "util/async.h"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QUrl>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::StringLiterals;

namespace {
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(1);
    return line;
}
} // namespace

// Widgets are built before any store signal is connected, because the slots touch the stack, the
// status line and the progress bar without null checks. The toolbar is created and wired here but
// not added to this layout.
MainSplitView::MainSplitView(AppStore *store, QWidget *parent)
    : QWidget(parent), m_store(store), m_toolbar(new MainToolbar(store, this)),
      m_splitter(new QSplitter(Qt::Horizontal, this))
{
    setObjectName(u"mainSplitView"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_splitter);
    m_splitter->setChildrenCollapsible(false);

    m_sidebar = new SidebarView(store, m_splitter);
    m_splitter->addWidget(m_sidebar);

    auto *detail = new QWidget(m_splitter);
    detail->setObjectName(u"detail"_s);
    auto *detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    m_detailStack = new QStackedWidget(detail);
    detailLayout->addWidget(m_detailStack, 1);

    m_browserPage = new QWidget(m_detailStack);
    auto *browserLayout = new QVBoxLayout(m_browserPage);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    browserLayout->setSpacing(0);
    m_pathBar = new PathBar(store, m_browserPage);
    // The browser has no rename dialog of its own to open: it hands the chosen resource back
    // through this callback, and beginRename asks for the name.
    m_browser = new FileBrowser(store, [this](const DiskResource &item) { beginRename(item); },
                                m_browserPage);
    browserLayout->addWidget(m_pathBar);
    browserLayout->addWidget(divider(m_browserPage));
    browserLayout->addWidget(m_browser, 1);
    m_detailStack->addWidget(m_browserPage);

    m_tasksView = new TasksView(store, m_detailStack);
    m_detailStack->addWidget(m_tasksView);

    m_statusDivider = divider(detail);
    m_statusBar = new QWidget(detail);
    m_statusBar->setObjectName(u"statusBar"_s);
    m_statusBar->setAutoFillBackground(true);
    m_statusBar->setBackgroundRole(QPalette::AlternateBase);
    auto *statusLayout = new QHBoxLayout(m_statusBar);
    statusLayout->setContentsMargins(12, 6, 12, 6);
    statusLayout->setSpacing(6);
    m_statusIcon = new QLabel(m_statusBar);
    m_statusText = new QLabel(m_statusBar);
    m_statusText->setObjectName(u"statusText"_s);
    m_statusText->setTextFormat(Qt::PlainText);
    QFont caption = m_statusText->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    m_statusText->setFont(caption);
    m_statusProgress = new QProgressBar(m_statusBar);
    m_statusProgress->setObjectName(u"statusProgress"_s);
    // Progress is counted in thousandths, the scale refreshStatus uses for a transfer of known
    // size.
    m_statusProgress->setRange(0, 1000);
    m_statusProgress->setTextVisible(false);
    m_statusProgress->setFixedSize(140, 6);
    m_statusCancel = new QToolButton(m_statusBar);
    m_statusCancel->setObjectName(u"statusCancel"_s);
    m_statusCancel->setText(tr("Отменить"));
    m_statusCancel->setAutoRaise(true);
    m_statusCancel->setFont(caption);
    statusLayout->addWidget(m_statusIcon);
    statusLayout->addWidget(m_statusText, 1);
    statusLayout->addWidget(m_statusProgress);
    statusLayout->addWidget(m_statusCancel);
    // The running transfer is looked up at the click, not remembered when the button is shown, so
    // a click that comes after the transfer has ended does nothing.
    connect(m_statusCancel, &QToolButton::clicked, this, [this] {
        if (const std::optional<TransferTask> running = m_store->runningTransfer())
            m_store->cancelTransfer(running->id);
    });
    detailLayout->addWidget(m_statusDivider);
    detailLayout->addWidget(m_statusBar);
    refreshStatusIcon();

    m_splitter->addWidget(detail);
    // With factors 0 and 1 a wider window gives its extra width to the detail side and the sidebar
    // keeps its width; the sizes below are only the starting split.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({220, 760});

    connect(m_toolbar, &MainToolbar::newFolderRequested, this, [this] { setShowNewFolderAlert(true); });
    connect(m_toolbar, &MainToolbar::addLinkRequested, this, [this] { setShowAddLinkAlert(true); });
    connect(m_toolbar, &MainToolbar::preferencesRequested, this, &MainSplitView::preferencesRequested);
    connect(m_toolbar, &MainToolbar::emptyTrashRequested, this, &MainSplitView::askToEmptyTrash);

    connect(store, &AppStore::sidebarSelectionChanged, this, &MainSplitView::refreshDetail);
    connect(store, &AppStore::statusMessageChanged, this, &MainSplitView::onStatusMessageChanged);
    connect(store, &AppStore::errorMessageChanged, this, &MainSplitView::onErrorMessageChanged);
    connect(store, &AppStore::runningTransferChanged, this, &MainSplitView::refreshStatus);
    connect(store->status(), &AppStatus::offlineChanged, this, &MainSplitView::refreshStatus);
    connect(store->status(), &AppStatus::changed, this, &MainSplitView::onSyncStatusChanged);
    // Picks up a sync state that was set before the connection above existed.
    onSyncStatusChanged();
    // An error set before this window was built sent its signal to nobody here, so the flag is
    // read once by hand; the refreshStatus call at the end then shows it.
    m_statusShowsError = store->errorMessage().has_value();
    // Queued: a tray panel on screen presents its sheet first (sign-out is done there), and
    // this window then leaves it at one.
    connect(store, &AppStore::showLoginSheetChanged, this, &MainSplitView::refreshLoginSheet,
            Qt::QueuedConnection);
    connect(store, &AppStore::showShareSheetChanged, this, &MainSplitView::refreshShareSheet);
    installShortcuts();
    refreshDetail();
    refreshStatus();
}

// Decides whether the shortcuts act: every one of them works on the browser page, so they are idle
// while the task list is in front.
bool MainSplitView::browserShown() const
{
    return m_detailStack->currentWidget() == m_browserPage;
}

void MainSplitView::installShortcuts()
{
    const auto add = [this](const QString &name, const QList<QKeySequence> &keys,
                            std::function<void()> command) {
        auto *action = new QAction(this);
        action->setObjectName(name);
        action->setShortcuts(keys);
        // Anywhere in the window's content; a text field keeps its own editing keys.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The page is tested when the key is pressed, not when the shortcut is installed, so one
        // set of actions serves both pages without being enabled and disabled.
        connect(action, &QAction::triggered, this, [this, command = std::move(command)] {
            if (browserShown())
                command();
        });
        // The shortcut context refers to the widgets an action has been added to; being a child of
        // this object is not enough for the keys to work.
        addAction(action);
    };
    add(u"trashShortcut"_s, {QKeySequence(Qt::Key_Delete)}, [this] { m_browser->trashSelection(); });
    add(u"renameShortcut"_s, {QKeySequence(Qt::Key_F2)}, [this] { m_browser->renameCurrent(); });
    add(u"backShortcut"_s, {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Left)}, [this] {
        // The button's enabled state is the test for whether there is anywhere to go back to, so
        // key and button cannot disagree.
        if (m_pathBar->backButton()->isEnabled())
            m_store->goBack();
    });
    add(u"searchShortcut"_s, {QKeySequence::Find}, [this] {
        m_pathBar->searchField()->setFocus(Qt::ShortcutFocusReason);
        m_pathBar->searchField()->selectAll();
    });
    add(u"refreshShortcut"_s, {QKeySequence(Qt::Key_F5)}, [this] {
        launchDetached(m_store->refreshAll(), u"refresh"_s);
    });
    add(u"selectAllShortcut"_s, {QKeySequence::SelectAll}, [this] { m_browser->selectAll(); });
}

MainSplitView::~MainSplitView() = default;

TextAlert *MainSplitView::openAlert() const
{
    return m_alert.data();
}

QDialog *MainSplitView::loginSheet() const
{
    return m_loginSheet.data();
}

// Finds the view inside the open dialog instead of keeping a second pointer, so it is null
// whenever there is no sheet.
LoginView *MainSplitView::loginView() const
{
    return m_loginSheet ? m_loginSheet->findChild<LoginView *>() : nullptr;
}

QMessageBox *MainSplitView::emptyTrashQuestion() const
{
    return m_emptyTrashQuestion.data();
}

ShareSheetView *MainSplitView::shareSheet() const
{
    return m_shareSheet.data();
}

// Runs on every show event, not just the first, so bootstrap() is called again each time. The
// widget already counts as visible here, which the two sheet methods below require.
void MainSplitView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_store->bootstrap();
    // Sheets asked for before the window was shown appear with it.
    refreshLoginSheet();
    refreshShareSheet();
}

// Any selection other than the tasks item shows the browser page.
void MainSplitView::refreshDetail()
{
    m_detailStack->setCurrentWidget(m_store->sidebarSelection() == SidebarItem::tasks
                                        ? static_cast<QWidget *>(m_tasksView)
                                        : m_browserPage);
}

// The latest event wins: a new error takes the line from a sync notice. A cleared error only drops
// its own flag and leaves a notice where it is.
void MainSplitView::onErrorMessageChanged(const std::optional<QString> &message)
{
    m_statusShowsError = message.has_value();
    if (message)
        m_statusShowsSync = false;
    refreshStatus();
}

void MainSplitView::onStatusMessageChanged(const std::optional<QString> &message)
{
    // A new status is the outcome of a later action: it replaces an error still shown.
    if (message) {
        m_statusShowsError = false;
        m_statusShowsSync = false;
    }
    refreshStatus();
}

// m_syncNotice remembers the last text announced, m_statusShowsSync whether it is still on the
// line. Say a run fails with text A: it is shown. A later status message clears the flag, and a
// second failure with A leaves it cleared because the text is equal. Once a state that is neither
// error nor returned arrives, the remembered text is forgotten, and A would be announced again.
void MainSplitView::onSyncStatusChanged()
{
    // A failed run or files that came back are news until something newer is said; the same
    // text again on the next run is no news.
    const AppStatus *status = m_store->status();
    const bool attention = status->kind() == AppStatus::Kind::error || status->kind() == AppStatus::Kind::returned;
    if (!attention) {
        m_syncNotice.clear();
        m_statusShowsSync = false;
    } else if (status->text() != m_syncNotice) {
        m_syncNotice = status->text();
        m_statusShowsSync = true;
    }
    refreshStatus();
}

// Chooses the one text to show by overwriting weaker choices with stronger ones: status message,
// then error, sync notice, offline text and finally a running transfer. The order of these blocks
// is therefore the priority. With none of them the bar and its divider are hidden.
void MainSplitView::refreshStatus()
{
    const std::optional<QString> &error = m_store->errorMessage();
    const std::optional<QString> &status = m_store->statusMessage();
    // The flag must not outlive the error, or the empty error would be picked below and hide a
    // status message that is there to be shown.
    if (!error)
        m_statusShowsError = false;
    const std::optional<TransferTask> running = m_store->runningTransfer();
    m_statusShowsTransfer = running.has_value();
    std::optional<QString> shown = m_statusShowsError ? error : status;
    if (m_statusShowsSync)
        shown = m_syncNotice;
    // While the service cannot be reached that is what the window says, over any older news.
    const AppStatus *appStatus = m_store->status();
    // A running transfer switches the offline state off altogether, so that the icon, which reads
    // this flag, agrees with the text.
    m_statusShowsOffline = appStatus->isOffline() && !running;
    if (m_statusShowsOffline)
        shown = offlineText(appStatus->offlineReason());
    if (running) {
        const QString name = TaskListModel::fileName(running->path);
        QString detail = TaskListModel::detailText(*running);
        // "Загрузка «отчёт.pdf» · 45 % · …": the name after the kind.
        const qsizetype kindEnd = detail.indexOf(u" · "_s);
        // Without a separator the name goes at the end of the text instead.
        detail.insert(kindEnd < 0 ? detail.size() : kindEnd, u" «"_s + name + u'»');
        shown = detail;
        const bool known = running->bytesTotal > 0;
        // A range of 0 to 0 makes QProgressBar show its busy animation, used while the total size
        // is unknown. With a known size a progress of 0.5 becomes 500 of 1000, and the bound keeps
        // values outside 0 to 1 within the bar.
        m_statusProgress->setRange(0, known ? 1000 : 0);
        if (known)
            m_statusProgress->setValue(qBound(0, int(running->progress * 1000), 1000));
    }
    m_statusProgress->setVisible(running.has_value());
    m_statusCancel->setVisible(running && running->cancellable);
    m_statusText->setText(shown.value_or(QString()));
    m_statusBar->setVisible(shown.has_value());
    m_statusDivider->setVisible(shown.has_value());
    refreshStatusIcon();
}

QString MainSplitView::offlineText(const QString &reason)
{
    if (reason.isEmpty())
        return tr("Нет соединения. Nimbrel подключится снова сам");
    return tr("Нет соединения: %1. Nimbrel подключится снова сам").arg(reason);
}

// Draws the icon and text colour from the flags as they stand, so it has to run after
// refreshStatus has settled them. It is also called alone after a palette change, since both the
// pixmap and the label's palette hold fixed colours.
void MainSplitView::refreshStatusIcon()
{
    const QPalette &pal = palette();
    // A sync notice hides an older error, so while it is shown its own kind decides about red. A
    // transfer or the offline text is never painted as an error, even if an error is still stored.
    const bool error = (m_statusShowsSync ? m_store->status()->kind() == AppStatus::Kind::error : m_statusShowsError)
        && !m_statusShowsTransfer && !m_statusShowsOffline;
    QColor tint = error ? PaletteColors::red(pal) : PaletteColors::secondary(pal);
    QString symbol = error ? u"exclamationmark.triangle.fill"_s : u"checkmark.circle"_s;
    // Files that came back get the warning triangle but keep the secondary tint; red is left to
    // real errors.
    if (m_statusShowsOffline)
        symbol = u"cloud.slash"_s;
    else if (m_statusShowsSync && !m_statusShowsTransfer && m_store->status()->kind() == AppStatus::Kind::returned)
        symbol = u"exclamationmark.triangle.fill"_s;
    // Comes last because a transfer outranks the other states; its arrow points up for an upload
    // and down for any other kind.
    if (m_statusShowsTransfer) {
        const std::optional<TransferTask> running = m_store->runningTransfer();
        symbol = running && running->kind == TransferTask::Kind::upload ? u"arrow.up.circle"_s
                                                                        : u"arrow.down.circle"_s;
        tint = PaletteColors::accent(pal);
    }
    m_statusIcon->setPixmap(SymbolIcons::tinted(symbol, tint).pixmap(QSize(14, 14), devicePixelRatioF()));
    QPalette textPalette = m_statusText->palette();
    textPalette.setColor(QPalette::WindowText, error ? PaletteColors::red(pal) : pal.color(QPalette::WindowText));
    m_statusText->setPalette(textPalette);
}

void MainSplitView::askToEmptyTrash()
{
    // One question at a time: a second request while it is open is ignored.
    if (m_emptyTrashQuestion)
        return;
    // A count of 0 does not skip the question, it only changes the wording to one without a
    // number.
    const qsizetype count = m_store->trashItems().size();
    auto *question = new QMessageBox(QMessageBox::Warning, tr("Очистить Корзину"),
                                     count > 0 ? tr("Удалить навсегда %1 из Корзины?").arg(BrowserTexts::objectCount(count))
                                               : tr("Удалить навсегда всё, что лежит в Корзине?"),
                                     QMessageBox::NoButton, this);
    question->setObjectName(u"emptyTrashQuestion"_s);
    question->setInformativeText(tr("Это действие нельзя отменить."));
    question->setWindowModality(Qt::WindowModal);
    QPushButton *confirm = question->addButton(tr("Очистить Корзину"), QMessageBox::DestructiveRole);
    confirm->setObjectName(u"confirmButton"_s);
    QPushButton *cancel = question->addButton(tr("Отмена"), QMessageBox::RejectRole);
    // Both Return and Escape lead to the cancel button, so emptying takes a deliberate choice of
    // the other one.
    question->setDefaultButton(cancel);
    question->setEscapeButton(cancel);
    m_emptyTrashQuestion = question;
    // Buttons added with a role have no standard result code to compare, so the clicked button
    // itself is checked. Closing the box in any other way deletes nothing.
    connect(question, &QMessageBox::finished, this, [this, question, confirm] {
        if (question->clickedButton() == confirm)
            launchDetached(m_store->emptyTrash(), u"empty trash"_s);
        question->deleteLater();
    });
    question->open();
}

void MainSplitView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshStatusIcon();
    // Second chance for a sign-in sheet that refreshLoginSheet held back because another one was
    // on screen.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        refreshLoginSheet();
    QWidget::changeEvent(event);
}

// Brings the dialog in line with the store's flag, in either direction, and does nothing when they
// already agree. A hidden window leaves the flag alone; showEvent calls this again.
void MainSplitView::refreshLoginSheet()
{
    if (!isVisible())
        return;
    if (m_store->showLoginSheet() && !m_loginSheet) {
        // The tray panel may show the sign-in screen already: one is enough. The window asks
        // again when it is activated.
        if (LoginView::presentedSheet())
            return;
        auto *sheet = new QDialog(this);
        sheet->setObjectName(u"loginSheet"_s);
        sheet->setWindowTitle(tr("Вход в Nimbrel"));
        sheet->setWindowModality(Qt::WindowModal);
        auto *sheetLayout = new QVBoxLayout(sheet);
        sheetLayout->setContentsMargins(0, 0, 0, 0);
        // The dialog takes the size its content asks for and follows it when the content changes;
        // the user cannot resize it.
        sheetLayout->setSizeConstraint(QLayout::SetFixedSize);
        sheetLayout->addWidget(new LoginView(m_store, sheet));
        m_loginSheet = sheet;
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            // Closed by the system (Escape, the window's close control): the flag follows.
            if (m_store->showLoginSheet())
                m_store->setShowLoginSheet(false);
            sheet->deleteLater();
        });
        sheet->open();
    } else if (!m_store->showLoginSheet() && m_loginSheet) {
        m_loginSheet->done(QDialog::Accepted);
    }
}

// Works like refreshLoginSheet, with the store's share flag and without looking for a sheet shown
// elsewhere.
void MainSplitView::refreshShareSheet()
{
    if (!isVisible())
        return;
    if (m_store->showShareSheet() && !m_shareSheet) {
        m_shareSheet = new ShareSheetView(m_store, this);
        ShareSheetView *sheet = m_shareSheet;
        sheet->setWindowModality(Qt::WindowModal);
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            if (m_store->showShareSheet())
                m_store->setShowShareSheet(false);
            sheet->deleteLater();
        });
        sheet->open();
    } else if (!m_store->showShareSheet() && m_shareSheet) {
        m_shareSheet->done(QDialog::Accepted);
    }
}

// Shows an alert in the single slot and turns away the one already there. That reject() runs the
// old alert's handlers at once, before m_alert changes; only its deletion waits for the event
// loop. The alert opens without blocking, so results arrive through the signals the caller has
// connected beforehand.
TextAlert *MainSplitView::presentAlert(TextAlert *alert)
{
    if (m_alert)
        m_alert->reject();
    m_alert = alert;
    connect(alert, &QDialog::finished, alert, &QObject::deleteLater);
    alert->open();
    return alert;
}

// The flag stops a second alert from opening on a repeated request. Hiding goes by object name,
// since the shared slot may hold a different alert that must stay.
void MainSplitView::setShowNewFolderAlert(bool show)
{
    if (show == m_showNewFolderAlert)
        return;
    m_showNewFolderAlert = show;
    if (!show) {
        if (m_alert && m_alert->objectName() == u"newFolderAlert"_s)
            m_alert->reject();
        return;
    }
    auto *alert = new TextAlert(tr("Новая папка"), QString(), tr("Имя папки"), tr("Создать"), this);
    alert->setObjectName(u"newFolderAlert"_s);
    // The typed name lives in this object, not in the alert: cancelling keeps it, and the next
    // alert starts with it. Only accepting clears it.
    alert->setText(m_newFolderName);
    connect(alert, &TextAlert::textEdited, this, [this](const QString &text) { m_newFolderName = text; });
    connect(alert, &QDialog::accepted, this, [this] {
        // Passed on as typed, an empty name included: the store decides what to report.
        const QString name = m_newFolderName;
        m_newFolderName.clear();
        launchDetached(m_store->createFolder(name), u"create folder"_s);
    });
    // Covers accepting and cancelling alike, so the alert can be asked for again however it was
    // closed.
    connect(alert, &QDialog::finished, this, [this] { m_showNewFolderAlert = false; });
    presentAlert(alert);
}

// Follows the same pattern as setShowNewFolderAlert, with its own flag and its own kept text.
void MainSplitView::setShowAddLinkAlert(bool show)
{
    if (show == m_showAddLinkAlert)
        return;
    m_showAddLinkAlert = show;
    if (!show) {
        if (m_alert && m_alert->objectName() == u"addLinkAlert"_s)
            m_alert->reject();
        return;
    }
    const QString prefix = m_store->config().publicLinkPrefix;
    const QUrl site(prefix);
    // QUrl::port() gives -1 when the address names no port, and then the host stands alone; with
    // port 8080 the text shows the host followed by :8080.
    const QString domain = site.port() > 0 ? site.host() + u':' + QString::number(site.port())
                                           : site.host();
    auto *alert = new TextAlert(
        tr("Публичная ссылка"),
        tr("Вставьте ссылку, которой поделился другой пользователь (папка «Общий доступ» на %1 → «Поделиться ссылкой»).")
            .arg(domain),
        prefix + u"…"_s, tr("Добавить"), this);
    alert->setObjectName(u"addLinkAlert"_s);
    alert->setText(m_newLinkText);
    connect(alert, &TextAlert::textEdited, this, [this](const QString &text) { m_newLinkText = text; });
    connect(alert, &QDialog::accepted, this, [this] {
        const QString text = m_newLinkText;
        m_newLinkText.clear();
        launchDetached(m_store->addPublicLink(text), u"add public link"_s);
    });
    connect(alert, &QDialog::finished, this, [this] { m_showAddLinkAlert = false; });
    presentAlert(alert);
}

// Keeps its own copy of the resource, so the rename does not depend on the row still being in the
// listing when the alert is accepted.
void MainSplitView::beginRename(const DiskResource &item)
{
    m_renameItem = item;
    m_renameText = item.displayName();
    auto *alert = new TextAlert(tr("Переименовать"), QString(), tr("Новое имя"), u"OK"_s, this);
    alert->setObjectName(u"renameAlert"_s);
    alert->setText(m_renameText);
    // The whole name starts out selected, so typing replaces it.
    alert->field()->selectAll();
    connect(alert, &TextAlert::textEdited, this, [this](const QString &text) { m_renameText = text; });
    connect(alert, &QDialog::accepted, this, [this] {
        if (!m_renameItem)
            return;
        // Copied out first, because the reset on the next line destroys the stored resource.
        const DiskResource target = *m_renameItem;
        m_renameItem.reset();
        launchDetached(m_store->rename(target, m_renameText), u"rename"_s);
    });
    connect(alert, &QDialog::rejected, this, [this] { m_renameItem.reset(); });
    presentAlert(alert);
}

// Can only close the rename alert. Opening one needs a resource, which beginRename takes, so a
// call with true does nothing.
void MainSplitView::setShowRenameAlert(bool show)
{
    if (show || !m_renameItem)
        return;
    m_renameItem.reset();
    if (m_alert && m_alert->objectName() == u"renameAlert"_s)
        m_alert->reject();
}
