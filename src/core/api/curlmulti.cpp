/*
 * Lets libcurl run many transfers at once without blocking. Adding a request makes libcurl ask for
 * a timer through timerCallback; when that or a socket notifier fires, timeout() or socketEvent()
 * hands control back to libcurl, which may adjust its timer and sockets through the two callbacks,
 * and drainMessages() then completes the finished requests. The set of running requests decides
 * who may still be told anything: a request outside it is never touched through the pointer stored
 * in its handle. The helpers at the top work out which proxy an address needs.
 */
#include "curlmulti.h"

#include "curlrequest.h"
#include "errors.h"

#include <QCoreApplication>
#include <QNetworkProxyFactory>
#include <QSocketNotifier>

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

void initLibrary()
{
    // curl_global_init must come before other libcurl use and run once per process, even when
    // several clients are constructed on different threads.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The environment variable by its lowercase name, else by its uppercase one.
QByteArray environment(const char *lowercase)
{
    QByteArray value = qgetenv(lowercase);
    // A variable that is set but empty counts as unset, so the uppercase name still gets its turn.
    if (value.isEmpty())
        value = qgetenv(QByteArray(lowercase).toUpper().constData());
    return value.trimmed();
}

// no_proxy: a comma-separated list of host names (each also covering its subdomains, a leading
// dot allowed), addresses, optionally with ":port", or "*" for every host.
bool bypassesProxy(const QByteArray &noProxy, const QUrl &url)
{
    const QString host = url.host().toLower();
    const int port = url.port(url.scheme() == u"https"_s ? 443 : 80);
    for (QByteArray entry : noProxy.split(',')) {
        entry = entry.trimmed().toLower();
        if (entry.isEmpty())
            continue;
        if (entry == "*")
            return true;
        QString name = QString::fromLatin1(entry);
        const qsizetype colon = name.lastIndexOf(u':');
        // One colon after the first character marks a port: "example.org:8080" becomes the name
        // "example.org" and applies only when the URL's port, given or default, is 8080. A bare
        // IPv6 address such as "::1" has more colons and stays whole.
        if (colon > 0 && !name.endsWith(u']') && name.count(u':') == 1) {
            bool ok = false;
            const int entryPort = name.mid(colon + 1).toInt(&ok);
            if (!ok || entryPort != port)
                continue;
            name.truncate(colon);
        }
        if (name.startsWith(u'[') && name.endsWith(u']'))
            name = name.mid(1, name.size() - 2);
        if (name.startsWith(u'.'))
            name.remove(0, 1);
        // The added dot keeps the match on a label boundary: "example.org" covers "a.example.org"
        // but not "myexample.org".
        if (host == name || host.endsWith(u'.' + name))
            return true;
    }
    return false;
}

QByteArray proxyAddress(const char *scheme, const QString &host, int port)
{
    const QByteArray name = host.contains(u':') ? '[' + host.toLatin1() + ']' : QUrl::toAce(host);
    return QByteArray(scheme) + "://" + name + ':' + QByteArray::number(port);
}

// The environment first (as other programs of the system read it), then the desktop's settings.
QByteArray systemProxy(const QUrl &url)
{
    // An empty result means a direct connection, and a no_proxy match also rules out the desktop's
    // settings.
    if (bypassesProxy(environment("no_proxy"), url))
        return {};
    QByteArray proxy = environment(url.scheme() == u"https"_s ? "https_proxy" : "http_proxy");
    if (proxy.isEmpty())
        proxy = environment("all_proxy");
    if (!proxy.isEmpty())
        return proxy;
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    for (const QNetworkProxy &candidate : proxies) {
        // Qt describes a direct connection as an entry without a host, so it is skipped here like
        // an incomplete one; the first usable HTTP or SOCKS5 entry wins.
        if (candidate.hostName().isEmpty() || candidate.port() == 0)
            continue;
        if (candidate.type() == QNetworkProxy::HttpProxy)
            return proxyAddress("http", candidate.hostName(), candidate.port());
        if (candidate.type() == QNetworkProxy::Socks5Proxy)
            return proxyAddress("socks5h", candidate.hostName(), candidate.port());
    }
    return {};
}

// Guards the manual proxy host before it is joined into an address, where a '/' or '@' would
// change how the address is parsed. Colons pass because proxyAddress() brackets IPv6 addresses,
// and non-ASCII letters because it encodes them.
bool isPlainHostName(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (const QChar c : host) {
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u':' || c == u'_'))
            return false;
    }
    return true;
}

} // namespace

