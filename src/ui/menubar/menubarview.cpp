/*
 * Lays out the tray panel as stacked sections and keeps them current from the signals of the
 * store, its status, the sync engine and the pause object. Clicks go the other way, into calls on
 * the store and engine; operations that take time are launched detached, and their effects come
 * back as signals or callbacks. The sign-in sheet is handled apart: m_showLogin records that it is
 * wanted, m_loginSheet is the one this view has open, and updateLoginSheet brings the second in
 * line with the first while the panel is visible.
 */
#include "menubarview.h"

#include "menubarbutton.h"
#include "panelstyle.h"
#include "statusdot.h"
#include "symbolview.h"
#include "syncpausemenu.h"
#include "syncstatetext.h"
#include "tonelabel.h"

#include "auth/loginview.h"
#include "auth/oauthmanager.h"
#include "platform/desktopservices.h"
#include "store/appstatus.h"
#include "store/appstore.h"
#include "sync/syncengine.h"
#include "sync/syncmode.h"
#include "sync/syncpause.h"
#include "util/async.h"
#include "sheets/modechangepreview.h"
#include "sheets/signoutquestion.h"


#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using PanelStyle::TextStyle;
using PanelStyle::Tone;

namespace {

// Resolution of the usage bar: a fraction of 0.256 is drawn as step 256.
constexpr int kProgressSteps = 1000;

// The layout has no parent when returned; the section layout the caller adds it to takes
// ownership.
QHBoxLayout *row(int spacing = 6)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Each entry carries the mode's raw value as item data, so choosing and finding a mode depend
// neither on the label's wording nor on the order of entries. shortLabels changes the visible text
// alone.
QComboBox *modePicker(QWidget *parent, bool shortLabels)
{
    auto *combo = new QComboBox(parent);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (SyncMode mode : allSyncModes())
        combo->addItem(shortLabels ? shortLabel(mode) : label(mode), rawValue(mode));
    return combo;
}

// Moves the picker without emitting its signals, so showing a mode is never mistaken for choosing
// one. If no entry has the mode's raw value, findData gives -1 and the picker shows no choice.
void showMode(QComboBox *combo, SyncMode mode)
{
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(combo->findData(rawValue(mode)));
}

} // namespace

MenuBarView::MenuBarView(AppStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(u"menuBarView"_s);
    setFixedWidth(panelWidth);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(PanelStyle::divider(this));
    // Has to be built before the actions: buildActions ends by calling refreshState, which writes
    // to the status label and dot created here.
    column->addWidget(buildStatus());
    column->addWidget(PanelStyle::divider(this));
    column->addWidget(buildActions());
    column->addWidget(PanelStyle::divider(this));
    column->addWidget(buildSync());
    column->addWidget(PanelStyle::divider(this));
    column->addWidget(buildFooter());

    SyncEngine *engine = m_store->syncEngine();
    connect(m_store, &AppStore::tokenChanged, this, &MenuBarView::refreshAccount);
    connect(m_store, &AppStore::diskInfoChanged, this, &MenuBarView::refreshUsage);
    // Disk information feeds the account line as well as the usage block, because the account name
    // is part of it.
    connect(m_store, &AppStore::diskInfoChanged, this, &MenuBarView::refreshAccount);
    connect(m_store, &AppStore::errorMessageChanged, this, &MenuBarView::refreshError);
    connect(m_store, &AppStore::showLoginSheetChanged, this, &MenuBarView::setShowLogin);
    connect(m_store->status(), &AppStatus::changed, this, &MenuBarView::refreshState);
    connect(m_store->status(), &AppStatus::offlineChanged, this, &MenuBarView::refreshAccount);
    connect(engine, &SyncEngine::policyChanged, this, &MenuBarView::refreshPolicy);
    connect(engine, &SyncEngine::syncEnabledChanged, this, &MenuBarView::refreshSyncEnabled);
    connect(engine, &SyncEngine::returnedFilesChanged, this, &MenuBarView::refreshReturned);

    // The signals report later changes only, so each part is filled once from the present state.
    // This has to follow the build calls, since the refresh methods write to the widgets created
    // there.
    refreshAccount();
    refreshState();
    refreshUsage();
    refreshError();
    refreshPolicy();
    refreshSyncEnabled();
    refreshReturned();
}

