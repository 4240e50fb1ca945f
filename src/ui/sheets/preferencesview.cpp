/*
 * Builds the tab pages once, in the constructor, and afterwards only refreshes what they show.
 * What the person changes goes straight to the sync engine, the store or its settings; the change
 * signals of the engine and the store come back to the refresh methods, which overwrite the
 * widgets with the current state. The controls listen to activated and clicked, which only a
 * person's action emits, so a refresh cannot be mistaken for a choice. The build methods must run
 * before the refresh methods, which use the widgets they create. A sync folder takes a longer way:
 * a coroutine waits for the folder panel, then takeChosenFolder() checks, perhaps asks, and hands
 * over to applyFolder().
 */
#include "preferencesview.h"

#include "desktoppreferences.h"
#include "elidedlabel.h"
#include "ignoreruleseditor.h"
#include "modechangepreview.h"
#include "networkpreferencestab.h"
#include "signoutquestion.h"

#include "menubar/panelstyle.h"
#include "menubar/syncpausemenu.h"
#include "menubar/tonelabel.h"

#include "app/appearance.h"
#include "app/appversion.h"
#include "app/symbolicons.h"
#include "auth/oauthmanager.h"
#include "platform/desktopservices.h"
#include "store/appstore.h"
#include "sync/syncengine.h"
#include "sync/syncfoldercheck.h"
#include "sync/syncmode.h"
#include "util/async.h"
#include "util/interfacelanguage.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;
using PanelStyle::TextStyle;
using PanelStyle::Tone;

namespace {

// The folder an override is kept for, as the person knows it: "Весь Диск" for the root, else
// its path on the disk without the notation ("Документы", "Документы/2024").
QString overrideName(const QString &key)
{
    const QString path = SyncPolicyStore::lookupKey(key);
    if (path == u"/")
        return QCoreApplication::translate("PreferencesView", "Весь Диск");
    // Drops the leading slash: "/Документы/2024" is shown as "Документы/2024".
    return path.mid(1);
}

// The data of the first theme entry. chooseAppearance() writes it to the settings as it is, so
// changing it would orphan values already stored.
const QString kAppearanceSystem = u"system"_s;

// Waits for the folder panel without blocking the window. The pointers are guarded and taken by
// value: they live in the coroutine's frame, and either object may be destroyed while the panel is
// open.
QCoro::Task<void> chooseSyncFolder(QPointer<AppStore> store, QPointer<PreferencesView> view)
{
    // Without desktop services there is no panel to open, and the task ends without a message.
    DesktopServices *desktop = store ? store->desktopServices() : nullptr;
    if (!desktop)
        co_return;
    const std::optional<QString> folder = co_await desktop->chooseFolder();
    // Both pointers are tested again after the wait, as the check above says nothing about what
    // happened during it. No folder chosen leaves everything as it was.
    if (!folder || !store || !view)
        co_return;
    view->takeChosenFolder(*folder);
}

// A section of a grouped form: a bold heading over a framed box of rows.
QWidget *section(const QString &title, QLayout *content, QWidget *parent)
{
    // With an empty title the heading is left out and only the frame remains, as on the tabs with
    // a single box.
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    if (!title.isEmpty())
        column->addWidget(new ToneLabel(title, Tone::Secondary, TextStyle::Headline, box));
    auto *frame = new QFrame(box);
    frame->setFrameShape(QFrame::StyledPanel);
    // The frame takes over content and becomes the parent of the widgets already in it. Callers
    // can therefore create their rows with the page as parent, but content must not yet belong to
    // another widget.
    frame->setLayout(content);
    column->addWidget(frame);
    return box;
}

// The area has no parent here; adding it to the tab widget gives it one. It owns content from
// setWidget() on.
QWidget *scrolling(QWidget *content)
{
    auto *area = new QScrollArea;
    // Lets content take the width of the viewport, so wrapped texts fold to the window and
    // scrolling starts only when the content no longer fits.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    // The tab's own background shows through, as on the tabs that do not scroll.
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns this property on for the widget it is given.
    content->setAutoFillBackground(false);
    return area;
}

// The common look of the form pages. The layout is returned without an owner: section() installs
// it on its frame.
QFormLayout *form()
{
    auto *layout = new QFormLayout;
    // Set explicitly because the default depends on the platform's style, and some styles keep
    // fields at their preferred width.
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setVerticalSpacing(10);
    return layout;
}

} // namespace

