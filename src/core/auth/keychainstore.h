#pragma once

#include "tokenstore.h"

#include <QObject>
#include <QString>

#include <optional>

// The token in the system credential store (Secret Service, KWallet or the macOS Keychain,
// through QtKeychain): one item, service "ygfkd.yjylopc.sen", key "oauth-token", the token's
// UTF-8 bytes as its secret. The insecure plain-text fallback of QtKeychain is never enabled.
//
// A credential store can wait forever (an unlock prompt nobody answers), so every job has a
// watchdog: a load that does not answer in time gives nothing, a save or delete that does not
// answer is abandoned. loadToken() waits in a nested event loop (bounded by the watchdog);
// saveToken() and deleteToken() return at once and their jobs run in order of the calls, so a
// later loadToken() sees them.
class KeychainStore : public QObject, public TokenStore
{
    Q_OBJECT
public:
    static constexpr int defaultWatchdogMs = 5000;

    explicit KeychainStore(QObject *parent = nullptr);
    // The service name of the application's items ("ygfkd.yjylopc.sen").
    static QString applicationService();
    // service and key name another item (tests use their own).
    KeychainStore(QString service, QString key, QObject *parent = nullptr);
    // Waits for the changes still running (bounded by their watchdogs).
    ~KeychainStore() override;

    void setWatchdogMs(int ms) { m_watchdogMs = ms; }
    int watchdogMs() const { return m_watchdogMs; }

    std::optional<QString> loadToken() override;
    void saveToken(const QString &token) override;
    void deleteToken() override;

    // Waits (nested event loop, bounded by the watchdog of each job) until the jobs started by
    // saveToken()/deleteToken() have ended. True when none is left.
    bool waitForPendingJobs();

private:
    struct Private;
    Private *d;
    QString m_service;
    QString m_key;
    int m_watchdogMs = defaultWatchdogMs;
};
