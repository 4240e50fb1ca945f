#pragma once

#include "panelstyle.h"

#include <QString>

class AppStatus;
class SyncState;

// The tray panel's text and dot colour for a sync state: idle "Готово" (secondary), syncing
// "Идёт синхронизация" (orange), success "Синхронизирован" (green), offline "Нет соединения"
// (grey), error: its message (red).
struct SyncStateText {
    QString text;
    PanelStyle::Tone tone;
};

SyncStateText syncStateText(const SyncState &state);

// The same for the application's status (what every window shows): its text, with the tone of
// its kind (signed out and paused secondary, offline grey, error red, syncing orange, synced
// green, idle secondary).
SyncStateText statusText(const AppStatus &status);
