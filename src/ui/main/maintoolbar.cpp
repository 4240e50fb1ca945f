/*
 * Builds the window's toolbar and keeps it in step with the store: the selected section decides
 * which section-bound actions show, and the sync engine's policy decides the caption and check
 * mark of the mode picker. Of the clicks, upload and mode changes start store work directly as
 * detached tasks, while the others leave as signals for the owner to answer. The refresh methods
 * read the store afresh on each call and keep nothing of their own, so they can run at any time
 * once the constructor has created the actions.
 */
#include "maintoolbar.h"

#include "app/symbolicons.h"
#include "platform/desktopservices.h"
#include "store/appstore.h"
#include "sync/syncengine.h"
#include "util/async.h"
#include "sheets/modechangepreview.h"

#include <QCoreApplication>
#include <QActionGroup>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

using namespace Qt::StringLiterals;


MainToolbar::MainToolbar(AppStore *store, QWidget *parent)
    : QToolBar(u"Nimbrel"_s, parent), m_store(store)
{
    setObjectName(u"mainToolbar"_s);
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(18, 18));
    setContextMenuPolicy(Qt::PreventContextMenu);

    // The expanding empty widget takes up the free width, which pushes the actions added after it
    // to the far end.
    auto *spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    m_addLink = addAction(QCoreApplication::translate("MainToolbar", "Добавить публичную ссылку"));
    m_addLink->setObjectName(u"addLinkAction"_s);
    m_newFolder = addAction(QCoreApplication::translate("MainToolbar", "Новая папка"));
    m_newFolder->setObjectName(u"newFolderAction"_s);
    m_upload = addAction(QCoreApplication::translate("MainToolbar", "Загрузить"));
    m_upload->setObjectName(u"uploadAction"_s);
    m_emptyTrash = addAction(QCoreApplication::translate("MainToolbar", "Очистить Корзину"));
    m_emptyTrash->setObjectName(u"emptyTrashAction"_s);

    m_modeMenu = new QMenu(this);
    m_modeMenu->setObjectName(u"modeMenu"_s);
    // The exclusive group keeps one check mark among the modes; each entry carries its raw value
    // as data so that refreshMode() can find it again.
    auto *modes = new QActionGroup(m_modeMenu);
    modes->setExclusive(true);
    for (SyncMode mode : allSyncModes()) {
        QAction *entry = m_modeMenu->addAction(label(mode));
        entry->setCheckable(true);
        entry->setData(rawValue(mode));
        modes->addAction(entry);
        connect(entry, &QAction::triggered, this, [this, mode] {
            // A click has already moved the check mark, whatever becomes of the change. The
            // callback therefore re-reads the policy, and the guarded pointer covers a toolbar
            // destroyed before the callback runs.
            launchDetached(ModeChangePreview::applyGlobalMode(m_store, mode,
                                                              [self = QPointer<MainToolbar>(this)] {
                                                                  if (self)
                                                                      self->refreshMode();
                                                              }),
                           u"default mode change"_s);
        });
    }
    m_modePicker = new QToolButton(this);
    m_modePicker->setObjectName(u"modePicker"_s);
    m_modePicker->setToolTip(QCoreApplication::translate("MainToolbar", "Режим синхронизации всего Диска"));
    m_modePicker->setPopupMode(QToolButton::InstantPopup);
    m_modePicker->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_modePicker->setMenu(m_modeMenu);
    // A widget in a toolbar is shown or hidden through the action returned here, so that action is
    // kept as well as the button.
    m_modeAction = addWidget(m_modePicker);

    m_preferences = addAction(QCoreApplication::translate("MainToolbar", "Настройки"));
    m_preferences->setObjectName(u"preferencesAction"_s);
    // This needs all five icon-bearing actions to exist, so it follows the last addAction().
    refreshIcons();

    connect(m_addLink, &QAction::triggered, this, &MainToolbar::addLinkRequested);
    connect(m_newFolder, &QAction::triggered, this, &MainToolbar::newFolderRequested);
    connect(m_upload, &QAction::triggered, this, [this] {
        launchDetached(m_store->uploadChosenFiles(), u"upload chosen files"_s);
    });
    connect(m_emptyTrash, &QAction::triggered, this, &MainToolbar::emptyTrashRequested);
    connect(m_preferences, &QAction::triggered, this, &MainToolbar::preferencesRequested);

    connect(store, &AppStore::sidebarSelectionChanged, this, &MainToolbar::refreshSection);
    connect(store->syncEngine(), &SyncEngine::policyChanged, this, &MainToolbar::refreshMode);
    refreshSection();
    refreshMode();
}

MainToolbar::~MainToolbar() = default;

void MainToolbar::refreshSection()
{
    m_addLink->setVisible(m_store->sidebarSelection() == SidebarItem::files);
    m_emptyTrash->setVisible(m_store->sidebarSelection() == SidebarItem::trash);
}

void MainToolbar::refreshMode()
{
    const SyncMode global = m_store->syncEngine()->policy().wholeDiskMode();
    m_modePicker->setText(QCoreApplication::translate("MainToolbar", "Режим: %1").arg(label(global)));
    // setChecked() emits toggled() but not triggered(), so marking the current mode here does not
    // start another mode change.
    for (QAction *entry : m_modeMenu->actions())
        entry->setChecked(entry->data().toString() == rawValue(global));
}

// The tint is handed over when an icon is made, so a new palette needs new icons; changeEvent()
// calls this again for that reason.
void MainToolbar::refreshIcons()
{
    const QColor tint = palette().color(QPalette::ButtonText);
    m_addLink->setIcon(SymbolIcons::icon(u"plus"_s, tint));
    m_newFolder->setIcon(SymbolIcons::icon(u"folder.badge.plus"_s, tint));
    m_upload->setIcon(SymbolIcons::icon(u"square.and.arrow.up"_s, tint));
    m_emptyTrash->setIcon(SymbolIcons::icon(u"trash"_s, tint));
    m_preferences->setIcon(SymbolIcons::icon(u"gearshape"_s, tint));
}

void MainToolbar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
    QToolBar::changeEvent(event);
}