// store is used without a null check here and in the build methods, so it must be given.
PreferencesView::PreferencesView(AppStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_tabs(new QTabWidget(this))
{
    setObjectName(u"preferencesView"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_tabs);
    // The order of these calls is the order of the symbols in the callback below, which finds the
    // tabs by index.
    m_tabs->addTab(buildGeneralTab(), QCoreApplication::translate("PreferencesView", "Основные"));
    m_tabs->addTab(buildSyncTab(), QCoreApplication::translate("PreferencesView", "Синхронизация"));
    m_tabs->addTab(buildAccountTab(), QCoreApplication::translate("PreferencesView", "Аккаунт"));
    m_tabs->addTab(scrolling(new NetworkPreferencesTab(store)), QCoreApplication::translate("PreferencesView", "Сеть"));
    m_tabs->addTab(buildAboutTab(), QCoreApplication::translate("PreferencesView", "О программе"));
    // Icons drawn in the palette's colours are drawn again for a new scheme.
    PanelStyle::follow(this, [this] {
        // Entry i is the icon of tab i. A tab added or moved above needs the same change here, or
        // the icons after it land on the wrong tabs.
        const QStringList symbols = {u"gearshape"_s, u"arrow.triangle.2.circlepath"_s, u"person.crop.circle"_s,
                                     u"network"_s, u"info.circle"_s};
        for (int i = 0; i < symbols.size(); ++i)
            m_tabs->setTabIcon(i, SymbolIcons::icon(symbols.at(i)));
        // The override rows come and go, so their buttons are looked up by object name at each
        // change of scheme instead of being remembered. Rows built later get their tint in
        // refreshPolicy().
        const QIcon remove = SymbolIcons::tinted(u"xmark.circle.fill"_s, PanelStyle::color(Tone::Secondary, palette()));
        for (QToolButton *button : findChildren<QToolButton *>(u"removeOverrideButton"_s))
            button->setIcon(remove);
    });

    SyncEngine *engine = m_store->syncEngine();
    connect(engine, &SyncEngine::syncEnabledChanged, this, &PreferencesView::refreshSyncEnabled);
    connect(engine, &SyncEngine::policyChanged, this, &PreferencesView::refreshPolicy);
    connect(engine, &SyncEngine::syncFolderPathChanged, this, &PreferencesView::refreshFolder);
    // The account page depends on two things that change separately: whether a token is there
    // decides the page, and the disk information brings the account's name. Both lead to the same
    // refresh.
    connect(m_store, &AppStore::tokenChanged, this, &PreferencesView::refreshAccount);
    connect(m_store, &AppStore::diskInfoChanged, this, &PreferencesView::refreshAccount);

    // The signals report changes only, so the present state is read once here. For the theme this
    // is the only read: no signal is connected for it, and later changes come from the picker
    // itself.
    refreshAppearance();
    refreshSyncEnabled();
    refreshPolicy();
    refreshFolder();
    refreshAccount();
}

// Defined here, where the classes the header only declares are complete.
PreferencesView::~PreferencesView() = default;

QString PreferencesView::revealButtonText()
{
#ifdef Q_OS_MACOS
    return QCoreApplication::translate("PreferencesView", "Показать в Finder");
#else
    return QCoreApplication::translate("PreferencesView", "Показать в файловом менеджере");
#endif
}

// The sentence about the platform is chosen at compile time and ends in a space, so that the
// shared list of features can follow it directly.
QString PreferencesView::aboutText()
{
    const QString features = QCoreApplication::translate("PreferencesView", "Чтение, запись, копирование, перемещение, корзина, синхронизация и общий доступ.");
#if defined(Q_OS_MACOS)
    return QCoreApplication::translate("PreferencesView", "Клиент для macOS на Apple Silicon. ") + features;
#elif defined(Q_OS_WIN)
    return QCoreApplication::translate("PreferencesView", "Клиент для Windows. ") + features;
#else
    return QCoreApplication::translate("PreferencesView", "Клиент для Linux. ") + features;
#endif
}

// Creates the controls mostly without values: theme, sync switch, default mode and folder are
// filled by the refresh methods at the end of the constructor. The language picker and the
// exclusions summary have no refresh method and are filled here.
QWidget *PreferencesView::buildGeneralTab()
{
    auto *page = new QWidget;
    auto *rows = form();

    m_themePicker = new QComboBox(page);
    m_themePicker->setObjectName(u"themePicker"_s);
    // Each entry carries the value to store as its data, so the stored setting does not depend on
    // the translated text or the position.
    m_themePicker->addItem(QCoreApplication::translate("PreferencesView", "Как в системе"), kAppearanceSystem);
    m_themePicker->addItem(QCoreApplication::translate("PreferencesView", "Светлая"), u"light"_s);
    m_themePicker->addItem(QCoreApplication::translate("PreferencesView", "Тёмная"), u"dark"_s);
    connect(m_themePicker, &QComboBox::activated, this, &PreferencesView::chooseAppearance);
    rows->addRow(QCoreApplication::translate("PreferencesView", "Тема"), m_themePicker);

    // The interface language, read once at start: a new choice applies from the next start.
    // The languages are named in their own words.
    auto *languagePicker = new QComboBox(page);
    languagePicker->setObjectName(u"languagePicker"_s);
    languagePicker->addItem(QCoreApplication::translate("PreferencesView", "Как в системе"), u"auto"_s);
    languagePicker->addItem(u"Русский"_s, u"ru"_s);
    languagePicker->addItem(u"English"_s, u"en"_s);
    const QString languageKey = QString::fromLatin1(InterfaceLanguage::SettingKey);
    // findData() gives -1 when nothing is stored or the value is unknown, and the line below turns
    // that into entry 0, "Как в системе". A stored "en" gives 2 and selects "English".
    const int storedLanguage = languagePicker->findData(m_store->settings()->value(languageKey).toString());
    languagePicker->setCurrentIndex(std::max(storedLanguage, 0));
    // The picker is the sender of this connection, so the captured pointer is valid whenever the
    // lambda runs. The key is copied because the local variable is gone by then.
    connect(languagePicker, &QComboBox::activated, this, [this, languagePicker, languageKey](int index) {
        m_store->settings()->setValue(languageKey, languagePicker->itemData(index).toString());
    });
    rows->addRow(QCoreApplication::translate("PreferencesView", "Язык интерфейса"), languagePicker);
    rows->addRow(QString(), new ToneLabel(QCoreApplication::translate("PreferencesView", "Язык сменится после перезапуска Nimbrel"),
                                          Tone::Secondary, TextStyle::Subheadline, page));

    m_syncToggle = new QCheckBox(QCoreApplication::translate("PreferencesView", "Включить синхронизацию"), page);
    m_syncToggle->setObjectName(u"syncToggle"_s);
    // clicked carries the state the person asked for. What the box shows afterwards follows the
    // engine, through refreshSyncEnabled().
    connect(m_syncToggle, &QCheckBox::clicked, this,
            [this](bool checked) { m_store->syncEngine()->setSyncEnabled(checked); });
    rows->addRow(m_syncToggle);

    m_defaultModePicker = new QComboBox(page);
    m_defaultModePicker->setObjectName(u"defaultModePicker"_s);
    // The raw value is kept with each entry and turned back into a mode on a choice;
    // refreshPolicy() finds the entry to select by the same value.
    for (SyncMode mode : allSyncModes())
        m_defaultModePicker->addItem(label(mode), rawValue(mode));
    connect(m_defaultModePicker, &QComboBox::activated, this, [this](int index) {
        if (auto mode = syncModeFromRawValue(m_defaultModePicker->itemData(index).toString())) {
            // The picker already shows the new entry while this task runs. The callback reads the
            // policy again, so that the picker ends on the mode really in force. The task is
            // detached and may outlive the view, hence the guarded pointer instead of a plain
            // this.
            launchDetached(ModeChangePreview::applyGlobalMode(m_store, *mode,
                                                              [self = QPointer<PreferencesView>(this)] {
                                                                  if (self)
                                                                      self->refreshPolicy();
                                                              }),
                           u"default mode change"_s);
        }
    });
    rows->addRow(QCoreApplication::translate("PreferencesView", "Режим по умолчанию"), m_defaultModePicker);

    auto *folderRow = new QHBoxLayout;
    m_folderLabel = new ElidedLabel(page);
    m_folderLabel->setObjectName(u"folderLabel"_s);
    auto *change = new QPushButton(QCoreApplication::translate("PreferencesView", "Изменить…"), page);
    change->setObjectName(u"changeFolderButton"_s);
    connect(change, &QPushButton::clicked, this, &PreferencesView::chooseFolder);
    // The stretch gives the path all the spare width, while the button keeps its own; a path that
    // is still too long is shortened by the label.
    folderRow->addWidget(m_folderLabel, 1);
    folderRow->addWidget(change);
    rows->addRow(QCoreApplication::translate("PreferencesView", "Папка синхронизации"), folderRow);
    // The line under the folder row that says why a folder was refused. It stays hidden until
    // showFolderProblem() gives it a text.
    m_folderProblem = new ToneLabel(QString(), Tone::Red, TextStyle::Caption, page);
    m_folderProblem->setObjectName(u"folderProblemLabel"_s);
    m_folderProblem->setWordWrap(true);
    m_folderProblem->setVisible(false);
    rows->addRow(m_folderProblem);

    // The patterns the sync leaves alone, edited in their own sheet.
    auto *exclusionsRow = new QHBoxLayout;
    auto *exclusions = new ToneLabel(QString(), Tone::Secondary, TextStyle::Body, page);
    exclusions->setObjectName(u"exclusionsSummary"_s);
    SyncEngine *engine = m_store->syncEngine();
    // Used twice: called once for the first text, then on each change of the rules. It captures by
    // value because it outlives this function.
    const auto summarize = [exclusions, engine] {
        exclusions->setText(IgnoreRulesEditor::summaryText(engine->ignoreRules().patterns().size()));
    };
    summarize();
    // The label is the context object, so the connection ends with it and the captured pointer
    // cannot outlive the label.
    connect(engine, &SyncEngine::ignoreRulesChanged, exclusions, summarize);
    auto *editExclusions = new QPushButton(QCoreApplication::translate("PreferencesView", "Изменить…"), page);
    editExclusions->setObjectName(u"editExclusionsButton"_s);
    // window() is asked at the click, not now: while the tabs are being built the view may not yet
    // be inside its final window.
    connect(editExclusions, &QPushButton::clicked, this,
            [this, engine] { IgnoreRulesEditor::openSheet(engine, window()); });
    exclusionsRow->addWidget(exclusions, 1);
    exclusionsRow->addWidget(editExclusions);
    rows->addRow(QCoreApplication::translate("PreferencesView", "Исключения"), exclusionsRow);

    auto *reveal = new QPushButton(revealButtonText(), page);
    reveal->setObjectName(u"revealFolderButton"_s);
    connect(reveal, &QPushButton::clicked, this, &PreferencesView::revealFolder);
    rows->addRow(reveal);
    // Appends further rows to the same form, so the place of this call decides where they appear:
    // below everything else.
    DesktopPreferences::addRows(rows, m_store->settings(), page);

    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(8, 8, 8, 8);
    // Moves the controls created on page into the section's frame, together with the form that
    // holds them.
    column->addWidget(section(QString(), rows, page));
    // Takes the spare height, so the box stays at the top instead of being stretched.
    column->addStretch(1);
    return page;
}

// The explanations of the modes are fixed text. The list of overrides is left empty here and
// filled by refreshPolicy(), while the controls for deletions are wired to the engine directly and
// need no refresh method.
QWidget *PreferencesView::buildSyncTab()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(8, 8, 8, 8);
    // Tighter than the other tabs: the pause and watcher lines must fit the fixed window too.
    column->setSpacing(8);

    auto *modes = new QVBoxLayout;
    modes->setContentsMargins(12, 8, 12, 8);
    modes->setSpacing(8);
    for (SyncMode mode : allSyncModes()) {
        auto *entry = new QVBoxLayout;
        entry->setSpacing(4);
        entry->setContentsMargins(0, 2, 0, 2);
        entry->addWidget(new ToneLabel(label(mode), Tone::Primary, TextStyle::Headline, page));
        auto *text = new ToneLabel(detail(mode), Tone::Secondary, TextStyle::Caption, page);
        text->setWordWrap(true);
        entry->addWidget(text);
        modes->addLayout(entry);
    }
    column->addWidget(section(QCoreApplication::translate("PreferencesView", "Режимы синхронизации"), modes, page));

    // This container stays for the life of the view; only the rows in its layout are replaced.
    // refreshPolicy() therefore needs both pointers, one as the parent of new rows and one to add
    // them to.
    m_overrides = new QWidget(page);
    m_overrides->setObjectName(u"overridesList"_s);
    m_overridesLayout = new QVBoxLayout(m_overrides);
    m_overridesLayout->setContentsMargins(12, 8, 12, 8);
    m_overridesLayout->setSpacing(6);
    // section() wants a layout, not a widget, so the container is wrapped in one. Its margins are
    // zero because the container has its own; otherwise they would add up.
    auto *overridesBox = new QVBoxLayout;
    overridesBox->setContentsMargins(0, 0, 0, 0);
    overridesBox->addWidget(m_overrides);
    column->addWidget(section(QCoreApplication::translate("PreferencesView", "Переопределения по папкам"), overridesBox, page));

    auto *syncNow = new QPushButton(QCoreApplication::translate("PreferencesView", "Синхронизировать сейчас"), page);
    syncNow->setObjectName(u"syncNowButton"_s);
    connect(syncNow, &QPushButton::clicked, this, [this] {
        // The round runs on its own after the click; this page neither waits for it nor shows its
        // result here.
        launchDetached(m_store->syncEngine()->syncNow(), u"sync from the preferences"_s);
    });
    column->addWidget(syncNow, 0, Qt::AlignLeft);

    // Deletions: carried to the other side only when asked for; held back ones wait here too.
    SyncEngine *engine = m_store->syncEngine();
    auto *propagate = new QCheckBox(QCoreApplication::translate("PreferencesView", "Удалять на другой стороне файлы, удалённые здесь или в облаке"), page);
    propagate->setObjectName(u"propagateDeletesToggle"_s);
    propagate->setChecked(engine->propagateDeletes());
    // The two connections form a circle that does not run on: a click calls the setter, and the
    // engine's signal calls setChecked(), which does not emit clicked.
    connect(propagate, &QCheckBox::clicked, engine, &SyncEngine::setPropagateDeletes);
    connect(engine, &SyncEngine::propagateDeletesChanged, propagate, &QCheckBox::setChecked);
    column->addWidget(propagate);
    auto *confirm = new QPushButton(QCoreApplication::translate("PreferencesView", "Подтвердить удаление"), page);
    confirm->setObjectName(u"confirmDeletionsButton"_s);
    // The first state has to be read, as the signal below comes only with the next change. From
    // then on a count of 3 shows the button and 0 hides it.
    confirm->setVisible(engine->pendingDeletions() > 0);
    connect(confirm, &QPushButton::clicked, engine, &SyncEngine::confirmDeletions);
    connect(engine, &SyncEngine::pendingDeletionsChanged, confirm, [confirm](int count) { confirm->setVisible(count > 0); });
    column->addWidget(confirm, 0, Qt::AlignLeft);

    column->addWidget(makeSyncActivityControls(m_store->syncEngine(), page));
    column->addStretch(1);
    // The page is wrapped last, when its layout is complete, so that the area measures the
    // finished content.
    return scrolling(page);
}

