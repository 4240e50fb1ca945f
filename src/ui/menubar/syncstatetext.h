#pragma once

#include "panelstyle.h"

#include <QString>

class SyncState;

// The tray panel's text and dot colour for a sync state: idle "Готово" (secondary), syncing
// "Идёт синхронизация" (orange), success "Синхронизирован" (green), offline "Нет соединения"
// (grey), error: its message (red).
struct SyncStateText {
    QString text;
    PanelStyle::Tone tone;
};

SyncStateText syncStateText(const SyncState &state);
