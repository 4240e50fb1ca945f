/*
 * Assembles the window around RootView: the split view inside it supplies the toolbar, and the
 * menu is built last. The window acts on little itself, passing requests for the preferences and
 * the tray panel on as signals for its owner to answer. The About box and quitting are handled
 * here directly.
 */
#include "mainwindow.h"

#include "appversion.h"
#include "rootview.h"
#include "main/mainsplitview.h"
#include "main/maintoolbar.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

using namespace Qt::StringLiterals;

MainWindow::MainWindow(AppStore *store, QSettings *settings, QWidget *parent)
    : QMainWindow(parent), m_rootView(new RootView(store, settings, this))
{
    setObjectName(u"mainWindow"_s);
    setCentralWidget(m_rootView);
    setUnifiedTitleAndToolBarOnMac(true);
    MainSplitView *split = m_rootView->splitView();
    addToolBar(Qt::TopToolBarArea, split->toolBar());
    connect(split, &MainSplitView::preferencesRequested, this, &MainWindow::preferencesRequested);
    buildMenu();
}

MainWindow::~MainWindow() = default;

// Runs once, from the constructor, and creates m_panelAction, which setPanelEntryVisible uses
// without a null check. The menu roles let macOS move these entries to its own application menu.
void MainWindow::buildMenu()
{
    QMenu *appMenu = menuBar()->addMenu(u"Nimbrel"_s);
    QAction *about = appMenu->addAction(tr("О Nimbrel"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);

    QAction *preferences = appMenu->addAction(tr("Настройки…"));
    preferences->setMenuRole(QAction::PreferencesRole);
    // Ctrl+, everywhere: most Linux desktops bind no key to the standard Preferences sequence.
    QList<QKeySequence> preferenceKeys = QKeySequence::keyBindings(QKeySequence::Preferences);
    // Added only when the platform's list lacks it, as a duplicate would serve nothing; placed
    // first, it becomes the primary shortcut, the one the menu shows.
    if (!preferenceKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Comma)))
        preferenceKeys.prepend(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    preferences->setShortcuts(preferenceKeys);
    // Also on the window itself, so the key works while the menu bar is hidden or native.
    preferences->setShortcutContext(Qt::WindowShortcut);
    addAction(preferences);
    connect(preferences, &QAction::triggered, this, &MainWindow::preferencesRequested);

    m_panelAction = appMenu->addAction(tr("Панель Nimbrel"));
    // Hidden until setPanelEntryVisible turns it on.
    m_panelAction->setVisible(false);
    connect(m_panelAction, &QAction::triggered, this, &MainWindow::panelRequested);

    appMenu->addSeparator();
    QAction *quit = appMenu->addAction(tr("Выйти из Nimbrel"));
    quit->setMenuRole(QAction::QuitRole);
    quit->setShortcut(QKeySequence::Quit);
    // Queued, so the quit runs from the event loop after the menu's own handling of the click has
    // returned.
    connect(quit, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);
}

void MainWindow::setPanelEntryVisible(bool visible)
{
    m_panelAction->setVisible(visible);
}

void MainWindow::showAbout()
{
    // The version is filled in before the translated text is appended, so a percent sign in a
    // translation is never taken for a placeholder. The call blocks until the box is closed.
    QMessageBox::about(this, tr("О Nimbrel"),
                       u"<h3>Nimbrel %1</h3>"_s.arg(AppVersion::text())
                           + u"<p>"_s
                           + tr("Клиент облачного диска: папки и файлы, общий доступ по ссылке "
                                "и синхронизация одной папки на компьютере.")
                           + u"</p>"_s);
}