// Builds the signed in and the signed out page together and stacks them. refreshAccount() only
// switches between them, so signing in or out creates no widgets.
QWidget *PreferencesView::buildAccountTab()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(8, 8, 8, 8);
    m_accountPages = new QStackedWidget(page);
    m_accountPages->setObjectName(u"accountPages"_s);

    m_signedInPage = new QWidget(m_accountPages);
    m_signedInPage->setObjectName(u"signedInPage"_s);
    {
        auto *rows = form();
        rows->addRow(QCoreApplication::translate("PreferencesView", "Статус"), new ToneLabel(QCoreApplication::translate("PreferencesView", "Авторизован"), Tone::Green, TextStyle::Body, m_signedInPage));
        // Which account: the name the service gives, or no row at all.
        m_accountName = new ToneLabel(QString(), Tone::Primary, TextStyle::Body, m_signedInPage);
        m_accountName->setObjectName(u"accountNameLabel"_s);
        // The name comes from outside the program. As plain text, characters such as "<b>" in it
        // are shown as they are and not taken for markup.
        m_accountName->setTextFormat(Qt::PlainText);
        m_accountName->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rows->addRow(QCoreApplication::translate("PreferencesView", "Аккаунт"), m_accountName);
        // Taken right after the row is added, when it is the last one: the status is row 0, so
        // this is 1. A row inserted above it later would make the number point to the wrong row.
        m_accountNameRow = rows->rowCount() - 1;
        m_accountRows = rows;
        auto *logout = new QPushButton(QCoreApplication::translate("PreferencesView", "Выйти из аккаунта"), m_signedInPage);
        logout->setObjectName(u"logoutButton"_s);
        PanelStyle::makeDestructive(logout);
        // The click only raises the question; nothing on this page changes until the store reports
        // a new token state.
        connect(logout, &QPushButton::clicked, this, [this] { SignOutQuestion::ask(m_store, this); });
        rows->addRow(logout);
        auto *inner = new QVBoxLayout(m_signedInPage);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->addWidget(section(QString(), rows, m_signedInPage));
        inner->addStretch(1);
    }

    m_signedOutPage = new QWidget(m_accountPages);
    m_signedOutPage->setObjectName(u"signedOutPage"_s);
    {
        auto *rows = new QVBoxLayout;
        rows->setContentsMargins(12, 10, 12, 10);
        rows->setSpacing(10);
        rows->addWidget(new QLabel(QCoreApplication::translate("PreferencesView", "Аккаунт не подключён"), m_signedOutPage));
        auto *add = new QPushButton(QCoreApplication::translate("PreferencesView", "Добавить аккаунт"), m_signedOutPage);
        add->setObjectName(u"addAccountButton"_s);
        PanelStyle::makeProminent(add);
        connect(add, &QPushButton::clicked, this, &PreferencesView::addAccount);
        rows->addWidget(add, 0, Qt::AlignLeft);
        auto *inner = new QVBoxLayout(m_signedOutPage);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->addWidget(section(QString(), rows, m_signedOutPage));
        inner->addStretch(1);
    }

    // The stack owns both pages. They are told apart by pointer in refreshAccount(), so their
    // order here only decides which one is shown before the first refresh.
    m_accountPages->addWidget(m_signedInPage);
    m_accountPages->addWidget(m_signedOutPage);
    column->addWidget(m_accountPages);
    return page;
}