// The notifiers of one socket number; each stays null until libcurl first waits for that
// direction.
struct CurlMulti::Watch {
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
};

CurlMulti::CurlMulti(QObject *parent)
    : QObject(parent)
{
    initLibrary();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::socketCallback);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::timerCallback);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, MaxHostConnections);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CurlMulti::timeout);

    // Where this build of libcurl finds the system's trust store.
    if (CURL *probe = curl_easy_init()) {
        char *path = nullptr;
        // The assignment copies the path, so it outlives the probe handle.
        if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &path) == CURLE_OK && path)
            m_systemCaPath = path;
        curl_easy_cleanup(probe);
    }
    if (m_systemCaPath.isEmpty())
        m_systemCaPath = "/etc/ssl/certs";
}

CurlMulti::~CurlMulti()
{
    m_timer.stop();
    // Emptied before the loop, so that socketCallback() and remove() no longer find these requests
    // while their handles are detached.
    const QSet<CurlRequest *> running = std::exchange(m_running, {});
    for (CurlRequest *request : running) {
        curl_multi_remove_handle(m_multi, request->handle());
        request->abandon();
    }
    for (Watch *watch : std::as_const(m_watches)) {
        delete watch->read;
        delete watch->write;
        delete watch;
    }
    curl_multi_cleanup(m_multi);
}

void CurlMulti::setNetworkSettings(NetworkSettings settings)
{
    m_settings = std::move(settings);
    // Forgets the remembered answers, so the next request asks the system again. Requests already
    // started keep the proxy they were given.
    m_proxies.clear();
    m_downloadLimit.setRate(m_settings.maxDownloadRate);
    m_uploadLimit.setRate(m_settings.maxUploadRate);
}

QByteArray CurlMulti::proxyFor(const QUrl &url)
{
    switch (m_settings.proxyMode) {
    case NetworkSettings::ProxyMode::none:
        return {};
    case NetworkSettings::ProxyMode::manual:
        // CurlRequest::start() calls this before it creates its easy handle, so a throw here
        // leaves no half-configured transfer behind.
        if (!isPlainHostName(m_settings.proxyHost) || m_settings.proxyPort <= 0 || m_settings.proxyPort > 65535)
            throw DiskAPIError::transport(
                QCoreApplication::translate("CurlMulti", "Некорректный адрес прокси-сервера"));
        return proxyAddress(m_settings.proxyType == NetworkSettings::ProxyType::socks5 ? "socks5h" : "http",
                            m_settings.proxyHost, m_settings.proxyPort);
    case NetworkSettings::ProxyMode::system:
        break;
    }
    const QString origin = url.scheme() + u"://"_s + url.host() + u':' + QString::number(url.port());
    auto it = m_proxies.constFind(origin);
    // An empty answer is remembered too, so a direct origin does not repeat the system lookup.
    if (it == m_proxies.cend())
        it = m_proxies.insert(origin, systemProxy(url));
    return *it;
}

bool CurlMulti::add(CurlRequest *request)
{
    if (curl_multi_add_handle(m_multi, request->handle()) != CURLM_OK)
        return false;
    // Recorded only once libcurl has accepted the handle; after a refusal the caller must finish
    // the request itself.
    m_running.insert(request);
    return true;
}

