/*
 * Turns a sync mode into its raw text and its interface texts, and parses the raw text back by way
 * of the same list and rawValue(), so the two directions share one table.
 */
#include "syncmode.h"

#include <QCoreApplication>

#include "util/enumtext.h"

using namespace Qt::StringLiterals;

QList<SyncMode> allSyncModes()
{
    // A new mode must be added here too, since parsing is given only the modes in this list.
    return {SyncMode::everywhere, SyncMode::computerOnly, SyncMode::cloudOnly};
}

QString rawValue(SyncMode mode)
{
    // Without a default case, a compiler can warn here when a mode is added but not handled.
    switch (mode) {
    case SyncMode::everywhere:
        return u"everywhere"_s;
    case SyncMode::computerOnly:
        return u"computerOnly"_s;
    case SyncMode::cloudOnly:
        return u"cloudOnly"_s;
    }
    // Reached only by a value outside the enumerators, such as a cast integer; gives a null
    // string.
    return {};
}

std::optional<SyncMode> syncModeFromRawValue(const QString &raw)
{
    return enumFromText(allSyncModes(), [](SyncMode mode) { return rawValue(mode); }, raw);
}

QString label(SyncMode mode)
{
    // Looked up at each call, so a translator installed later takes effect; without a translation
    // the Russian source text is returned.
    switch (mode) {
    case SyncMode::everywhere:
        return QCoreApplication::translate("SyncMode", "Везде");
    case SyncMode::computerOnly:
        return QCoreApplication::translate("SyncMode", "Только на компьютере");
    case SyncMode::cloudOnly:
        return QCoreApplication::translate("SyncMode", "Только в облаке");
    }
    return {};
}

QString shortLabel(SyncMode mode)
{
    switch (mode) {
    case SyncMode::everywhere:
        return QCoreApplication::translate("SyncMode", "Везде");
    case SyncMode::computerOnly:
        return QCoreApplication::translate("SyncMode", "На компьютере");
    case SyncMode::cloudOnly:
        return QCoreApplication::translate("SyncMode", "В облаке");
    }
    return {};
}

QString detail(SyncMode mode)
{
    switch (mode) {
    case SyncMode::everywhere:
        return QCoreApplication::translate("SyncMode", "Файлы есть и на компьютере, и в облаке. Двусторонняя синхронизация.");
    case SyncMode::computerOnly:
        return QCoreApplication::translate("SyncMode", "Сохранять на компьютере; новые файлы из облака также скачиваются.");
    case SyncMode::cloudOnly:
        return QCoreApplication::translate("SyncMode", "Оставить только в облаке: локальная копия удаляется.");
    }
    return {};
}
