#include "syncnotifications.h"

#include "desktopnotifier.h"

#include "store/appstore.h"
#include "sync/syncengine.h"
#include "sync/syncstate.h"

using namespace Qt::StringLiterals;

SyncNotifications::SyncNotifications(AppStore *store, DesktopNotifier *notifier, ActiveCheck windowActive,
                                     QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_notifier(notifier)
    , m_windowActive(std::move(windowActive))
{
    SyncEngine *engine = m_store->syncEngine();
    connect(engine, &SyncEngine::stateChanged, this, &SyncNotifications::syncStateChanged);
}

SyncNotifications::~SyncNotifications() = default;

void SyncNotifications::syncStateChanged(const SyncState &state)
{
    switch (state.kind()) {
    case SyncState::Kind::error:
        if (state.message() == m_lastError)
            return;
        m_lastError = state.message();
        m_notifier->notify(DesktopNotifier::Category::syncError, u"Ошибка синхронизации"_s, state.message());
        return;
    case SyncState::Kind::success:
        m_lastError.reset();
        return;
    case SyncState::Kind::idle:
    case SyncState::Kind::syncing:
    case SyncState::Kind::offline:
        return;
    }
}