// Filled once from values read at construction. No signal is connected and no refresh method
// covers it.
QWidget *PreferencesView::buildAboutTab()
{
    auto *page = new QWidget;
    auto *rows = form();
    rows->addRow(QCoreApplication::translate("PreferencesView", "Приложение"), new QLabel(u"Nimbrel"_s, page));
    rows->addRow(QCoreApplication::translate("PreferencesView", "Версия"), new QLabel(AppVersion::text(), page));
    // Only the host of the configured address is shown, without scheme or path.
    rows->addRow(u"API"_s, new ToneLabel(u"REST "_s + m_store->config().baseURL.host(), Tone::Primary,
                                         TextStyle::Caption, page));
    auto *about = new ToneLabel(aboutText(), Tone::Secondary, TextStyle::Caption, page);
    about->setObjectName(u"aboutText"_s);
    about->setWordWrap(true);
    rows->addRow(about);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(8, 8, 8, 8);
    column->addWidget(section(QString(), rows, page));
    column->addStretch(1);
    return page;
}

// Selects the stored theme in the picker without applying it; applying belongs to
// chooseAppearance().
void PreferencesView::refreshAppearance()
{
    const QString value = Appearance::storedValue(m_store->settings());
    // A stored value that is none of the three leaves the picker without a selection.
    const QSignalBlocker blocker(m_themePicker);
    m_themePicker->setCurrentIndex(m_themePicker->findData(value));
}

