/*
 * Runs a blocking proxy in which each accepted connection gets its own worker thread. start()
 * opens the listener and an accept thread, which hands every client socket to serve(); the first
 * byte then picks serveHttp() or serveSocks(). Both reach the server through openUpstream() and
 * move bytes with relay() or, for plain HTTP, request by request. Log entries, upstream ports,
 * open sockets and workers share one mutex. stop() shuts the registered sockets down to wake
 * blocked threads before joining them, so a socket must be registered with hold() before a worker
 * blocks on it.
 */
#include "testproxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Loops because send() may take only part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into an error return; otherwise SIGPIPE could end the whole test process. A size of zero
// succeeds without a call.
bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool sendAll(int fd, const QByteArray &data)
{
    return sendAll(fd, data.constData(), size_t(data.size()));
}

// Reads from a socket with a buffer, so that a request's head and body can be taken apart.
class Reader
{
public:
    explicit Reader(int fd)
        : m_fd(fd)
    {
    }

    // Blocks until at least one byte arrives and appends it to the buffer. End of stream and a
    // socket error both give false, so callers can't tell them apart.
    bool fill()
    {
        char chunk[16384];
        for (;;) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            m_buffer.append(chunk, n);
            return true;
        }
    }
    // Up to and including the first "\r\n\r\n"; false when the peer closes first.
    bool head(QByteArray &out)
    {
        // The separator stays in the result and whatever follows it stays buffered. "GET /
        // HTTP/1.1\r\n\r\nab" is found at 14, so 18 bytes go out and "ab" remains as the start of
        // the body.
        qsizetype end;
        while ((end = m_buffer.indexOf("\r\n\r\n")) < 0) {
            // Gives up once more than 64 KiB have gathered without a separator, so a client that
            // never ends its head can't grow the buffer forever.
            if (m_buffer.size() > 64 * 1024 || !fill())
                return false;
        }
        out = m_buffer.left(end + 4);
        m_buffer.remove(0, end + 4);
        return true;
    }
    bool line(QByteArray &out)
    {
        qsizetype end;
        while ((end = m_buffer.indexOf("\r\n")) < 0) {
            if (m_buffer.size() > 64 * 1024 || !fill())
                return false;
        }
        out = m_buffer.left(end + 2);
        m_buffer.remove(0, end + 2);
        return true;
    }
    // The size is passed by value, so a caller may compute it from the same array it passes as
    // out, as serveSocks() does with the greeting.
    bool exact(qsizetype size, QByteArray &out)
    {
        while (m_buffer.size() < size) {
            if (!fill())
                return false;
        }
        out = m_buffer.left(size);
        m_buffer.remove(0, size);
        return true;
    }
    // Passes `size` bytes on to another socket as they come.
    bool forward(qint64 size, int to)
    {
        while (size > 0) {
            if (m_buffer.isEmpty() && !fill())
                return false;
            // Never takes more than the body still needs, since the buffer may already hold the
            // next request. With 20000 bytes to pass and 16384 buffered, the first round sends
            // 16384 and the next at most 3616.
            const qsizetype n = qsizetype(std::min<qint64>(size, m_buffer.size()));
            if (!sendAll(to, m_buffer.constData(), size_t(n)))
                return false;
            m_buffer.remove(0, n);
            size -= n;
        }
        return true;
    }
    // Hands over bytes that came in together with a handshake. relay() reads the socket directly
    // and would never see them, so they have to be sent on before it starts.
    QByteArray takeBuffered()
    {
        QByteArray rest = m_buffer;
        m_buffer.clear();
        return rest;
    }
    // Peeks without consuming, so the protocol handler still reads the byte itself. False also
    // when the peer closes before sending anything.
    bool startsWith(char c)
    {
        if (m_buffer.isEmpty() && !fill())
            return false;
        return m_buffer.at(0) == c;
    }

private:
    int m_fd;
    QByteArray m_buffer;
};