// The sheet is a child of window(), not of this view, so destroying the view alone would leave it
// behind. Deleting a null pointer does nothing.
MenuBarView::~MenuBarView()
{
    delete m_loginSheet;
}

// The result can exceed 1: 5 used of 4 gives 1.25, and refreshUsage bounds it for the bar. A total
// that is missing or below 1 gives 0 and so avoids dividing by zero; a missing used figure counts
// as 0.
double MenuBarView::usedFraction(std::optional<qint64> used, std::optional<qint64> total)
{
    if (!total || *total < 1)
        return 0.0;
    return double(used.value_or(0)) / double(*total);
}

QWidget *MenuBarView::buildHeader()
{
    auto *header = new QWidget(this);
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(new SymbolView(u"cloud.fill"_s, Tone::Brand, 22, header));
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(new ToneLabel(u"Nimbrel"_s, Tone::Primary, TextStyle::Headline, header));
    m_accountLabel = new ToneLabel(QString(), Tone::Secondary, TextStyle::Caption, header);
    m_accountLabel->setObjectName(u"accountLabel"_s);
    lines->addWidget(m_accountLabel);
    layout->addLayout(lines);
    layout->addStretch(1);
    return header;
}

QWidget *MenuBarView::buildStatus()
{
    auto *section = new QWidget(this);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);

    auto *statusLine = row();
    m_statusDot = new StatusDot(section);
    m_statusLabel = new ToneLabel(QString(), Tone::Primary, TextStyle::Subheadline, section);
    m_statusLabel->setObjectName(u"statusLabel"_s);
    m_statusLabel->setWordWrap(true);
    statusLine->addWidget(m_statusDot, 0, Qt::AlignVCenter);
    statusLine->addWidget(m_statusLabel, 1);
    layout->addLayout(statusLine);

    // The last failed action of the store (an upload started here, a sign-in), in red.
    m_errorLabel = new ToneLabel(QString(), Tone::Red, TextStyle::Caption, section);
    m_errorLabel->setObjectName(u"errorLabel"_s);
    m_errorLabel->setWordWrap(true);
    // Plain text keeps angle brackets in a message visible; QLabel's automatic detection could
    // take them for markup.
    m_errorLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_errorLabel);

    m_returnedLabel = new ToneLabel(QString(), Tone::Secondary, TextStyle::Caption, section);
    m_returnedLabel->setObjectName(u"returnedLabel"_s);
    m_returnedLabel->setWordWrap(true);
    // File names are shown literally, so one such as "<b>a" does not turn into bold text.
    m_returnedLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_returnedLabel);

    m_usageLabel = new ToneLabel(QString(), Tone::Secondary, TextStyle::Caption, section);
    m_usageLabel->setObjectName(u"usageLabel"_s);
    layout->addWidget(m_usageLabel);
    m_usageBar = new QProgressBar(section);
    m_usageBar->setObjectName(u"usageBar"_s);
    m_usageBar->setRange(0, kProgressSteps);
    m_usageBar->setTextVisible(false);
    m_usageBar->setFixedHeight(6);
    layout->addWidget(m_usageBar);

    auto *modeLine = row();
    modeLine->addWidget(new ToneLabel(QCoreApplication::translate("MenuBarView", "Режим:"), Tone::Primary, TextStyle::Caption, section));
    m_modeCombo = modePicker(section, false);
    m_modeCombo->setObjectName(u"modePicker"_s);
    m_modeCombo->setFont(PanelStyle::font(TextStyle::Caption, font()));
    // activated is emitted when the user picks an entry, not when showMode sets the index, so
    // refreshing the picker cannot start a mode change.
    connect(m_modeCombo, &QComboBox::activated, this, [this](int index) {
        if (auto mode = syncModeFromRawValue(m_modeCombo->itemData(index).toString())) {
            // The picker shows the picked entry at once, whatever becomes of the change. The
            // callback reads the policy again, so both pickers end up on the mode it really holds.
            // The QPointer covers the case that the view is destroyed while the detached operation
            // is still running.
            launchDetached(ModeChangePreview::applyGlobalMode(m_store, *mode,
                                                              [self = QPointer<MenuBarView>(this)] {
                                                                  if (self)
                                                                      self->refreshPolicy();
                                                              }),
                           u"default mode change"_s);
        }
    });
    modeLine->addWidget(m_modeCombo);
    modeLine->addStretch(1);
    layout->addLayout(modeLine);
    return section;
}