// The engine's state wins over what the click left in the box: if the two differ when the engine
// signals, the box is set back here.
void PreferencesView::refreshSyncEnabled()
{
    const QSignalBlocker blocker(m_syncToggle);
    m_syncToggle->setChecked(m_store->syncEngine()->isSyncEnabled());
}

// Shows the engine's policy anew: the default mode in the picker, then the overrides as a list
// built from scratch. Rebuilding spares comparing old rows with new ones, at the price that no
// pointer to a row may be kept across a refresh.
void PreferencesView::refreshPolicy()
{
    const SyncPolicyStore &policy = m_store->syncEngine()->policy();
    {
        // The braces end the blocking before the list is rebuilt.
        const QSignalBlocker blocker(m_defaultModePicker);
        m_defaultModePicker->setCurrentIndex(m_defaultModePicker->findData(rawValue(policy.wholeDiskMode())));
    }

    // Taking the first item moves the others up, so index 0 is right each time until the layout is
    // empty and takeAt() gives null.
    while (QLayoutItem *item = m_overridesLayout->takeAt(0)) {
        // Later: the click that removes a row is still being handled inside it.
        if (QWidget *w = item->widget()) {
            // Hidden at once because deleteLater() acts only when control is back in the event
            // loop. Until then the old row would still be visible beside the new ones.
            w->hide();
            w->deleteLater();
        }
        // The item taken from the layout belongs to the caller and does not own its widget, which
        // is why the two are deleted separately.
        delete item;
    }
    if (policy.pathModes.isEmpty()) {
        // The placeholder sits in the same layout as the rows, so the loop above clears it at the
        // next refresh like any other.
        auto *none = new ToneLabel(QCoreApplication::translate("PreferencesView", "Нет переопределений"), Tone::Secondary, TextStyle::Body, m_overrides);
        none->setObjectName(u"noOverridesLabel"_s);
        m_overridesLayout->addWidget(none);
        return;
    }
    // By path, plain comparison of the strings; stable.
    QStringList paths = policy.pathModes.keys();
    // Compares by character code, not by the rules of a language: "/B" comes before "/a", as 66 is
    // less than 97.
    std::stable_sort(paths.begin(), paths.end(),
                     [](const QString &a, const QString &b) { return QString::compare(a, b) < 0; });
    for (const QString &path : std::as_const(paths)) {
        auto *row = new QWidget(m_overrides);
        row->setObjectName(u"overrideRow"_s);
        // Keeps the policy's own key on the row, since the label shows only the readable name made
        // from it.
        row->setProperty("path", path);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *pathLabel = new QLabel(overrideName(path), row);
        pathLabel->setObjectName(u"overridePath"_s);
        // A folder may be named with characters that look like markup; they are to appear
        // literally.
        pathLabel->setTextFormat(Qt::PlainText);
        line->addWidget(pathLabel);
        line->addStretch(1);
        line->addWidget(new ToneLabel(label(policy.pathModes.value(path)), Tone::Secondary, TextStyle::Body, row));
        auto *remove = new QToolButton(row);
        remove->setObjectName(u"removeOverrideButton"_s);
        remove->setAutoRaise(true);
        // Tinted here because the scheme callback in the constructor reaches only the buttons that
        // exist when it runs.
        remove->setIcon(SymbolIcons::tinted(u"xmark.circle.fill"_s, PanelStyle::color(Tone::Secondary, palette())));
        remove->setToolTip(QCoreApplication::translate("PreferencesView", "Удалить переопределение"));
        // In memory only: the removal is stored with the next save of the whole policy.
        connect(remove, &QToolButton::clicked, this, [this, path] { m_store->syncEngine()->removeOverride(path); });
        line->addWidget(remove);
        m_overridesLayout->addWidget(row);
    }
}

