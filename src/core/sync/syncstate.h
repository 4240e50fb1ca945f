#pragma once

#include <QMetaType>
#include <QString>

// The state of the sync engine, as the menu-bar panel shows it.
//
// idle: no run has finished since start, sign-out or switching off; syncing: a run is going;
// success: the last run ended without failure; offline: the last run could not reach the
// service (message: the network's text); error: the last run failed (message: the text shown
// to the user). Two states are equal when their kinds are; two errors when their messages are
// equal too.
class SyncState
{
public:
    enum class Kind { idle, syncing, success, offline, error };

    SyncState() = default;
    static SyncState idle() { return SyncState(Kind::idle); }
    static SyncState syncing() { return SyncState(Kind::syncing); }
    static SyncState success() { return SyncState(Kind::success); }
    static SyncState offline(QString message = {}) { return SyncState(Kind::offline, std::move(message)); }
    static SyncState error(QString message) { return SyncState(Kind::error, std::move(message)); }

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }

    bool operator==(const SyncState &other) const;

private:
    explicit SyncState(Kind kind, QString message = {}) : m_kind(kind), m_message(std::move(message)) {}
    Kind m_kind = Kind::idle;
    QString m_message;
};

// "idle", "syncing", "success", "offline", "error" (for logs and the command line).
QString rawValue(SyncState::Kind kind);

Q_DECLARE_METATYPE(SyncState)