QWidget *MenuBarView::buildActions()
{
    auto *section = new QWidget(this);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    // One table gives the symbol, title and handler of each plain row, and its order is the order
    // on the panel. The extra buttons are inserted by the loop below, after the syncNow row, so
    // moving that row moves them too.
    const struct {
        QString icon;
        QString title;
        void (MenuBarView::*action)();
    } rows[] = {
        {u"folder"_s, QCoreApplication::translate("MenuBarView", "Открыть Nimbrel"), &MenuBarView::openMainWindow},
        {u"arrow.triangle.2.circlepath"_s, QCoreApplication::translate("MenuBarView", "Синхронизировать сейчас"), &MenuBarView::syncNow},
        {u"rectangle.and.pencil.and.ellipsis"_s, QCoreApplication::translate("MenuBarView", "Загрузить файлы…"), &MenuBarView::uploadFiles},
        {u"folder.badge.gearshape"_s, QCoreApplication::translate("MenuBarView", "Показать папку синхронизации"), &MenuBarView::showSyncFolder},
        {u"gearshape"_s, QCoreApplication::translate("MenuBarView", "Настройки"), &MenuBarView::openPreferences},
    };
    SyncPause *pause = m_store->syncEngine()->pause();
    for (const auto &r : rows) {
        // Copied so that the button's lambda owns the member pointer: it runs long after the local
        // table is gone.
        auto action = r.action;
        layout->addWidget(new MenuBarButton(r.icon, r.title, [this, action] { (this->*action)(); }, section));
        // The other rows are finished here; the rest of the loop body runs once, for syncNow.
        if (action != &MenuBarView::syncNow)
            continue;
        // Below "Синхронизировать сейчас": pause (a menu of lengths), or resume while paused.
        m_pauseMenu = makeSyncPauseMenu(pause, this);
        // The lambda reads m_pauseButton when clicked, by which time it has been assigned. The
        // menu opens at the button's lower edge, 12 in from the left, in line with the row's
        // inset.
        m_pauseButton = new MenuBarButton(u"pause.circle"_s, pauseSyncText(), [this] {
            m_pauseMenu->popup(m_pauseButton->mapToGlobal(QPoint(12, m_pauseButton->height())));
        }, section);
        m_pauseButton->setObjectName(u"pauseButton"_s);
        m_resumeButton = new MenuBarButton(u"play.circle"_s, resumeSyncText(), [pause] { pause->resume(); }, section);
        m_resumeButton->setObjectName(u"resumeButton"_s);
        layout->addWidget(m_pauseButton);
        layout->addWidget(m_resumeButton);
        // Deletions a run held back (too many at once, or an emptied sync folder) wait for this.
        SyncEngine *engine = m_store->syncEngine();
        auto *confirm = new MenuBarButton(u"trash"_s, QCoreApplication::translate("MenuBarView", "Подтвердить удаление"),
                                          [engine] { engine->confirmDeletions(); }, section);
        confirm->setObjectName(u"confirmDeletionsButton"_s);
        // The present count sets the first state and the signal keeps it up to date. With the
        // button as the connection's context, the connection ends when the button is destroyed.
        confirm->setVisible(engine->pendingDeletions() > 0);
        connect(engine, &SyncEngine::pendingDeletionsChanged, confirm,
                [confirm](int count) { confirm->setVisible(count > 0); });
        layout->addWidget(confirm);
        // Files deleted here that came back from the cloud: delete them there too, or keep them.
        m_carryOverButton = new MenuBarButton(u"trash"_s, QCoreApplication::translate("MenuBarView", "Удалить вернувшиеся файлы и в облаке"),
                                              [engine] { launchDetached(engine->carryOverReturnedFiles(), u"carry deletions over"_s); },
                                              section);
        m_carryOverButton->setObjectName(u"carryOverButton"_s);
        m_keepReturnedButton = new MenuBarButton(u"checkmark.circle"_s, QCoreApplication::translate("MenuBarView", "Оставить вернувшиеся файлы"),
                                                 [engine] { engine->keepReturnedFiles(); }, section);
        m_keepReturnedButton->setObjectName(u"keepReturnedButton"_s);
        layout->addWidget(m_carryOverButton);
        layout->addWidget(m_keepReturnedButton);
    }
    // Shows exactly one of pause and resume, and redraws the status line so that it follows the
    // same change. It is called once directly below, as changed says nothing about a pause already
    // in force.
    auto showPause = [this, pause] {
        m_pauseButton->setVisible(!pause->isPaused());
        m_resumeButton->setVisible(pause->isPaused());
        refreshState();
    };
    connect(pause, &SyncPause::changed, this, showPause);
    showPause();
    return section;
}

