/*
 * Sums up the sync engine, the pause and the connection in one kind and one text for display.
 * Engine signals and the outcomes of requests, told through the note methods, lead to
 * setOffline(), which keeps the connection flag and the retry timer. refresh() then works out kind
 * and text afresh from the current state and announces them only when they differ.
 */
#include "appstatus.h"

#include <QCoreApplication>

#include "api/errors.h"
#include "sync/syncengine.h"
#include "sync/syncpause.h"
#include "sync/syncpreview.h"


using namespace Qt::StringLiterals;

AppStatus::AppStatus(SyncEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (!m_offline || !m_signedIn)
            return;
        // The wait doubles up to maxRetryIntervalMs: starting from 1000 ms it goes 1000, 2000,
        // 4000 and so on. The timer is started before the signal, so a receiver that reports the
        // service reachable at once stops it for good.
        m_nextRetryMs = std::min(m_nextRetryMs * 2, maxRetryIntervalMs);
        m_retry.start(m_nextRetryMs);
        Q_EMIT retryDue();
    });
    connect(m_engine, &SyncEngine::stateChanged, this, [this](const SyncState &state) {
        // A run that could not reach the service loses the connection; one that ended (well or
        // with the service's own failure) had it.
        if (state.kind() == SyncState::Kind::offline)
            noteUnreachable(state.message());
        else if (state.kind() == SyncState::Kind::success || state.kind() == SyncState::Kind::error)
            noteReachable();
        // Still needed after the calls above, since setOffline() refreshes only when the
        // connection flag flips.
        refresh();
    });
    connect(m_engine, &SyncEngine::syncEnabledChanged, this, &AppStatus::refresh);
    connect(m_engine, &SyncEngine::returnedFilesChanged, this, &AppStatus::refresh);
    connect(m_engine->pause(), &SyncPause::changed, this, &AppStatus::refresh);
    refresh();
}

// The flag is set first because refresh(), also reached through setOffline(), reads it. The
// refresh at the end covers the case where the connection was never lost and setOffline() returns
// early.
void AppStatus::setSignedIn(bool signedIn)
{
    if (m_signedIn == signedIn)
        return;
    m_signedIn = signedIn;
    // A new account starts connected until a request says otherwise.
    setOffline(false, {});
    refresh();
}

void AppStatus::noteReachable()
{
    setOffline(false, {});
}

void AppStatus::noteUnreachable(QString reason)
{
    if (!m_signedIn)
        return;
    setOffline(true, std::move(reason));
}

// Rethrowing is the way to learn the type behind an exception_ptr. Null is ruled out first, as
// rethrowing it is undefined. A cancelled transfer says nothing about the connection and gives
// false.
bool AppStatus::isTransportFailure(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    // A transfer address that answered with a failure status did reach the service.
    try {
        std::rethrow_exception(failure);
    } catch (const DiskAPIError &e) {
        return e.isUnreached();
    } catch (const TransferError &e) {
        return !e.isCancellation();
    } catch (...) {
        return false;
    }
}

// Returns true when the failure was one of connection, even while signed out, when
// noteUnreachable() ignores it. Another DiskAPIError counts as a sign that the service was
// reached; the remaining failures leave the connection state alone.
bool AppStatus::noteFailure(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    if (isTransportFailure(failure)) {
        noteUnreachable(describeError(failure));
        return true;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const DiskAPIError &) {
        noteReachable();
    } catch (...) {
    }
    return false;
}

void AppStatus::setRetryInterval(int ms)
{
    // Zero would stay zero when doubled and make the timer fire without pause. A new value is used
    // from the next loss of connection on; a wait already running is not changed.
    m_retryIntervalMs = std::max(ms, 1);
}

void AppStatus::setOffline(bool offline, QString reason)
{
    // A newer reason replaces the old one even when already offline. The early return below then
    // keeps the growing retry wait from starting over with each failed request.
    if (offline)
        m_offlineReason = std::move(reason);
    if (m_offline == offline)
        return;
    m_offline = offline;
    if (!offline)
        m_offlineReason.clear();
    if (offline) {
        m_nextRetryMs = m_retryIntervalMs;
        m_retry.start(m_nextRetryMs);
    } else {
        m_retry.stop();
    }
    // Comes before the signals, so that receivers already find the new kind and text.
    refresh();
    Q_EMIT offlineChanged(offline);
    if (!offline)
        Q_EMIT reconnected();
}

// The first matching case wins, so the order is the priority: signed in, offline and paused shows
// offline, while signed out and paused shows paused. An engine error hides returned files, and
// those hide a running or successful sync.
void AppStatus::refresh()
{
    Kind kind = Kind::idle;
    QString text = QCoreApplication::translate("AppStatus", "Готово");
    const SyncState state = m_engine->state();
    const SyncPause *pause = m_engine->pause();
    if (m_signedIn && m_offline) {
        kind = Kind::offline;
        text = QCoreApplication::translate("AppStatus", "Нет соединения");
    } else if (pause->isPaused()) {
        kind = Kind::paused;
        text = pause->statusText();
    } else if (!m_signedIn) {
        kind = Kind::signedOut;
        text = QCoreApplication::translate("AppStatus", "Не авторизован");
    } else if (state.kind() == SyncState::Kind::error) {
        kind = Kind::error;
        text = state.message();
    } else if (const qsizetype returned = m_engine->returnedFiles().size(); returned > 0) {
        kind = Kind::returned;
        text = returnedText(int(returned));
    } else {
        switch (state.kind()) {
        // Taken care of above; listed so that the switch names each kind without a default.
        case SyncState::Kind::error:
            break;
        case SyncState::Kind::syncing:
            kind = Kind::syncing;
            text = QCoreApplication::translate("AppStatus", "Идёт синхронизация");
            break;
        case SyncState::Kind::success:
            kind = Kind::synced;
            text = QCoreApplication::translate("AppStatus", "Синхронизирован");
            break;
        case SyncState::Kind::offline: // the connection is back: the next run tells
        case SyncState::Kind::idle:
            break;
        }
    }
    // Lets callers refresh as often as they like without sending needless signals.
    if (kind == m_kind && text == m_text)
        return;
    m_kind = kind;
    m_text = std::move(text);
    Q_EMIT changed();
}

QString AppStatus::returnedText(int count)
{
    return QCoreApplication::translate("AppStatus", "Удалённые здесь файлы вернулись из облака: %1")
        .arg(fileCountText(count));
}

// Fixed names, not translated, unlike the status text. The empty result after the switch is
// reached only by a value outside the enumeration.
QString rawValue(AppStatus::Kind kind)
{
    switch (kind) {
    case AppStatus::Kind::signedOut:
        return u"signedOut"_s;
    case AppStatus::Kind::offline:
        return u"offline"_s;
    case AppStatus::Kind::paused:
        return u"paused"_s;
    case AppStatus::Kind::error:
        return u"error"_s;
    case AppStatus::Kind::returned:
        return u"returned"_s;
    case AppStatus::Kind::syncing:
        return u"syncing"_s;
    case AppStatus::Kind::synced:
        return u"synced"_s;
    case AppStatus::Kind::idle:
        return u"idle"_s;
    }
    return {};
}
