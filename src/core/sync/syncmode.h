#pragma once

#include <QList>
#include <QString>

#include <optional>

// How a folder of the disk is kept on this computer. The order of the cases is the order of
// every picker and menu that lists them (allSyncModes()). The raw value equals the case name and
// is the mode's identity in lists and its JSON form.
enum class SyncMode {
    everywhere,   // both sides: download what is missing or smaller, upload what only we have
    computerOnly, // download what is missing, never replace a local file, upload what is new
    cloudOnly,    // keep it in the cloud only: the local copy is removed (when the cloud has it)
};

QList<SyncMode> allSyncModes();

// "everywhere", "computerOnly", "cloudOnly".
QString rawValue(SyncMode mode);
std::optional<SyncMode> syncModeFromRawValue(const QString &raw);

// The name in pickers and menus ("Везде", "Только на компьютере", "Только в облаке").
QString label(SyncMode mode);
// The compact form beside items and in the whole-disk row ("Везде", "На компьютере", "В облаке").
QString shortLabel(SyncMode mode);
// The explanatory sentence shown under each mode in the preferences window.
QString detail(SyncMode mode);
