// Idle sync run over a synced tree: 10,000 files in 1,000 folders (depth <= 5) on the in-process
// stand-in server. Reports the requests of the run (goal: exactly the listing pages, no per-file
// request), its time, the process's peak resident memory during the run, and the longest time
// the event loop was blocked. As a reference, it times per-file existence requests on a sample
// and extrapolates what probing every file would cost.
//
//   nimbrel-bench-sync [--files-per-folder N] [--folders N]

#include "devserver.h"

#include "api/diskapiclient.h"
#include "platform/serviceconfig.h"
#include "sync/syncengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// VmRSS or VmHWM of this process in KiB.
qint64 procStatusKiB(const char *field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Resets VmHWM to the current RSS (Linux >= 4.0), so the next read is the peak since now.
void resetPeakRss()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The longest gap between ticks of a 1 ms precise timer while it runs.
class LoopWatch
{
public:
    LoopWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_timer.stop();
        return std::max(m_longest, m_clock.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// Folders of the tree, breadth first, depth 1..5, as relative paths.
QStringList makeFolders(int count)
{
    const int perLevel[] = {10, 3, 3, 3, 3};
    QStringList all;
    QStringList level{QString()};
    for (int depth = 0; depth < 5 && all.size() < count; ++depth) {
        QStringList next;
        for (const QString &parent : std::as_const(level)) {
            for (int i = 0; i < perLevel[depth] && all.size() + next.size() < count; ++i)
                next << (parent.isEmpty() ? QString() : parent + u'/') + u"d%1-%2"_s.arg(depth + 1).arg(i);
        }
        all += next;
        level = next;
    }
    return all;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QCoro::Task<void> probeSample(std::shared_ptr<DiskAPIClient> api, QStringList paths)
{
    for (const QString &path : paths)
        co_await api->resource(path, 500, 0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int folderCount = 1000;
    int filesPerFolder = 10;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == u"--folders")
            folderCount = args.at(i + 1).toInt();
        else if (args.at(i) == u"--files-per-folder")
            filesPerFolder = args.at(i + 1).toInt();
    }

    QTemporaryDir dir;
    const QString cloud = dir.filePath(u"cloud"_s);
    const QString local = dir.filePath(u"local"_s);
    const QStringList folders = makeFolders(folderCount);
    int maxDepth = 0;
    QStringList files;
    const QByteArray content(200, 'x');
    for (const QString &folder : folders) {
        maxDepth = std::max<int>(maxDepth, folder.count(u'/') + 1);
        for (const QString &root : {cloud, local})
            QDir().mkpath(root + u'/' + folder);
        for (int i = 0; i < filesPerFolder; ++i) {
            const QString rel = folder + u"/file-%1.txt"_s.arg(i);
            files << rel;
            if (!writeFile(cloud + u'/' + rel, content) || !writeFile(local + u'/' + rel, content)) {
                std::fprintf(stderr, "cannot write the tree\n");
                return 1;
            }
        }
    }

    DevServer::Options options;
    options.root = cloud;
    options.token = u"bench-token"_s;
    DevServer server(options);
    server.start();
    auto api = std::make_shared<DiskAPIClient>(options.token, ServiceConfig::forOrigin(server.origin()));

    QSettings settings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
    SyncPolicyStore policy;
    policy.globalMode = SyncMode::everywhere;
    settings.setValue(u"SyncPolicyStore"_s, policy.toJson());
    SyncEngine engine(&settings);
    engine.setSyncFolder(local);
    engine.setApi(api);

    // Expected listing pages: every folder (and the root) in pages of 500 children.
    qint64 expectedPages = 0;
    {
        QHash<QString, int> children;
        children.insert(QString(), 0);
        for (const QString &folder : folders) {
            const qsizetype slash = folder.lastIndexOf(u'/');
            children[slash < 0 ? QString() : folder.left(slash)] += 1;
            children[folder] += filesPerFolder;
        }
        for (int n : std::as_const(children))
            expectedPages += std::max(1, (n + 499) / 500);
    }

    // A first run to warm the server's metadata and the file-system caches, then the measured one.
    QCoro::waitFor(engine.syncNow());
    if (engine.state() != SyncState::success()) {
        std::fprintf(stderr, "warm-up run failed: %s\n", qPrintable(engine.state().message()));
        return 1;
    }
    server.clearRequests();
    const qint64 rssBefore = procStatusKiB("VmRSS:");
    resetPeakRss();
    LoopWatch watch;
    watch.start();
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(engine.syncNow());
    const qint64 runMs = clock.elapsed();
    const qint64 blockedMs = watch.stop();
    const qint64 peak = procStatusKiB("VmHWM:");

    const auto requests = server.requests();
    qint64 listings = 0;
    for (const auto &request : requests) {
        if (request.route() == u"GET /v1/disk/resources" && request.queryItem(u"limit"_s) == u"500")
            ++listings;
    }

    // Reference: what one existence request per file would cost, timed on a sample.
    const int sample = std::min<int>(1000, files.size());
    QStringList sampled;
    for (int i = 0; i < sample; ++i)
        sampled << u"/"_s + files.at(i * (files.size() / sample));
    clock.restart();
    QCoro::waitFor(probeSample(api, sampled));
    const double perProbeMs = double(clock.elapsed()) / sample;

    std::printf("tree: %lld files in %lld folders, depth <= %d\n", qint64(files.size()),
                qint64(folders.size()), maxDepth);
    std::printf("idle run: state %s, %lld ms\n", qPrintable(rawValue(engine.state().kind())), runMs);
    std::printf("requests: %lld (listing pages %lld, expected %lld; other %lld)\n",
                qint64(requests.size()), listings, expectedPages, qint64(requests.size()) - listings);
    std::printf("longest event-loop block: %lld ms\n", blockedMs);
    std::printf("resident memory: %lld KiB before the run, peak %lld KiB during it "
                "(process with the in-process server)\n", rssBefore, peak);
    std::printf("reference: one probe per file ~%.2f ms -> %.1f s extra per run for %lld files\n",
                perProbeMs, perProbeMs * files.size() / 1000.0, qint64(files.size()));
    return requests.size() == listings && listings == expectedPages ? 0 : 1;
}
