#pragma once

#include <QCoreApplication>
#include <QString>

class QMenu;
class QWidget;
class SyncEngine;
class SyncPause;

// "Приостановить синхронизацию": the menu of the pause's lengths ("На 1 час", "До завтра",
// "До возобновления"); choosing one pauses. Shared by the tray panel and the preferences.
QMenu *makeSyncPauseMenu(SyncPause *pause, QWidget *parent);

inline QString pauseSyncText()
{
    return QCoreApplication::translate("SyncPauseMenu", "Приостановить синхронизацию");
}
inline QString resumeSyncText()
{
    return QCoreApplication::translate("SyncPauseMenu", "Возобновить синхронизацию");
}

// The preferences' lines about running sync: the pause ("Приостановить синхронизацию" with its
// menu, or the pause's status and "Возобновить синхронизацию") and the watcher's status
// ("Отслеживание изменений: …"). Kept current from the engine's signals.
QWidget *makeSyncActivityControls(SyncEngine *engine, QWidget *parent);
