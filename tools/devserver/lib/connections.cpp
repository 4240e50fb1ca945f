/*
 * Looks up sockets by walking the process's own descriptors and comparing their local and peer
 * ports, then shuts them down without closing them, as their owner still does that. Nothing is
 * remembered between calls, so each lookup scans again and sees the descriptors of that moment.
 */
#include "connections.h"

#include <QDir>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace DevConnections {

namespace {

std::vector<int> descriptors()
{
    std::vector<int> fds;
    const QDir procFds(QStringLiteral("/proc/self/fd"));
    if (procFds.exists()) {
        const QStringList names = procFds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            bool ok = false;
            const int fd = name.toInt(&ok);
            if (ok)
                fds.push_back(fd);
        }
        return fds;
    }
    // Without /proc the numbers 0 to 4095 are all tried; those that are not open sockets fail in
    // ports() and drop out.
    for (int fd = 0; fd < 4096; ++fd)
        fds.push_back(fd);
    return fds;
}

int port(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return -1;
}

// Local and peer port of a connected socket; false for anything else.
bool ports(int fd, int &local, int &peer)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    local = port(address);
    length = sizeof(address);
    // A listening socket has no peer, so this call fails for it. That keeps shutdownAll from
    // touching the listener, which shares the server's port.
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    peer = port(address);
    return local >= 0 && peer >= 0;
}

} // namespace

int find(quint16 serverPort, int peerPort)
{
    for (int fd : descriptors()) {
        int local = -1;
        int peer = -1;
        if (ports(fd, local, peer) && local == serverPort && peer == peerPort)
            return fd;
    }
    return -1;
}

void cut(quint16 serverPort, int peerPort, bool sendHead)
{
    const int fd = find(serverPort, peerPort);
    if (fd < 0)
        return;
    static const char partial[] = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                  "Content-Length: 1\r\nConnection: close\r\n\r\n";
    // sizeof counts the terminating zero byte; sending it would supply the single body byte that
    // the head promises, and the reply would look complete.
    if (sendHead)
        ::send(fd, partial, sizeof(partial) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_RDWR);
}

void shutdownAll(quint16 serverPort)
{
    for (int fd : descriptors()) {
        int local = -1;
        int peer = -1;
        if (ports(fd, local, peer) && local == serverPort)
            ::shutdown(fd, SHUT_RDWR);
    }
}

bool peerClosed(int fd)
{
    if (fd < 0)
        return true;
    pollfd p{fd, short(POLLIN | POLLRDHUP), 0};
    const int n = ::poll(&p, 1, 0);
    if (n < 0)
        return true;
    if (n == 0)
        return false;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
        return true;
    char byte;
    // MSG_PEEK leaves a waiting byte in place for the real reader. A result of 0 means the peer
    // ended its stream; waiting data or an error here counts as still open.
    const ssize_t r = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return r == 0;
}

} // namespace DevConnections