void PreferencesView::refreshFolder()
{
    // Native separators are for display only: "C:/Sync" reads "C:\Sync" on Windows. Code that
    // needs the path asks the engine, not this label.
    m_folderLabel->setFullText(QDir::toNativeSeparators(m_store->syncEngine()->syncFolderPath()));
}

void PreferencesView::refreshAccount()
{
    // An empty token still counts as signed in.
    m_accountPages->setCurrentWidget(m_store->isSignedIn() ? m_signedInPage : m_signedOutPage);
    // Absent as long as no disk information is there, and even when present it may lack a name.
    // Both cases give an empty string and hide the row.
    const std::optional<DiskInfo> &info = m_store->diskInfo();
    const QString name = info && info->accountName ? *info->accountName : QString();
    m_accountName->setText(name);
    // Hides the caption and the name together; hiding the label alone would leave "Аккаунт"
    // standing beside nothing.
    m_accountRows->setRowVisible(m_accountNameRow, !name.isEmpty());
}

// Stores the value first, then applies the same one, so the running windows and the next start
// agree.
void PreferencesView::chooseAppearance(int index)
{
    const QString value = m_themePicker->itemData(index).toString();
    m_store->settings()->setValue(Appearance::settingsKey(), value);
    Appearance::apply(value);
}

