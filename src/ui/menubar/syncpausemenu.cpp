/*
 * Builds the pause menu and a small block of sync controls from plain Qt widgets, with no class to
 * hold them. A choice in the menu calls pause() on the SyncPause object, and the buttons and
 * status text follow that object's changed() signal, not the click itself. The folder watcher's
 * line is refreshed the same way from its own signal.
 */
#include "syncpausemenu.h"

#include "panelstyle.h"
#include "tonelabel.h"

#include "sync/syncengine.h"
#include "sync/syncfolderwatcher.h"
#include "sync/syncpause.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <QMenu>
#include <QPointer>

QMenu *makeSyncPauseMenu(SyncPause *pause, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("syncPauseMenu"));
    // The menu belongs to its parent and may outlive the pause object; a choice made after that
    // does nothing.
    QPointer<SyncPause> target(pause);
    for (SyncPause::Length length :
         {SyncPause::Length::oneHour, SyncPause::Length::untilTomorrow, SyncPause::Length::untilResumed}) {
        menu->addAction(SyncPause::lengthLabel(length), menu, [target, length] {
            if (target)
                target->pause(length);
        });
    }
    return menu;
}

// The engine, its pause object and its watcher are used at once, so none may be null.
QWidget *makeSyncActivityControls(SyncEngine *engine, QWidget *parent)
{
    using PanelStyle::TextStyle;
    using PanelStyle::Tone;
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("syncActivity"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *pauseLine = new QHBoxLayout;
    pauseLine->setContentsMargins(0, 0, 0, 0);
    auto *pauseButton = new QPushButton(pauseSyncText(), box);
    pauseButton->setObjectName(QStringLiteral("pauseButton"));
    // QPushButton::setMenu() takes no ownership, so the button is also the menu's parent.
    pauseButton->setMenu(makeSyncPauseMenu(engine->pause(), pauseButton));
    auto *resumeButton = new QPushButton(resumeSyncText(), box);
    resumeButton->setObjectName(QStringLiteral("resumeButton"));
    auto *pauseStatus = new ToneLabel(QString(), Tone::Secondary, TextStyle::Caption, box);
    pauseStatus->setObjectName(QStringLiteral("pauseStatus"));
    pauseLine->addWidget(pauseButton);
    pauseLine->addWidget(resumeButton);
    pauseLine->addWidget(pauseStatus, 1);
    column->addLayout(pauseLine);

    auto *watcherStatus = new ToneLabel(QString(), Tone::Secondary, TextStyle::Caption, box);
    watcherStatus->setObjectName(QStringLiteral("watcherStatus"));
    watcherStatus->setWordWrap(true);
    column->addWidget(watcherStatus);

    SyncPause *pause = engine->pause();
    QObject::connect(resumeButton, &QPushButton::clicked, pause, &SyncPause::resume);
    // Captures the pointers by value because it runs long after this function returns; with box as
    // context, the connection ends with the widgets.
    auto showPause = [=] {
        pauseButton->setVisible(!pause->isPaused());
        resumeButton->setVisible(pause->isPaused());
        pauseStatus->setText(pause->statusText());
    };
    QObject::connect(pause, &SyncPause::changed, box, showPause);
    // The signal reports changes only, so the first state is set by hand.
    showPause();
    SyncFolderWatcher *watcher = engine->watcher();
    auto showWatcher = [=] { watcherStatus->setText(watcher->statusText()); };
    QObject::connect(watcher, &SyncFolderWatcher::statusChanged, box, showWatcher);
    showWatcher();
    return box;
}
