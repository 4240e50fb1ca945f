#pragma once

#include "networksettings.h"
#include "ratelimiter.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

class CurlRequest;
class QSocketNotifier;

// One libcurl multi handle driven by the Qt event loop of the thread that owns it: socket
// notifiers feed curl_multi_socket_action, and a timer follows CURLMOPT_TIMERFUNCTION. Its
// connection cache, DNS cache and TLS sessions are shared by every request of its client and go
// with it.
//
// HTTP/2 is used where a TLS server offers it, its streams multiplexed over one connection; at
// most MaxHostConnections connections run to one host at a time (more requests wait for one).
// Every request goes through the proxy the client's NetworkSettings give for its address, and
// every transfer's body counts against the client's one rate limit of its direction.
class CurlMulti : public QObject
{
    Q_OBJECT
public:
    static constexpr long MaxHostConnections = 6;

    explicit CurlMulti(QObject *parent = nullptr);
    ~CurlMulti() override;

    void setNetworkSettings(NetworkSettings settings);
    const NetworkSettings &networkSettings() const { return m_settings; }

    // The limits shared by all downloads and by all uploads of the client (a changed setting
    // applies to the transfers going on).
    RateLimiter &downloadLimit() { return m_downloadLimit; }
    RateLimiter &uploadLimit() { return m_uploadLimit; }

    // The proxy for url as libcurl spells it ("" for a direct connection); the same for every
    // request to one origin until the settings change. Throws DiskAPIError::transport when the
    // manual proxy is unusable.
    QByteArray proxyFor(const QUrl &url);

    // The system's own CA folder (next to its bundle), which stays trusted when an extra CA
    // file replaces the bundle option.
    QByteArray systemCaPath() const { return m_systemCaPath; }

    // Starts a configured request; its completion is reported through CurlRequest::complete().
    // False when libcurl refuses it.
    bool add(CurlRequest *request);
    // Stops a running request (a cancel, a time-out); nothing is reported for it.
    void remove(CurlRequest *request);

private:
    struct Watch;
    static int socketCallback(CURL *easy, curl_socket_t socket, int what, void *self, void *watch);
    static int timerCallback(CURLM *multi, long timeoutMs, void *self);
    void socketEvent(curl_socket_t socket, int flags);
    void timeout();
    void drainMessages();

    CURLM *m_multi = nullptr;
    QTimer m_timer;
    QHash<curl_socket_t, Watch *> m_watches;
    QSet<CurlRequest *> m_running;
    NetworkSettings m_settings;
    QHash<QString, QByteArray> m_proxies; // origin -> proxy, for the system settings
    QByteArray m_systemCaPath;
    RateLimiter m_downloadLimit;
    RateLimiter m_uploadLimit;
};
