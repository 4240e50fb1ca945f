// Idle sync runs over a synced tree with a journal, on the in-process stand-in server: 10,000
// files in 1,000 folders (depth <= 5), and 50,000 files in one folder. For each, over several idle
// runs (5 unless told): the requests of each run (goal: exactly the listing pages), the files
// hashed (goal: none), the median time, the process's peak resident memory during the runs, and
// the longest time the event loop was blocked in any of them (goal: 50 ms). The walk's cost
// against curl on the same pages is nimbrel-bench-walk's (whole processes, the stand-in apart).
// Then a synced folder of 100 MiB renamed here and renamed back in the cloud (goal: no bytes
// up or down, one cloud move). The figures end the output, one line per goal: "name measured goal ok|MISS"; the exit status
// is 1 when any goal is missed.
//
//   nimbrel-bench-sync [--files-per-folder N --folders N] [--runs N]   (one tree instead of both)
//   nimbrel-bench-sync --only idle|rename                              (that part alone)

#include "devserver.h"

#include "api/diskapiclient.h"
#include "platform/serviceconfig.h"
#include "sync/syncengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QHash>
#include <QUuid>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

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

struct Goal {
    QString name;
    qint64 measured;
    qint64 goal;
    bool ok;
};

// The in-process stand-in serving cloud, and an engine that syncs local with it in mode
// everywhere, its settings and journal in dir.
struct SyncedPair {
    SyncedPair(const QString &cloud, const QString &local, const QTemporaryDir &dir)
        : server(options(cloud))
        , settings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat)
    {
        server.start();
        api = std::make_shared<DiskAPIClient>(u"bench-token"_s, ServiceConfig::forOrigin(server.origin()));
        SyncPolicyStore policy;
        policy.globalMode = SyncMode::everywhere;
        settings.setValue(u"SyncPolicyStore"_s, policy.toJson());
        engine = std::make_unique<SyncEngine>(&settings);
        engine->setSyncFolder(local);
        engine->setJournalFolder(dir.filePath(u"journal"_s));
        engine->setAccountKey(u"bench-account"_s);
        engine->setApi(api);
    }
    static DevServer::Options options(const QString &cloud)
    {
        DevServer::Options options;
        options.root = cloud;
        options.token = u"bench-token"_s;
        return options;
    }

    DevServer server;
    std::shared_ptr<DiskAPIClient> api;
    QSettings settings;
    std::unique_ptr<SyncEngine> engine;
};

