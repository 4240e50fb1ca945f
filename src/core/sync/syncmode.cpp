#include "syncmode.h"

#include "util/enumtext.h"

using namespace Qt::StringLiterals;

QList<SyncMode> allSyncModes()
{
    return {SyncMode::everywhere, SyncMode::computerOnly, SyncMode::cloudOnly};
}

QString rawValue(SyncMode mode)
{
    switch (mode) {
    case SyncMode::everywhere:
        return u"everywhere"_s;
    case SyncMode::computerOnly:
        return u"computerOnly"_s;
    case SyncMode::cloudOnly:
        return u"cloudOnly"_s;
    }
    return {};
}

std::optional<SyncMode> syncModeFromRawValue(const QString &raw)
{
    return enumFromText(allSyncModes(), [](SyncMode mode) { return rawValue(mode); }, raw);
}

QString label(SyncMode mode)
{
    switch (mode) {
    case SyncMode::everywhere:
        return u"Везде"_s;
    case SyncMode::computerOnly:
        return u"Только на компьютере"_s;
    case SyncMode::cloudOnly:
        return u"Только в облаке"_s;
    }
    return {};
}

QString shortLabel(SyncMode mode)
{
    switch (mode) {
    case SyncMode::everywhere:
        return u"Везде"_s;
    case SyncMode::computerOnly:
        return u"На компьютере"_s;
    case SyncMode::cloudOnly:
        return u"В облаке"_s;
    }
    return {};
}

QString detail(SyncMode mode)
{
    switch (mode) {
    case SyncMode::everywhere:
        return u"Файлы есть и на компьютере, и в облаке. Двусторонняя синхронизация."_s;
    case SyncMode::computerOnly:
        return u"Сохранять на компьютере; новые файлы из облака также скачиваются."_s;
    case SyncMode::cloudOnly:
        return u"Оставить только в облаке: локальная копия удаляется."_s;
    }
    return {};
}