void PreferencesView::chooseFolder()
{
    // The task is detached and the click returns at once. The result comes back through
    // takeChosenFolder().
    launchDetached(chooseSyncFolder(m_store, this), u"choose the sync folder"_s);
}

// Goes from refusal to question to acceptance. A folder with a problem stops here, the current
// folder or an empty one is applied at once, and one with files waits for an answer.
void PreferencesView::takeChosenFolder(const QString &folder)
{
    if (const std::optional<QString> problem = SyncFolderCheck::problem(folder, QDir::homePath())) {
        showFolderProblem(*problem);
        return;
    }
    // Clears the reason for an earlier refusal, which would otherwise stand under the row while
    // the question about a new folder is open.
    showFolderProblem(QString());
    // Brings the path to one form before it is compared: "/data/sync/" becomes "/data/sync".
    // Without it the current folder could look like a different one.
    const QString clean = QDir::cleanPath(folder);
    // The comparison comes first, so choosing the current folder again raises no question,
    // although it usually holds files.
    if (clean == m_store->syncEngine()->syncFolderPath() || !SyncFolderCheck::holdsEntries(clean)) {
        applyFolder(clean);
        return;
    }
    // Its files meet the cloud's at the first run: asked first.
    if (m_folderQuestion)
        m_folderQuestion->close();
    // Created on the heap because open() below returns at once and the box must outlive this call.
    // It deletes itself through the handler of finished.
    auto *question = new QMessageBox(QMessageBox::Question, QCoreApplication::translate("PreferencesView", "В папке уже есть файлы"),
                                     QCoreApplication::translate("PreferencesView", "В папке «%1» уже есть файлы. Сделать её папкой синхронизации?")
                                         .arg(QDir::toNativeSeparators(clean)),
                                     QMessageBox::NoButton, this);
    question->setObjectName(u"folderMergeQuestion"_s);
    question->setInformativeText(QCoreApplication::translate("PreferencesView",
                                 "Её файлы объединятся с файлами в облаке: то, чего нет в облаке, "
                                 "будет загружено туда, а если файл с тем же именем отличается, "
                                 "сохранятся обе версии."));
    question->setWindowModality(Qt::WindowModal);
    QPushButton *confirm = question->addButton(QCoreApplication::translate("PreferencesView", "Использовать папку"), QMessageBox::AcceptRole);
    confirm->setObjectName(u"confirmButton"_s);
    QPushButton *cancel = question->addButton(QCoreApplication::translate("PreferencesView", "Отмена"), QMessageBox::RejectRole);
    // Cancel is both the default and the escape button: Enter pressed by habit, Escape or closing
    // the box leaves the folder as it was.
    question->setDefaultButton(cancel);
    question->setEscapeButton(cancel);
    m_folderQuestion = question;
    // The buttons are compared by pointer, as the result code of a box with custom buttons does
    // not name them. Closing the box for a newer question also ends here, with another button than
    // confirm, and applies nothing. The path is copied because folder belongs to the caller.
    connect(question, &QMessageBox::finished, this, [this, question, confirm, clean] {
        if (question->clickedButton() == confirm)
            applyFolder(clean);
        // Not deleted directly: this code runs inside a signal of the box itself.
        question->deleteLater();
    });
    question->open();
}

