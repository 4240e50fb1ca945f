#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <exception>

class SyncEngine;

// What the application says about its connection and its sync, in one place: the tray icon,
// the panel's status line and the main window's status bar all read it, so they never
// disagree.
//
// The connection is lost when a request of the store or a sync run could not reach the
// service (a transport failure), and found again by any answer from it. While it is lost the
// status tries the service again by itself (retryDue(), first after retryIntervalMs, then
// twice as long each time up to maxRetryIntervalMs), and when it comes back it says so once
// (reconnected()), so the views can load again without anyone pressing F5.
//
// kind() in order of precedence: offline (signed in only), paused (the person's pause holds
// signed out too), signedOut, error (the last run failed, a damaged journal rebuilt included),
// returned (files deleted here came back from the cloud because deletions are not carried
// over: they wait for the person's choice, so they outlast the runs), syncing, synced (the last
// run ended well), idle (no run yet, or sync switched off).
// Signed in with sync switched off the engine is idle, so the status is too.
class AppStatus : public QObject
{
    Q_OBJECT
public:
    enum class Kind { offline, paused, signedOut, error, returned, syncing, synced, idle };

    static constexpr int defaultRetryIntervalMs = 3'000;
    static constexpr int maxRetryIntervalMs = 30'000;

    // engine is not owned and must outlive the status.
    explicit AppStatus(SyncEngine *engine, QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    // The line the windows show: "Не авторизован", "Нет соединения", the pause's text, the run's
    // failure, returnedText(), "Идёт синхронизация", "Синхронизирован", "Готово".
    QString text() const { return m_text; }
    bool isOffline() const { return m_offline; }
    // What the network said when the connection was lost; empty while connected.
    QString offlineReason() const { return m_offlineReason; }

    void setSignedIn(bool signedIn);
    // A request got an answer from the service (of any status).
    void noteReachable();
    // A request could not reach the service.
    void noteUnreachable(QString reason);
    // Notes what failure says about the connection: a transport failure loses it; a failure the
    // service answered with (a status) proves it is there. Returns whether it was a transport
    // failure.
    bool noteFailure(const std::exception_ptr &failure);
    static bool isTransportFailure(const std::exception_ptr &failure);

    // "Удалённые здесь файлы вернулись из облака: 3 файла".
    static QString returnedText(int count);

    // The first wait before trying again (tests shorten it).
    void setRetryInterval(int ms);

Q_SIGNALS:
    // kind() or text() changed.
    void changed();
    void offlineChanged(bool offline);
    // The connection came back after it had been lost.
    void reconnected();
    // While offline: time to ask the service whether it is there again.
    void retryDue();

private:
    void refresh();
    void setOffline(bool offline, QString reason);

    SyncEngine *m_engine;
    bool m_signedIn = false;
    bool m_offline = false;
    QString m_offlineReason;
    Kind m_kind = Kind::signedOut;
    QString m_text;
    int m_retryIntervalMs = defaultRetryIntervalMs;
    int m_nextRetryMs = defaultRetryIntervalMs;
    QTimer m_retry;
};

// "signedOut", "offline", … (for logs and tests).
QString rawValue(AppStatus::Kind kind);
