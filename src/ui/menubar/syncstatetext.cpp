/*
 * Maps a sync state to the text and tone that display it; an error supplies its own message, the
 * other kinds have fixed wording.
 */
#include "syncstatetext.h"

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
    // A value without a case above reads as idle.
    return {u"Готово"_s, Tone::Secondary};
}