QMessageBox *PreferencesView::folderQuestion() const
{
    // Turns null by itself when the box is deleted; no code resets it.
    return m_folderQuestion.data();
}

// Gives the folder to the engine and shows its refusal, if there is one. No refusal becomes an
// empty text, which hides the line. The path in the row is not touched here: it follows the
// engine's own signal.
void PreferencesView::applyFolder(const QString &folder)
{
    // The engine checks again: the folder may have changed since it was looked at.
    showFolderProblem(m_store->syncEngine()->setSyncFolder(folder).value_or(QString()));
}

// One call sets both text and visibility, so an empty line cannot take up room in the form.
void PreferencesView::showFolderProblem(const QString &text)
{
    m_folderProblem->setText(text);
    m_folderProblem->setVisible(!text.isEmpty());
}

void PreferencesView::revealFolder()
{
    const QString folder = m_store->syncEngine()->syncFolderPath();
    // A missing folder shows nothing.
    if (DesktopServices *desktop = m_store->desktopServices(); desktop && QDir(folder).exists())
        desktop->openLocalPath(folder);
}

// Opens the authorization page when desktop services are there, and asks for the login sheet in
// either case, so the sheet appears even if no page could be opened.
void PreferencesView::addAccount()
{
    if (DesktopServices *desktop = m_store->desktopServices())
        desktop->openUrl(OAuthManager::authorizeURL(m_store->config()));
    m_store->setShowLoginSheet(true);
}
