#include "syncstatetext.h"

#include "store/appstatus.h"
#include "sync/syncstate.h"

using namespace Qt::StringLiterals;

SyncStateText syncStateText(const SyncState &state)
{
    using PanelStyle::Tone;
    switch (state.kind()) {
    case SyncState::Kind::idle:
        return {u"Готово"_s, Tone::Secondary};
    case SyncState::Kind::syncing:
        return {u"Идёт синхронизация"_s, Tone::Orange};
    case SyncState::Kind::success:
        return {u"Синхронизирован"_s, Tone::Green};
    case SyncState::Kind::offline:
        return {u"Нет соединения"_s, Tone::Grey};
    case SyncState::Kind::error:
        return {state.message(), Tone::Red};
    }
    return {u"Готово"_s, Tone::Secondary};
}

SyncStateText statusText(const AppStatus &status)
{
    using PanelStyle::Tone;
    switch (status.kind()) {
    case AppStatus::Kind::offline:
        return {status.text(), Tone::Grey};
    case AppStatus::Kind::error:
        return {status.text(), Tone::Red};
    case AppStatus::Kind::syncing:
        return {status.text(), Tone::Orange};
    case AppStatus::Kind::synced:
        return {status.text(), Tone::Green};
    case AppStatus::Kind::signedOut:
    case AppStatus::Kind::paused:
    case AppStatus::Kind::idle:
        break;
    }
    return {status.text(), Tone::Secondary};
}