// The first matching line wins and names are compared without regard to case. A missing header and
// one with an empty value both give an empty result.
QByteArray headerValue(const QList<QByteArray> &lines, const QByteArray &name)
{
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// "host:port" -> a connected socket to a loopback address, or -1.
int connectTo(const QByteArray &host, int port)
{
    // Brackets come off because inet_pton() takes an IPv6 address bare: "[::1]" becomes "::1".
    // Only "localhost" is known by name; any other name fails both parses below, and no lookup is
    // made.
    QByteArray h = host;
    if (h.startsWith('[') && h.endsWith(']'))
        h = h.mid(1, h.size() - 2);
    if (h == "localhost")
        h = "127.0.0.1";
    sockaddr_storage address{};
    socklen_t length = 0;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
    if (::inet_pton(AF_INET, h.constData(), &v4->sin_addr) == 1) {
        if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127)
            return -1;
        v4->sin_family = AF_INET;
        v4->sin_port = htons(quint16(port));
        length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, h.constData(), &v6->sin6_addr) == 1) {
        if (!IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr))
            return -1;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(quint16(port));
        length = sizeof(sockaddr_in6);
    } else {
        return -1;
    }
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    return fd;
}

// Splits at the last colon, so "[::1]:8080" gives host "[::1]" and port 8080. A text without a
// colon or with nothing before it is refused, as is a port outside 1 to 65535. On a bad port host
// and port have been overwritten all the same, so use them only after true.
bool splitHostPort(const QByteArray &text, QByteArray &host, int &port)
{
    const qsizetype colon = text.lastIndexOf(':');
    if (colon <= 0)
        return false;
    bool ok = false;
    port = text.mid(colon + 1).toInt(&ok);
    host = text.left(colon);
    return ok && port > 0 && port < 65536;
}

// Copies whatever arrives on either socket to the other until both directions end.
void relay(int a, int b)
{
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    bool open[2] = {true, true};
    char buffer[65536];
    while (open[0] || open[1]) {
        // A socket at end of stream stays readable forever, so POLLIN is dropped for a finished
        // side; otherwise poll() would return at once each time while the other direction is still
        // running.
        fds[0].events = open[0] ? POLLIN : 0;
        fds[1].events = open[1] ? POLLIN : 0;
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (!open[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof(buffer), 0);
            const int other = fds[1 - i].fd;
            if (n <= 0) {
                // End of stream is passed on as a half-close: the other side sees that no more
                // data comes but can still send its answer. Only an error ends both directions at
                // once.
                open[i] = false;
                ::shutdown(other, SHUT_WR);
                if (n < 0)
                    return;
                continue;
            }
            if (!sendAll(other, buffer, size_t(n)))
                return;
        }
    }
}

} // namespace

// Shared state of the proxy and its threads. The threads hold plain pointers to it, so it has to
// outlive them; the destructor of TestProxy ensures that by calling stop() first.
struct TestProxy::Private {
    QByteArray user;
    QByteArray password;
    int listenFd = -1;
    quint16 port = 0;
    std::thread acceptThread;
    std::atomic<bool> stopping{false};

    // Guards the log, the upstream ports, the open sockets and the workers below. Don't hold it
    // while joining a worker, because workers need it to finish.
    mutable std::mutex lock;
    QList<Entry> entries;
    QSet<int> upstream;
    std::vector<int> openFds; // every socket a connection thread holds, for stop()
    std::vector<std::thread> workers;

    void note(Kind kind, const QByteArray &target)
    {
        std::lock_guard guard(lock);
        entries.append({kind, target});
    }
    // Registers a socket so that stop() can wake a thread blocked on it. A socket that arrives
    // after stop() has walked the list is shut down here instead; since the flag is set under the
    // same lock, none slips between the two.
    void hold(int fd)
    {
        std::lock_guard guard(lock);
        openFds.push_back(fd);
        if (stopping)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Takes the socket off the list before closing it. The other way round, the system could reuse
    // the number while it is still listed, and stop() would shut down a stranger's socket.
    void release(int fd)
    {
        {
            std::lock_guard guard(lock);
            std::erase(openFds, fd);
        }
        ::close(fd);
    }
    // Connects and registers the socket; the caller owns it and must give it back through
    // release(). The local port is recorded before the caller can send anything, so by the time a
    // server sees a request, upstreamPorts() already contains its peer port.
    int openUpstream(const QByteArray &host, int port)
    {
        const int fd = connectTo(host, port);
        if (fd < 0)
            return -1;
        sockaddr_storage local{};
        socklen_t length = sizeof(local);
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0) {
            const int localPort = local.ss_family == AF_INET6
                ? ntohs(reinterpret_cast<sockaddr_in6 &>(local).sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in &>(local).sin_port);
            std::lock_guard guard(lock);
            upstream.insert(localPort);
        }
        hold(fd);
        return fd;
    }
    // Open to everyone when user and password are both empty. Otherwise the whole header value is
    // compared exactly, including the word "Basic": user "u" and password "p" need "Basic dTpw".
    bool credentialsOk(const QList<QByteArray> &headers) const
    {
        if (user.isEmpty() && password.isEmpty())
            return true;
        return headerValue(headers, "Proxy-Authorization") == "Basic " + QByteArray(user + ':' + password).toBase64();
    }