QWidget *MenuBarView::buildSync()
{
    auto *section = new QWidget(this);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(12, 4, 12, 6);
    layout->setSpacing(6);
    layout->addWidget(new ToneLabel(QCoreApplication::translate("MenuBarView", "СИНХРОНИЗАЦИЯ"), Tone::Secondary, TextStyle::Caption2, section));

    auto *diskLine = row();
    diskLine->addWidget(new ToneLabel(QCoreApplication::translate("MenuBarView", "Весь Диск"), Tone::Primary, TextStyle::Subheadline, section));
    diskLine->addStretch(1);
    m_rootModeCombo = modePicker(section, true);
    m_rootModeCombo->setObjectName(u"rootModePicker"_s);
    // This picker and the one in the status section both display the policy's wholeDiskMode, but
    // they apply a choice through different calls: applyToWholeDisk here, applyGlobalMode there.
    // Do not merge the handlers just because the displayed values agree.
    connect(m_rootModeCombo, &QComboBox::activated, this, [this](int index) {
        if (auto mode = syncModeFromRawValue(m_rootModeCombo->itemData(index).toString()))
            launchDetached(ModeChangePreview::applyToWholeDisk(m_store, *mode,
                                                               [self = QPointer<MenuBarView>(this)] {
                                                                   if (self)
                                                                       self->refreshPolicy();
                                                               }),
                           u"whole-disk mode change"_s);
    });
    diskLine->addWidget(m_rootModeCombo);
    layout->addLayout(diskLine);

    m_syncToggle = new QCheckBox(QCoreApplication::translate("MenuBarView", "Включить синхронизацию"), section);
    m_syncToggle->setObjectName(u"syncToggle"_s);
    m_syncToggle->setFont(PanelStyle::font(TextStyle::Caption, font()));
    // clicked, unlike toggled, is not emitted by setChecked, so refreshSyncEnabled cannot feed the
    // engine's state back into setSyncEnabled.
    connect(m_syncToggle, &QCheckBox::clicked, this,
            [this](bool checked) { m_store->syncEngine()->setSyncEnabled(checked); });
    layout->addWidget(m_syncToggle);
    return section;
}

