#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

// A small proxy on a free loopback port, for tests that check which way a client's requests
// go. It speaks HTTP (CONNECT tunnels, and requests in absolute form forwarded one by one)
// and SOCKS5 (CONNECT), told apart by the first byte of a connection, and logs every tunnel
// and forwarded request. It only connects to loopback addresses. With a user and password
// set, HTTP requests without the matching "Proxy-Authorization: Basic …" get 407 and SOCKS5
// clients must log in with them.
//
// Serves on its own threads; every method is thread-safe.
class TestProxy
{
public:
    enum class Kind {
        Tunnel,    // HTTP CONNECT
        Forwarded, // one plain HTTP request in absolute form
        Socks,     // SOCKS5 CONNECT
        Refused,   // missing or wrong credentials (HTTP 407, SOCKS5 login failure)
    };
    struct Entry {
        Kind kind;
        QByteArray target; // "host:port" (Forwarded: the whole absolute address)
    };

    TestProxy(QByteArray user = {}, QByteArray password = {});
    ~TestProxy(); // stops

    TestProxy(const TestProxy &) = delete;
    TestProxy &operator=(const TestProxy &) = delete;

    quint16 start(); // listens on 127.0.0.1; throws std::runtime_error when it cannot
    void stop();     // closes every connection; safe to call twice

    quint16 port() const;
    QList<Entry> log() const;
    int count(Kind kind) const;
    // Local ports of the proxy's own connections to servers: a server that records its
    // peers' ports can tell which requests came through this proxy.
    QSet<int> upstreamPorts() const;
    void clear();

    struct Private;

private:
    std::unique_ptr<Private> d;
};
