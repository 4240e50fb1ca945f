#pragma once

#include <QString>

// Where one file or folder of the disk stands with the sync folder, as the file table shows it.
enum class SyncItemState {
    synced,       // the computer holds it as the cloud does
    waiting,      // its mode keeps it here, but the computer does not hold it (yet)
    transferring, // a transfer of it (or, for a folder, of something in it) is going on
    error,        // the last run could not sync it (or something in it)
    cloudOnly,    // its mode keeps it in the cloud only
    excluded,     // an exclusion pattern matches it (or a folder on its way): no run touches it
};

// "Синхронизирован", "Ожидает", "Передаётся", "Ошибка", "В облаке", "исключён".
QString syncItemStateText(SyncItemState state);
// The symbol beside the text: "checkmark.circle.fill", "clock", "arrow.triangle.2.circlepath",
// "exclamationmark.triangle.fill", "cloud", "cloud.slash".
QString syncItemStateSymbol(SyncItemState state);
// "synced", "waiting", ... (tests and logs).
QString rawValue(SyncItemState state);