QWidget *MenuBarView::buildFooter()
{
    auto *footer = new QWidget(this);
    auto *layout = new QHBoxLayout(footer);
    layout->setContentsMargins(10, 10, 10, 10);
    auto footerButton = [footer](const QString &text) {
        auto *button = new QPushButton(text, footer);
        button->setFlat(true);
        button->setAutoDefault(false);
        button->setFont(PanelStyle::font(TextStyle::Caption, footer->font()));
        PanelStyle::makeSecondary(button);
        return button;
    };
    m_accountButton = footerButton(QString());
    m_accountButton->setObjectName(u"accountButton"_s);
    connect(m_accountButton, &QPushButton::clicked, this, &MenuBarView::accountAction);
    m_quitButton = footerButton(QCoreApplication::translate("MenuBarView", "Закрыть"));
    m_quitButton->setObjectName(u"quitButton"_s);
    // Queued, so quitting starts from the event loop once the click has been handled, not from
    // inside the button's own mouse handling.
    connect(m_quitButton, &QPushButton::clicked, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    layout->addWidget(m_accountButton);
    layout->addStretch(1);
    layout->addWidget(m_quitButton);
    return footer;
}

void MenuBarView::refreshAccount()
{
    const bool signedIn = m_store->isSignedIn();
    // The account line never claims a connection the status line denies.
    const QString connected = m_store->status()->isOffline() ? QCoreApplication::translate("MenuBarView", "Нет связи с сервером") : QCoreApplication::translate("MenuBarView", "Подключён");
    // Which account, when the service names it.
    const std::optional<DiskInfo> &info = m_store->diskInfo();
    // The name is used only while signed in, so disk information still held after signing out does
    // not put a name beside "Не авторизован". Signed in as "disk-user" while offline, the line
    // reads "disk-user · Нет связи с сервером".
    const QString name = signedIn && info && info->accountName ? *info->accountName : QString();
    QString line = signedIn ? connected : QCoreApplication::translate("MenuBarView", "Не авторизован");
    // Both values go into one arg call, which replaces the markers in a single pass; with chained
    // calls a "%2" inside the account name would be replaced as well.
    if (!name.isEmpty())
        line = QCoreApplication::translate("MenuBarView", "%1 · %2").arg(name, line);
    m_accountLabel->setText(line);
    m_accountButton->setText(signedIn ? QCoreApplication::translate("MenuBarView", "Выйти") : QCoreApplication::translate("MenuBarView", "Добавить аккаунт"));
}

void MenuBarView::refreshState()
{
    // Text and dot colour come from the same result, so the two cannot contradict each other.
    const SyncStateText text = statusText(*m_store->status());
    m_statusLabel->setText(text.text);
    m_statusDot->setTone(text.tone);
}

void MenuBarView::refreshUsage()
{
    const auto &info = m_store->diskInfo();
    // Label and bar are hidden together while there is no disk information, and hidden widgets
    // take no room in the layout.
    m_usageLabel->setVisible(info.has_value());
    m_usageBar->setVisible(info.has_value());
    if (!info)
        return;
    m_usageLabel->setText(QCoreApplication::translate("MenuBarView", "%1 из %2").arg(m_store->formattedUsed(), m_store->formattedTotal()));
    // 3 used of 8 gives 0.375 and step 375; 1.25 would give 1250 and is held at 1000, since
    // QProgressBar ignores values outside its range.
    const double fraction = usedFraction(info->usedSpace, info->totalSpace);
    m_usageBar->setValue(qBound(0, qRound(fraction * kProgressSteps), kProgressSteps));
}

void MenuBarView::refreshError()
{
    // An absent message empties and hides the label, so an error disappears as soon as the store
    // clears it.
    const std::optional<QString> &message = m_store->errorMessage();
    m_errorLabel->setText(message.value_or(QString()));
    m_errorLabel->setVisible(message.has_value());
}

void MenuBarView::refreshPolicy()
{
    const SyncEngine *engine = m_store->syncEngine();
    // Both pickers are set from the one value in the policy, so a choice made in either shows in
    // both after a refresh.
    showMode(m_modeCombo, engine->policy().wholeDiskMode());
    showMode(m_rootModeCombo, engine->policy().wholeDiskMode());
}

void MenuBarView::refreshSyncEnabled()
{
    const QSignalBlocker blocker(m_syncToggle);
    m_syncToggle->setChecked(m_store->syncEngine()->isSyncEnabled());
}

void MenuBarView::refreshReturned()
{
    const QStringList &returned = m_store->syncEngine()->returnedFiles();
    QStringList names;
    // Only the last part of each key is shown: "photos/2024/a.jpg" gives "a.jpg". SectionSkipEmpty
    // ignores a trailing slash, so "photos/2024/" gives "2024" and not an empty name.
    for (const QString &key : returned)
        names << key.section(u'/', -1, -1, QString::SectionSkipEmpty);
    // The label sits in the status section and the two buttons among the actions, yet they appear
    // and vanish together; both sections must exist before this runs.
    const bool any = !returned.isEmpty();
    m_returnedLabel->setText(any ? returnedFilesText(names) : QString());
    m_returnedLabel->setVisible(any);
    m_carryOverButton->setVisible(any);
    m_keepReturnedButton->setVisible(any);
}

// Names at most three files and counts the others: a, b, c, d, e becomes "a, b, c и ещё 2", while
// three names or fewer are listed without a count. An empty list would leave the sentence without
// a subject; refreshReturned does not call it then.
QString MenuBarView::returnedFilesText(const QStringList &names)
{
    constexpr int shown = 3;
    QString list = names.mid(0, shown).join(u", "_s);
    if (names.size() > shown)
        list = QCoreApplication::translate("MenuBarView", "%1 и ещё %2").arg(list, QString::number(names.size() - shown));
    return QCoreApplication::translate("MenuBarView",
                                       "%1. Удаления отсюда не переносятся в облако (Настройки → Синхронизация), "
                                       "поэтому эти файлы скачаны снова.")
        .arg(list);
}

// Runs each time the panel is shown, bootstrap included. The flag is set directly and not through
// setShowLogin, which returns early when the flag is already true: it may still be set from the
// last showing, and the sheet has to be opened again in that case.
void MenuBarView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_store->bootstrap();
    if (!m_store->isSignedIn())
        m_showLogin = true;
    updateLoginSheet();
}

