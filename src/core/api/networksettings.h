#pragma once

#include <QString>
#include <QStringList>

// How the client reaches the network: the proxy, an extra trusted CA file and the bandwidth
// limits of file transfers. One value per client; every request of the client goes the same way.
//
// The proxy password is a secret: it is never written to a log or a settings file (the caller
// keeps it in the credential store and hands it over here).
struct NetworkSettings {
    enum class ProxyMode {
        system, // the environment (https_proxy, http_proxy, all_proxy, no_proxy, either case),
                // else the desktop's settings
        none,   // always direct
        manual, // proxyType at proxyHost:proxyPort
    };
    enum class ProxyType { http, socks5 };

    ProxyMode proxyMode = ProxyMode::system;
    ProxyType proxyType = ProxyType::http;
    QString proxyHost;
    int proxyPort = 0;
    QString proxyUser;     // empty: no proxy authentication
    QString proxyPassword;

    // A PEM file of CA certificates trusted besides the system's own (an office proxy that signs
    // traffic again); empty: the system's trust store alone.
    QString caFile;

    // Bytes per second for all uploads together, and for all downloads together (user and sync
    // transfers alike); 0 means no limit.
    qint64 maxUploadRate = 0;
    qint64 maxDownloadRate = 0;

    // Addresses given for host names instead of asking the system's resolver, each entry
    // "HOST:PORT:ADDRESS[,ADDRESS]..." (an IPv6 address in brackets), tried as the resolver's
    // answers would be: both address families side by side, the next address when one does not
    // answer. Empty: the system's resolver alone. Not kept in the settings (for tests and
    // networks whose names the system cannot resolve).
    QStringList resolve;

    bool operator==(const NetworkSettings &) const = default;
};