    void serve(int client);
    void serveHttp(int client, Reader &reader);
    void serveSocks(int client, Reader &reader);
    bool forwardBody(Reader &reader, const QList<QByteArray> &headers, int to);
};

// Owns the client socket for the whole connection: the handlers just return on any failure and the
// socket is closed here. A client that leaves without a byte goes to serveHttp(), which finds no
// head and returns.
void TestProxy::Private::serve(int client)
{
    hold(client);
    Reader reader(client);
    if (reader.startsWith('\x05'))
        serveSocks(client, reader);
    else
        serveHttp(client, reader);
    release(client);
}

// Passes one request body on unchanged and stops exactly at its end, so that the next head can be
// read from the same connection. Chunked encoding takes precedence over Content-Length; with
// neither header there is no body and the result is true.
bool TestProxy::Private::forwardBody(Reader &reader, const QList<QByteArray> &headers, int to)
{
    if (headerValue(headers, "Transfer-Encoding").toLower().contains("chunked")) {
        for (;;) {
            QByteArray sizeLine;
            if (!reader.line(sizeLine) || !sendAll(to, sizeLine))
                return false;
            bool ok = false;
            // The size is hexadecimal and may carry an extension after ';', which is sent on but
            // not counted. "1a" means 26 bytes, and 28 are forwarded below because a line break
            // closes the chunk.
            const qint64 size = sizeLine.trimmed().split(';').first().toLongLong(&ok, 16);
            if (!ok)
                return false;
            if (size == 0) {
                // After the last chunk come optional trailer lines; an empty line ends them and
                // the body.
                QByteArray trailer;
                do {
                    if (!reader.line(trailer) || !sendAll(to, trailer))
                        return false;
                } while (trailer != "\r\n");
                return true;
            }
            if (!reader.forward(size + 2, to))
                return false;
        }
    }
    const QByteArray length = headerValue(headers, "Content-Length");
    return length.isEmpty() || reader.forward(length.toLongLong(), to);
}

