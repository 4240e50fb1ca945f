// The stand-in's request parsing on any request line of the routes the client uses: the
// target is split into path and query as cpp-httplib does, decoded, and dispatched as a GET
// over a small disk. Nothing may crash, every answer is a real status, and every cloud path
// in the query either is refused or resolves strictly inside the served folder, off the
// server's own folder and never through a symbolic link.
#include "devserverprivate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

const QString Token = u"fuzz-token-0123456789"_s;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Disk {
    QTemporaryDir dir;
    std::unique_ptr<DevServer::Private> server;

    Disk()
    {
        const QString root = dir.path() + u"/disk"_s;
        for (const QString &rel : {u"Документы/a.txt"_s, u"b/c/d.bin"_s, u"e f+g.txt"_s}) {
            QDir().mkpath(QFileInfo(root + u'/' + rel).path());
            QFile file(root + u'/' + rel);
            if (file.open(QIODevice::WriteOnly))
                file.write("content");
        }
        QFile::link(u"/etc"_s, root + u"/link"_s);
        server = std::make_unique<DevServer::Private>(DevServer::Options{root, Token});
        DiskStore &store = server->store();
        store.setOrigin(u"http://127.0.0.1:1"_s);
        store.remove(store.resolve(u"disk:/e f+g.txt"_s), false);
        store.publish(store.resolve(u"disk:/b"_s), "{}");
    }
};

Disk &disk()
{
    static Disk instance;
    return instance;
}

// What cpp-httplib hands a handler as the path: percent-decoded, "+" kept.
std::string decodedPath(const std::string &raw)
{
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(raw)).toStdString();
}

void checkResolved(DiskStore &store, const QString &value)
{
    DiskStore::Loc loc;
    try {
        loc = store.resolve(value);
    } catch (const DevWire::HttpError &e) {
        check(e.status == 400 || e.status == 404);
        return;
    }
    const QString root = store.root();
    check(loc.abs == root || loc.abs.startsWith(root + u'/'));
    check(loc.abs == (loc.rel.isEmpty() ? root : root + u'/' + loc.rel));
    const QStringList parts = loc.rel.split(u'/');
    check(loc.rel.isEmpty() || parts.first() != QLatin1StringView(DiskStore::Reserved));
    QString current = root;
    for (const QString &part : parts) {
        if (loc.rel.isEmpty())
            break;
        check(!part.isEmpty() && part != u"."_s && part != u".."_s);
        current += u'/' + part;
        struct stat st{};
        if (::lstat(QFile::encodeName(current).constData(), &st) != 0)
            break;
        check(!S_ISLNK(st.st_mode));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Disk &d = disk();
    const std::string target(reinterpret_cast<const char *>(data), size);
    if (target.empty() || target.front() != '/' || target.find_first_of("\r\n") != std::string::npos)
        return 0; // no request line would carry it

    httplib::Request req;
    req.method = "GET";
    req.target = target;
    const size_t q = target.find('?');
    req.path = decodedPath(target.substr(0, q));
    req.headers.emplace("Authorization", "OAuth " + Token.toStdString());
    req.remote_addr = "127.0.0.1";
    req.remote_port = 1;
    httplib::Response res;
    d.server->handle(req, res, nullptr);
    check(res.status >= 200 && res.status <= 599);

    if (q != std::string::npos) {
        for (const auto &[name, value] : DevWire::parseQuery(QByteArray::fromStdString(target.substr(q + 1)))) {
            if (name == u"path"_s || name == u"from"_s)
                checkResolved(d.server->store(), value);
        }
    }
    // Each input starts from the same state: no records, no handed-out transfer addresses
    // (and libFuzzer's leak check sees no memory kept from one input to the next).
    std::lock_guard guard(d.server->lock);
    d.server->recorded.clear();
    d.server->recordedIds.clear();
    d.server->uploads.clear();
    d.server->downloads.clear();
    return 0;
}