// One tree, synced once, then the measured idle runs.
bool runScenario(const QString &label, int folderCount, int filesPerFolder, int idleRuns, QList<Goal> &goals)
{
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
            // Both sides hold the same bytes: the first run compares them and records the
            // journal (no downloads, whose flushes to disk would dominate the set-up).
            if (!writeFile(cloud + u'/' + rel, content) || !writeFile(local + u'/' + rel, content)) {
                std::fprintf(stderr, "cannot write the tree\n");
                return false;
            }
        }
    }

    SyncedPair pair(cloud, local, dir);
    DevServer &server = pair.server;
    SyncEngine &engine = *pair.engine;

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

    // The first run records the journal; then the measured idle run.
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(engine.syncNow());
    const qint64 firstMs = clock.elapsed();
    if (engine.state() != SyncState::success()) {
        std::fprintf(stderr, "first run failed: %s\n", qPrintable(engine.state().message()));
        return false;
    }
    // The measured idle runs: each one's figures, the worst of them (and the median time) count.
    const qint64 rssBefore = procStatusKiB("VmRSS:");
    QList<qint64> runTimes, blocks;
    qint64 peak = 0;
    qint64 worstExtra = 0;   // requests beyond the listing pages
    qint64 listings = 0;     // listing pages of the last run
    bool pagesAsExpected = true;
    int worstHashed = 0;
    int worstTransfers = 0;
    bool success = true;
    for (int i = 0; i < idleRuns; ++i) {
        server.clearRequests();
        resetPeakRss();
        LoopWatch watch;
        watch.start();
        clock.restart();
        QCoro::waitFor(engine.syncNow());
        runTimes << clock.elapsed();
        blocks << watch.stop();
        peak = std::max(peak, procStatusKiB("VmHWM:"));
        const SyncEngine::RunStats stats = engine.lastRunStats();
        worstHashed = std::max(worstHashed, stats.filesHashed);
        worstTransfers = std::max(worstTransfers, stats.transfers);
        success = success && engine.state() == SyncState::success();
        const auto requests = server.requests();
        listings = 0;
        for (const auto &request : requests) {
            if (request.route() == u"GET /v1/disk/resources" && request.queryItem(u"limit"_s) == u"500")
                ++listings;
        }
        worstExtra = std::max(worstExtra, qint64(requests.size()) - listings);
        pagesAsExpected = pagesAsExpected && listings == expectedPages;
    }
    const qint64 blockedMs = *std::max_element(blocks.cbegin(), blocks.cend());
    QList<qint64> sortedTimes = runTimes;
    std::sort(sortedTimes.begin(), sortedTimes.end());
    const qint64 runMs = sortedTimes.at(sortedTimes.size() / 2);
    const auto joined = [](const QList<qint64> &values) {
        QStringList texts;
        for (qint64 value : values)
            texts << QString::number(value);
        return texts.join(u' ');
    };

    std::printf("[%s] tree: %lld files in %lld folders, depth <= %d; first run %lld ms\n", qPrintable(label),
                qint64(files.size()), qint64(folders.size()), maxDepth, firstMs);
    std::printf("[%s] %d idle runs: state %s, min %lld / median %lld / max %lld ms (each: %s), files hashed <= %d,"
                " transfers <= %d\n",
                qPrintable(label), idleRuns, success ? "success" : "FAILED", sortedTimes.first(), runMs,
                sortedTimes.last(), qPrintable(joined(runTimes)),
                worstHashed, worstTransfers);
    std::printf("[%s] requests per run: listing pages %lld (expected %lld), other <= %lld\n", qPrintable(label),
                listings, expectedPages, worstExtra);
    std::printf("[%s] longest event-loop block: %lld ms (each run: %s)\n", qPrintable(label), blockedMs,
                qPrintable(joined(blocks)));
    std::printf("[%s] resident memory: %lld KiB before the runs, peak %lld KiB during them "
                "(process with the in-process server)\n", qPrintable(label), rssBefore, peak);

    goals << Goal{label + u".requests-beyond-listing"_s, worstExtra, 0, success && worstExtra == 0 && pagesAsExpected}
          << Goal{label + u".files-hashed"_s, worstHashed, 0, worstHashed == 0}
          << Goal{label + u".longest-block-ms"_s, blockedMs, 50, blockedMs <= 50}
          << Goal{label + u".peak-rss-kib"_s, peak, 512 * 1024, peak <= 512 * 1024};
    return true;
}

// The bytes of every transfer task the engine shows, by task, however many there are (the
// engine keeps only the newest few).
class TaskBytes
{
public:
    explicit TaskBytes(SyncEngine &engine)
        : m_engine(engine)
    {
        QObject::connect(&engine, &SyncEngine::tasksChanged, &engine, [this] {
            for (const TransferTask &task : m_engine.tasks()) {
                qint64 &bytes = (task.kind == TransferTask::Kind::upload ? m_up : m_down)[task.id];
                bytes = std::max({bytes, task.bytesDone, task.bytesTotal});
            }
        });
    }
    void clear()
    {
        m_up.clear();
        m_down.clear();
    }
    qint64 total(TransferTask::Kind kind) const
    {
        qint64 sum = 0;
        for (qint64 bytes : kind == TransferTask::Kind::upload ? m_up : m_down)
            sum += bytes;
        return sum;
    }

private:
    SyncEngine &m_engine;
    QHash<QUuid, qint64> m_up, m_down;
};