void CurlMulti::remove(CurlRequest *request)
{
    // Safe to repeat: stopping a request and later destroying it both come here, and the second
    // call does nothing. Leaving the set first also keeps socketCallback() from updating a request
    // that is being detached.
    if (m_running.remove(request))
        curl_multi_remove_handle(m_multi, request->handle());
}

int CurlMulti::socketCallback(CURL *easy, curl_socket_t socket, int what, void *self, void *watchPointer)
{
    auto *multi = static_cast<CurlMulti *>(self);
    auto *watch = static_cast<Watch *>(watchPointer);
    char *owner = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
    // The pointer is only compared until the set confirms it. The request keeps the socket number
    // so that its tick() can poll for a peer that has closed.
    if (auto *request = reinterpret_cast<CurlRequest *>(owner); request && multi->m_running.contains(request))
        request->setSocket(what == CURL_POLL_REMOVE ? CURL_SOCKET_BAD : socket);
    if (what == CURL_POLL_REMOVE) {
        // A kept-alive connection is handed back here after every request and taken up again by
        // the next: its notifiers are only disabled, and found again by the socket's number (a
        // later socket with the same number gets them, which is just as right).
        if (watch) {
            for (QSocketNotifier *notifier : {watch->read, watch->write}) {
                if (notifier)
                    notifier->setEnabled(false);
            }
            // Clears libcurl's pointer for this socket, so its next use arrives with a null watch
            // and looks it up in m_watches.
            curl_multi_assign(multi->m_multi, socket, nullptr);
        }
        return 0;
    }
    if (!watch) {
        watch = multi->m_watches.value(socket);
        if (!watch) {
            watch = new Watch;
            multi->m_watches.insert(socket, watch);
        }
        curl_multi_assign(multi->m_multi, socket, watch);
    }
    // Creates and connects a notifier once per direction, then merely enables it; connecting again
    // would report each event twice.
    const auto ensure = [multi, socket](QSocketNotifier *&notifier, QSocketNotifier::Type type, int flag) {
        if (!notifier) {
            notifier = new QSocketNotifier(qintptr(socket), type, multi);
            connect(notifier, &QSocketNotifier::activated, multi,
                    [multi, socket, flag] { multi->socketEvent(socket, flag); });
        }
        notifier->setEnabled(true);
    };
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT)
        ensure(watch->read, QSocketNotifier::Read, CURL_CSELECT_IN);
    else if (watch->read)
        watch->read->setEnabled(false);
    // An idle socket is nearly always writable, so a write notifier left enabled would keep waking
    // the event loop.
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT)
        ensure(watch->write, QSocketNotifier::Write, CURL_CSELECT_OUT);
    else if (watch->write)
        watch->write->setEnabled(false);
    return 0;
}

int CurlMulti::timerCallback(CURLM *, long timeoutMs, void *self)
{
    auto *multi = static_cast<CurlMulti *>(self);
    // A negative time cancels the timer. Zero fires on the next pass of the event loop, which
    // avoids calling libcurl from inside its own callback. The cap of 86,400,000 ms keeps the
    // value within int.
    if (timeoutMs < 0)
        multi->m_timer.stop();
    else
        multi->m_timer.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void CurlMulti::socketEvent(curl_socket_t socket, int flags)
{
    int running = 0;
    curl_multi_socket_action(m_multi, socket, flags, &running);
    drainMessages();
}

void CurlMulti::timeout()
{
    int running = 0;
    curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
    drainMessages();
}

void CurlMulti::drainMessages()
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL *easy = message->easy_handle;
        // Copied now because the message does not survive curl_multi_remove_handle().
        const CURLcode code = message->data.result;
        char *owner = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
        auto *request = reinterpret_cast<CurlRequest *>(owner);
        curl_multi_remove_handle(m_multi, easy);
        // Removal from the set succeeds once, so a request completes at most once, and only after
        // its handle is detached.
        if (request && m_running.remove(request))
            request->complete(code);
    }
}