void MenuBarView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The sheet lives with the panel; showLogin stays for the next time it is shown.
    if (m_loginSheet) {
        QDialog *sheet = m_loginSheet;
        // Cleared before the sheet is hidden: if its finished handler should run, it finds another
        // value in m_loginSheet and leaves m_showLogin alone.
        m_loginSheet = nullptr;
        sheet->hide();
        sheet->deleteLater();
    }
}

// May be called while the panel is hidden; the wish is then only recorded, and showEvent opens the
// sheet later.
void MenuBarView::setShowLogin(bool show)
{
    if (m_showLogin == show)
        return;
    m_showLogin = show;
    updateLoginSheet();
}

// Closes the sheet when it is no longer wanted or the panel is hidden, opens one when it is
// wanted, and leaves an open one as it is, so repeated calls do no harm. If a sign-in sheet is
// already presented elsewhere, m_showLogin stays set and a later call tries again.
void MenuBarView::updateLoginSheet()
{
    if (!m_showLogin || !isVisible()) {
        if (m_loginSheet) {
            QDialog *sheet = m_loginSheet;
            m_loginSheet = nullptr;
            sheet->hide();
            // Deletion is put off to the event loop, because this can be reached while the sheet
            // is still handling an event of its own.
            sheet->deleteLater();
        }
        return;
    }
    if (m_loginSheet)
        return;
    // The main window may show the sign-in screen already: one is enough.
    if (LoginView::presentedSheet())
        return;
    // The parent matters twice. Window modality blocks the parent's window, here the panel, and
    // MenuBarPanel::belongsToPanel follows the parent chain: without this parent a click in the
    // sheet would count as a click outside and hide the panel.
    auto *sheet = new QDialog(window());
    sheet->setObjectName(u"panelLoginSheet"_s);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(u"Nimbrel"_s);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *login = new LoginView(m_store, sheet);
    if (m_offerAddress)
        login->revealAddress();
    layout->addWidget(login);
    // Dismissed by the user (Escape, the window's close button): showLogin is cleared.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // hideEvent and updateLoginSheet reset m_loginSheet before they drop a sheet, so this
        // matches only when the sheet ended by itself. Only then is the wish to sign in withdrawn;
        // otherwise the sheet would come back at the next update.
        if (m_loginSheet == sheet) {
            m_loginSheet = nullptr;
            m_showLogin = false;
            sheet->deleteLater();
        }
    });
    // Stored before open(), so a call to updateLoginSheet made while the sheet is opening finds it
    // and does not build a second one. open() returns at once, and the outcome arrives through
    // finished.
    m_loginSheet = sheet;
    sheet->open();
}

// MenuBarPanel hides itself on this signal; showing the window is left to whoever else is
// connected.
void MenuBarView::openMainWindow()
{
    Q_EMIT showMainWindowRequested();
}

void MenuBarView::syncNow()
{
    launchDetached(m_store->syncEngine()->syncNow(), u"sync from the tray panel"_s);
}

void MenuBarView::uploadFiles()
{
    launchDetached(m_store->uploadChosenFiles(), u"upload from the tray panel"_s);
}

void MenuBarView::showSyncFolder()
{
    const QString folder = m_store->syncEngine()->syncFolderPath();
    // A folder that cannot be created is not reported: opening it then shows nothing.
    QDir().mkpath(folder);
    // The store may have no desktop services; the folder is then created but not opened.
    if (DesktopServices *desktop = m_store->desktopServices(); desktop && QDir(folder).exists())
        desktop->openLocalPath(folder);
}

void MenuBarView::openPreferences()
{
    Q_EMIT showPreferencesRequested();
}

void MenuBarView::accountAction()
{
    // The state is read at the click, by the same test that refreshAccount uses for the button's
    // label. When signed in, the request goes to SignOutQuestion and nothing below runs.
    if (m_store->isSignedIn()) {
        SignOutQuestion::ask(m_store, this);
        return;
    }
    if (DesktopServices *desktop = m_store->desktopServices())
        desktop->openUrl(OAuthManager::authorizeURL(m_store->config()));
    // The browser may not have opened: the sheet offers the address to copy.
    m_offerAddress = true;
    // m_offerAddress has to be set before this call, because updateLoginSheet reads it only while
    // building the sheet.
    setShowLogin(true);
}