// A synced folder of 100 files of 1 MiB renamed here (the run moves it in the cloud), then
// renamed back in the cloud (the run renames it here): no bytes go up or come down.
bool runRenameScenario(QList<Goal> &goals)
{
    const QString label = u"rename-100mib-folder"_s;
    QTemporaryDir dir;
    const QString cloud = dir.filePath(u"cloud"_s);
    const QString local = dir.filePath(u"local"_s);
    for (const QString &root : {cloud, local})
        QDir().mkpath(root + u"/Big"_s);
    for (int i = 0; i < 100; ++i) {
        // Each file other bytes, so that no two of them could be taken for one another.
        QByteArray content(1024 * 1024, char('a' + i % 26));
        content.replace(0, 16, QByteArray::number(i).rightJustified(16, '0'));
        const QString rel = u"/Big/part-%1.bin"_s.arg(i, 3, 10, QChar(u'0'));
        if (!writeFile(cloud + rel, content) || !writeFile(local + rel, content)) {
            std::fprintf(stderr, "cannot write the tree\n");
            return false;
        }
    }
    SyncedPair pair(cloud, local, dir);
    DevServer &server = pair.server;
    SyncEngine &engine = *pair.engine;
    const std::shared_ptr<DiskAPIClient> api = pair.api;
    TaskBytes transferred(engine);
    QCoro::waitFor(engine.syncNow()); // records the journal (the same bytes on both sides)
    if (engine.state() != SyncState::success()) {
        std::fprintf(stderr, "first run failed: %s\n", qPrintable(engine.state().message()));
        return false;
    }

    // Renamed here.
    if (!QDir().rename(local + u"/Big"_s, local + u"/Big renamed"_s)) {
        std::fprintf(stderr, "cannot rename the folder\n");
        return false;
    }
    server.clearRequests();
    transferred.clear();
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(engine.syncNow());
    const qint64 hereMs = clock.elapsed();
    const bool hereOk = engine.state() == SyncState::success() && QFileInfo::exists(cloud + u"/Big renamed"_s)
        && !QFileInfo::exists(cloud + u"/Big"_s);
    const qint64 uploaded = transferred.total(TransferTask::Kind::upload);
    const qint64 uploads = server.requestCount(u"PUT /transfer/upload/*"_s);
    const qint64 cloudMoves = server.requestCount(u"POST /v1/disk/resources/move"_s);
    const int hashedHere = engine.lastRunStats().filesHashed;

    // Renamed back in the cloud.
    const bool movedBack = QCoro::waitFor([](std::shared_ptr<DiskAPIClient> client) -> QCoro::Task<bool> {
        try {
            co_await client->move(u"/Big renamed"_s, u"/Big"_s, false);
        } catch (const std::exception &) {
            co_return false; // the old name came back: the figures above say why
        }
        co_return true;
    }(api));
    server.clearRequests();
    transferred.clear();
    clock.restart();
    QCoro::waitFor(engine.syncNow());
    const qint64 cloudMs = clock.elapsed();
    const bool cloudOk = movedBack && engine.state() == SyncState::success() && QFileInfo::exists(local + u"/Big"_s)
        && !QFileInfo::exists(local + u"/Big renamed"_s);
    const qint64 downloaded = transferred.total(TransferTask::Kind::download);
    const qint64 downloads = server.requestCount(u"GET /transfer/download/*"_s);

    std::printf("[%s] renamed here: %s in %lld ms, %lld cloud moves, %lld uploads (%lld bytes), %d files hashed\n",
                qPrintable(label), hereOk ? "success" : "FAILED", hereMs, cloudMoves, uploads, uploaded, hashedHere);
    std::printf("[%s] renamed in the cloud: %s in %lld ms, %lld downloads (%lld bytes)\n", qPrintable(label),
                cloudOk ? "success" : "FAILED", cloudMs, downloads, downloaded);
    goals << Goal{label + u".upload-bytes"_s, uploaded, 0, hereOk && uploads == 0 && uploaded == 0}
          << Goal{label + u".cloud-moves"_s, cloudMoves, 1, hereOk && cloudMoves == 1}
          << Goal{label + u".download-bytes"_s, downloaded, 0, cloudOk && downloads == 0 && downloaded == 0};
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int folderCount = 0;
    int filesPerFolder = 0;
    int idleRuns = 5;
    QString only; // "idle" or "rename": that part alone
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == u"--folders")
            folderCount = args.at(i + 1).toInt();
        else if (args.at(i) == u"--files-per-folder")
            filesPerFolder = args.at(i + 1).toInt();
        else if (args.at(i) == u"--runs")
            idleRuns = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == u"--only")
            only = args.at(i + 1);
    }
    QList<Goal> goals;
    bool ran = true;
    if (folderCount > 0 && filesPerFolder > 0) {
        ran = runScenario(u"custom"_s, folderCount, filesPerFolder, idleRuns, goals);
    } else {
        if (only.isEmpty() || only == u"idle") {
            ran = runScenario(u"idle-10k-in-1000-folders"_s, 1000, 10, idleRuns, goals)
                && runScenario(u"idle-50k-in-one-folder"_s, 1, 50'000, idleRuns, goals);
        }
        if (ran && (only.isEmpty() || only == u"rename"))
            ran = runRenameScenario(goals);
    }
    bool allOk = ran;
    for (const Goal &goal : std::as_const(goals)) {
        std::printf("%s %lld %lld %s\n", qPrintable(goal.name), goal.measured, goal.goal, goal.ok ? "ok" : "MISS");
        allOk = allOk && goal.ok;
    }
    return allOk ? 0 : 1;
}