void TestProxy::Private::serveHttp(int client, Reader &reader)
{
    int server = -1;
    QByteArray serverTarget;
    std::thread back;
    for (;;) {
        QByteArray head;
        if (!reader.head(head))
            break;
        // Trimming removes the '\r' left by splitting at '\n'. The end of the head leaves empty
        // entries in the list, which are skipped when the headers are written out again.
        QList<QByteArray> lines = head.split('\n');
        for (QByteArray &line : lines)
            line = line.trimmed();
        const QList<QByteArray> requestLine = lines.value(0).split(' ');
        if (requestLine.size() != 3)
            break;
        const QByteArray &method = requestLine.at(0);
        const QByteArray &target = requestLine.at(1);
        const QList<QByteArray> headers = lines.mid(1);
        if (!credentialsOk(headers)) {
            note(Kind::Refused, target);
            sendAll(client, QByteArray("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                       "Proxy-Authenticate: Basic realm=\"test\"\r\n"
                                       "Content-Length: 0\r\nConnection: close\r\n\r\n"));
            break;
        }
        if (method == "CONNECT") {
            QByteArray host;
            int port = 0;
            const int tunnel = splitHostPort(target, host, port) ? openUpstream(host, port) : -1;
            if (tunnel < 0) {
                sendAll(client, QByteArray("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"));
                break;
            }
            note(Kind::Tunnel, target);
            if (sendAll(client, QByteArray("HTTP/1.1 200 Connection established\r\n\r\n"))
                && sendAll(tunnel, reader.takeBuffered()))
                relay(client, tunnel);
            release(tunnel);
            break;
        }
        // A request in absolute form: "http://host:port/path?query".
        if (!target.startsWith("http://"))
            break;
        const qsizetype slash = target.indexOf('/', 7);
        const QByteArray authority = target.mid(7, slash < 0 ? -1 : slash - 7);
        const QByteArray path = slash < 0 ? QByteArray("/") : target.mid(slash);
        // The server connection is opened by the first request and reused by later ones, and so is
        // the thread that carries replies back.
        if (server < 0) {
            QByteArray host;
            int port = 80;
            if (!splitHostPort(authority, host, port) || (server = openUpstream(host, port)) < 0) {
                sendAll(client, QByteArray("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
                break;
            }
            serverTarget = authority;
            // Replies go back as they come; requests are taken apart one by one.
            back = std::thread([client, server] {
                char buffer[65536];
                for (;;) {
                    const ssize_t n = ::recv(server, buffer, sizeof(buffer), 0);
                    if (n <= 0 || !sendAll(client, buffer, size_t(n)))
                        break;
                }
                ::shutdown(client, SHUT_RDWR);
            });
        } else if (authority != serverTarget) {
            break; // one server per connection is all the tests need
        }
        note(Kind::Forwarded, target);
        // The server gets the path alone instead of the absolute address. Headers meant for the
        // proxy are dropped, so the credentials don't travel on.
        QByteArray out = method + ' ' + path + ' ' + requestLine.at(2) + "\r\n";
        for (const QByteArray &line : headers) {
            if (line.isEmpty())
                continue;
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            if (name == "proxy-authorization" || name == "proxy-connection")
                continue;
            out += line + "\r\n";
        }
        out += "\r\n";
        if (!sendAll(server, out) || !forwardBody(reader, headers, server))
            break;
    }
    if (server >= 0) {
        ::shutdown(server, SHUT_RDWR);
        back.join();
        release(server);
    }
}

void TestProxy::Private::serveSocks(int client, Reader &reader)
{
    QByteArray greeting;
    // The greeting is a version, a count and that many method bytes. For 05 01 00 the second read
    // takes one byte and leaves just the method list in greeting.
    if (!reader.exact(2, greeting) || !reader.exact(quint8(greeting.at(1)), greeting))
        return;
    const bool login = !user.isEmpty() || !password.isEmpty();
    // Method 2 is user name and password, method 0 is no login. The client has to offer the one
    // this proxy is set up for, else it gets 0xff, none acceptable.
    const char wanted = login ? '\x02' : '\x00';
    if (!greeting.contains(wanted)) {
        // The target is empty because the client has not yet said where it wants to go.
        note(Kind::Refused, {});
        sendAll(client, QByteArray("\x05\xff", 2));
        return;
    }
    if (!sendAll(client, QByteArray("\x05", 1) + wanted))
        return;
    if (login) {
        QByteArray part, name, secret;
        if (!reader.exact(2, part) || !reader.exact(quint8(part.at(1)), name) || !reader.exact(1, part)
            || !reader.exact(quint8(part.at(0)), secret))
            return;
        if (name != user || secret != password) {
            note(Kind::Refused, {});
            // The length is given explicitly in these replies because they may contain zero bytes,
            // which would end a C string.
            sendAll(client, QByteArray("\x01\x01", 2));
            return;
        }
        if (!sendAll(client, QByteArray("\x01\x00", 2)))
            return;
    }
    // The request starts with version, command, a reserved byte and the address type. Only command
    // 1, CONNECT, is served.
    QByteArray request, address, portBytes;
    if (!reader.exact(4, request) || request.at(1) != '\x01')
        return;
    QByteArray host;
    switch (request.at(3)) {
    case '\x01':
        if (!reader.exact(4, address))
            return;
        host = QByteArray::number(quint8(address[0])) + '.' + QByteArray::number(quint8(address[1])) + '.'
            + QByteArray::number(quint8(address[2])) + '.' + QByteArray::number(quint8(address[3]));
        break;
    // A name comes with a length byte in front. connectTo() then accepts "localhost" or a loopback
    // address written as text.
    case '\x03':
        if (!reader.exact(1, address) || !reader.exact(quint8(address.at(0)), host))
            return;
        break;
    case '\x04': {
        if (!reader.exact(16, address))
            return;
        char text[INET6_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET6, address.constData(), text, sizeof(text));
        host = text;
        break;
    }
    default:
        return;
    }
    if (!reader.exact(2, portBytes))
        return;
    // The port comes high byte first: 0x1F 0x90 is 31 * 256 + 144 = 8080. The casts keep bytes
    // above 0x7F from turning negative where char is signed.
    const int port = (quint8(portBytes[0]) << 8) | quint8(portBytes[1]);
    const int server = openUpstream(host, port);
    if (server < 0) {
        sendAll(client, QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        return;
    }
    note(Kind::Socks, host + ':' + QByteArray::number(port));
    if (sendAll(client, QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10))
        && sendAll(server, reader.takeBuffered()))
        relay(client, server);
    release(server);
}

TestProxy::TestProxy(QByteArray user, QByteArray password)
    : d(std::make_unique<Private>())
{
    d->user = std::move(user);
    d->password = std::move(password);
}

TestProxy::~TestProxy()
{
    stop();
}

// Calling it again while listening returns the same port. The address is bound with port 0, so the
// system picks a free one and getsockname() reads it back. On failure listenFd returns to -1,
// which lets a later call try again.
quint16 TestProxy::start()
{
    if (d->listenFd >= 0)
        return d->port;
    d->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (d->listenFd < 0 || ::bind(d->listenFd, reinterpret_cast<sockaddr *>(&address), length) != 0
        || ::listen(d->listenFd, 64) != 0
        || ::getsockname(d->listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (d->listenFd >= 0)
            ::close(d->listenFd);
        d->listenFd = -1;
        throw std::runtime_error("the test proxy cannot listen");
    }
    d->port = ntohs(address.sin_port);
    d->stopping = false;
    Private *p = d.get();
    d->acceptThread = std::thread([p] {
        for (;;) {
            const int client = ::accept4(p->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            // stop() shuts the listening socket down, which makes accept4() fail and ends this
            // thread. An interrupted call or a client that gave up early is no reason to stop.
            if (client < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            if (p->stopping) {
                ::close(client);
                return;
            }
            const int yes = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
            std::lock_guard guard(p->lock);
            p->workers.emplace_back([p, client] { p->serve(client); });
        }
    });
    return d->port;
}

// The order matters: raise the flag and wake the workers, end the accept thread, and only then
// collect the workers, as no new ones can appear by then. Log and ports survive until clear(), and
// start() may be called again.
void TestProxy::stop()
{
    if (d->listenFd < 0)
        return;
    {
        std::lock_guard guard(d->lock);
        d->stopping = true;
        for (int fd : d->openFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(d->listenFd, SHUT_RDWR);
    d->acceptThread.join();
    ::close(d->listenFd);
    d->listenFd = -1;
    std::vector<std::thread> workers;
    {
        std::lock_guard guard(d->lock);
        workers.swap(d->workers);
    }
    // Joined without the lock, because each worker still takes it in release() and would otherwise
    // wait forever.
    for (std::thread &worker : workers)
        worker.join();
}

quint16 TestProxy::port() const
{
    return d->port;
}

QList<TestProxy::Entry> TestProxy::log() const
{
    std::lock_guard guard(d->lock);
    return d->entries;
}

int TestProxy::count(Kind kind) const
{
    std::lock_guard guard(d->lock);
    int n = 0;
    for (const Entry &entry : d->entries)
        n += entry.kind == kind ? 1 : 0;
    return n;
}

QSet<int> TestProxy::upstreamPorts() const
{
    std::lock_guard guard(d->lock);
    return d->upstream;
}

// Forgets the ports of connections that are still open too. A client that keeps its connection
// alive goes on through a port that is no longer listed, so clear before it connects if the ports
// are to be checked.
void TestProxy::clear()
{
    std::lock_guard guard(d->lock);
    d->entries.clear();
    d->upstream.clear();
}
