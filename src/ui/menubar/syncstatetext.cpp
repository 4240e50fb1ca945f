/*
 * Chooses the text and the dot tone for a sync state or for the application's status, keeping no
 * state of its own. For a sync state the wording is fixed here except for an error, which shows
 * the state's own message; for a status the text comes from the status and only the tone is picked
 * here.
 */
#include "syncstatetext.h"

#include <QCoreApplication>

#include "store/appstatus.h"
#include "sync/syncstate.h"

using namespace Qt::StringLiterals;

SyncStateText syncStateText(const SyncState &state)
{
    using PanelStyle::Tone;
    switch (state.kind()) {
    case SyncState::Kind::idle:
        return {QCoreApplication::translate("SyncStateText", "Готово"), Tone::Secondary};
    case SyncState::Kind::syncing:
        return {QCoreApplication::translate("SyncStateText", "Идёт синхронизация"), Tone::Orange};
    case SyncState::Kind::success:
        return {QCoreApplication::translate("SyncStateText", "Синхронизирован"), Tone::Green};
    case SyncState::Kind::offline:
        return {QCoreApplication::translate("SyncStateText", "Нет соединения"), Tone::Grey};
    case SyncState::Kind::error:
        return {state.message(), Tone::Red};
    }
    // Taken only for a kind that no case above names; it gives the same result as idle.
    return {QCoreApplication::translate("SyncStateText", "Готово"), Tone::Secondary};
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
    case AppStatus::Kind::returned:
        return {status.text(), Tone::Orange};
    case AppStatus::Kind::synced:
        return {status.text(), Tone::Green};
    // These kinds share the return after the switch, which also takes a kind no case names.
    case AppStatus::Kind::signedOut:
    case AppStatus::Kind::paused:
    case AppStatus::Kind::idle:
        break;
    }
    return {status.text(), Tone::Secondary};
}
