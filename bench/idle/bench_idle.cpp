// Idle cost of the app with a synced folder: the store (built as the app builds it, headless)
// and its sync engine against a standalone stand-in server process, with 10,000 files in
// 1,000 folders synced on both sides. After the first run (which records the journal) and one
// full idle walk (its cost sets the pace of the next ones), the engine is left alone for a few
// minutes on its own schedule, and the CPU of this process (the stand-in is another process and
// is not counted) is taken per minute. Then the baseline, one resident libcurl process
// (nimbrel-curl-replay), sends the same requests on the same rhythm over one kept-alive
// connection (read back from the stand-in's record, with the same Accept-Encoding where the
// reply was compressed), and its CPU is taken the same way: in the process, after the same
// warm-up (a connection made and a first page fetched). Full walks that the window is too short
// to contain are counted at their pace: their measured cost times the window over the interval,
// the baseline's walk replayed by the same resident process. Last, the time for a local change
// to reach the cloud and for a cloud change to arrive here.
//
//   nimbrel-bench-idle [--minutes M] [--folders N] [--files-per-folder K] [--tick-ms MS]
//                      [--server PATH] [--replay PATH] [--keep DIR]
//
// It ends with one line per goal, "name measured goal ok|MISS", and exits 1 when one is missed.

#include "benchservices.h"
#include "wholeprocess.h"
#include "api/diskapiclient.h"
#include "auth/tokenstore.h"
#include "platform/desktopservices.h"
#include "platform/serviceconfig.h"
#include "store/appstore.h"
#include "sync/syncengine.h"
#include "sync/syncfolderwatcher.h"
#include "sync/syncpolicystore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <QCoroTask>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>


using namespace Qt::StringLiterals;

namespace {

struct Options {
    double minutes = 3;
    int folders = 1000;
    int filesPerFolder = 10;
    int tickMs = SyncEngine::defaultIntervalMs;
    QString server;
    QString replay; // nimbrel-curl-replay
    QString keep;
    int requests = 0; // > 0: only time that many listing requests (client and curl), for profiling
};

struct Goal {
    QString name;
    double measured = 0;
    double goal = 0;
    bool ok = false;
};

double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the event loop until done() or timeoutMs; whether done() came true.
template<typename Done>
bool waitUntil(Done done, int timeoutMs, int pollMs = 20)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(pollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

struct Recorded {
    qint64 atMs = 0;
    QString method;
    QString path;
    QString query;
    QString encoding; // the reply's content coding, empty when it went as it was
};

// The stand-in's control requests (not recorded themselves), with the token.
QJsonObject control(QNetworkAccessManager &manager, const QUrl &origin, const QString &token,
                    const QByteArray &method, const QString &path)
{
    QNetworkRequest request(origin.resolved(QUrl(path)));
    request.setRawHeader("Authorization", "OAuth " + token.toUtf8());
    QNetworkReply *reply = manager.sendCustomRequest(request, method);
    waitUntil([reply] { return reply->isFinished(); }, 30'000, 5);
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

QList<Recorded> recordedRequests(QNetworkAccessManager &manager, const QUrl &origin, const QString &token)
{
    QList<Recorded> list;
    const QJsonArray items = control(manager, origin, token, "GET", u"/control/requests"_s).value(u"requests"_s).toArray();
    for (const QJsonValue &value : items) {
        const QJsonObject o = value.toObject();
        list.append({qint64(o.value(u"atMs"_s).toDouble()), o.value(u"method"_s).toString(),
                     o.value(u"path"_s).toString(), o.value(u"query"_s).toString(),
                     o.value(u"contentEncoding"_s).toString()});
    }
    std::sort(list.begin(), list.end(), [](const Recorded &a, const Recorded &b) { return a.atMs < b.atMs; });
    return list;
}

QByteArray addressOf(const QUrl &origin, const Recorded &r)
{
    const QByteArray path = QUrl::toPercentEncoding(r.path, "/");
    return origin.toString().toUtf8() + path + (r.query.isEmpty() ? QByteArray() : QByteArray("?" + r.query.toUtf8()));
}

// What the resident baseline spent on each phase: CPU ms by phase name.
struct Replayed {
    bool ok = false;
    QHash<QString, double> cpuMs;
};

// The resident libcurl baseline over phases of recorded requests, each request at its offset
// (ms) from its phase's start; one warm-up request first.
Replayed replayResident(const Options &options, const QString &scratch, const QUrl &origin, const QString &token,
                        const QList<std::pair<QString, QList<std::pair<qint64, Recorded>>>> &phases,
                        const Recorded &warmup)
{
    Replayed replayed;
    const QString schedule = scratch + u"/replay.txt"_s;
    QByteArray text = "header Authorization: OAuth " + token.toUtf8() + "\nwarmup " + addressOf(origin, warmup) + '\n';
    for (const auto &[name, requests] : phases) {
        text += "phase " + name.toUtf8() + '\n';
        for (const auto &[offset, r] : requests) {
            text += QByteArray::number(std::max<qint64>(0, offset)) + ' '
                + (r.encoding.isEmpty() ? QByteArray("-") : r.encoding.toLatin1()) + ' ' + addressOf(origin, r) + '\n';
        }
    }
    if (!writeFile(schedule, text))
        return replayed;
    QProcess replay;
    replay.setProgram(options.replay);
    replay.setArguments({schedule});
    replay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    replay.start();
    if (!replay.waitForFinished(-1) || replay.exitStatus() != QProcess::NormalExit || replay.exitCode() != 0)
        return replayed;
    for (const QByteArray &line : replay.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() >= 3 && words.at(0) == "phase")
            replayed.cpuMs.insert(QString::fromUtf8(words.at(1)), words.at(2).toDouble());
    }
    replayed.ok = replayed.cpuMs.size() == phases.size();
    return replayed;
}

QString defaultServer()
{
    const QString beside = QCoreApplication::applicationDirPath() + u"/../../tools/devserver/nimbrel-devserver"_s;
    return QFileInfo(beside).canonicalFilePath();
}

QString defaultReplay()
{
    return QFileInfo(QCoreApplication::applicationDirPath() + u"/nimbrel-curl-replay"_s).canonicalFilePath();
}

} // namespace

int main(int argc, char **argv)
{
    // Everything the app would keep (settings, journal) goes to a folder of its own.
    QTemporaryDir scratchDir(QDir::tempPath() + u"/nimbrel-bench-idle-XXXXXX"_s);
    if (!scratchDir.isValid())
        return 2;
    const QString scratch = scratchDir.path();
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch + u"/data"_s));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch + u"/config"_s));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Nimbrel"_s);

    Options options;
    options.server = defaultServer();
    options.replay = defaultReplay();
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString &key = args.at(i);
        const QString &value = args.at(i + 1);
        if (key == u"--minutes")
            options.minutes = value.toDouble();
        else if (key == u"--folders")
            options.folders = value.toInt();
        else if (key == u"--files-per-folder")
            options.filesPerFolder = value.toInt();
        else if (key == u"--tick-ms")
            options.tickMs = value.toInt();
        else if (key == u"--server")
            options.server = value;
        else if (key == u"--replay")
            options.replay = value;
        else if (key == u"--keep")
            options.keep = value;
        else if (key == u"--requests")
            options.requests = value.toInt();
        else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(key));
            return 2;
        }
    }
    if (options.minutes <= 0 || options.folders <= 0 || options.filesPerFolder < 0 || options.server.isEmpty()
        || options.replay.isEmpty()) {
        std::fprintf(stderr, "bad options (are the stand-in and the replay built? --server PATH, --replay PATH)\n");
        return 2;
    }

    const QString cloud = scratch + u"/cloud"_s;
    const QString local = scratch + u"/local"_s;
    std::printf("tree: %d folders x %d files on both sides...\n", options.folders, options.filesPerFolder);
    std::fflush(stdout);
    if (!makeSyncedTree({cloud, local}, options.folders, options.filesPerFolder))
        return 2;

    // The stand-in, a process of its own on a free port.
    const QString token = u"bench-idle-"_s + QString::number(steadyMs(), 16);
    const QString tokenFile = scratch + u"/token"_s;
    if (!writeFile(tokenFile, token.toUtf8() + '\n'))
        return 2;
    QProcess server;
    server.setProgram(options.server);
    server.setArguments({u"--root"_s, cloud, u"--port"_s, u"0"_s, u"--token-file"_s, tokenFile, u"--test-controls"_s});
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    QUrl api;
    waitUntil([&] {
        if (server.canReadLine())
            api = QUrl(QString::fromUtf8(server.readLine()).trimmed());
        return api.isValid() || server.state() == QProcess::NotRunning;
    }, 20'000);
    if (!api.isValid()) {
        std::fprintf(stderr, "the stand-in did not start: %s\n", qPrintable(options.server));
        return 2;
    }
    QUrl origin = api;
    origin.setPath(QString());
    QNetworkAccessManager controlManager;

    if (options.requests > 0) {
        // The cost of one request alone: a listing page of one folder, again and again.
        auto client = std::make_shared<DiskAPIClient>(token, ServiceConfig::forOrigin(origin));
        const QString folder = u"/Папка 0"_s;
        QCoro::waitFor(client->resource(folder, 500, 0)); // the connection, the stand-in's cache
        const double start = cpuMs(RUSAGE_SELF);
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < options.requests; ++i)
            QCoro::waitFor(client->resource(folder, 500, 0));
        const double clientMs = cpuMs(RUSAGE_SELF) - start;
        const qint64 wallMs = wall.elapsed();
        const Recorded one{0, u"GET"_s, u"/v1/disk/resources"_s,
                           u"path="_s + QString::fromUtf8(QUrl::toPercentEncoding(folder)) + u"&limit=500&offset=0"_s, {}};
        QList<std::pair<qint64, Recorded>> same;
        for (int i = 0; i < options.requests; ++i)
            same.append({0, one});
        const Replayed replayed = replayResident(options, scratch, origin, token, {{u"same"_s, same}}, one);
        const double curlMs = replayed.ok ? replayed.cpuMs.value(u"same"_s) : -1;
        std::printf("per request: client %.3f ms of CPU (%.3f ms of wall time), resident libcurl %.3f ms\n",
                    clientMs / options.requests, double(wallMs) / options.requests, curlMs / options.requests);
        server.terminate();
        server.waitForFinished(10'000);
        return 0;
    }

    // The store as the app builds it, on the app's settings (here in the scratch folder).
    QSettings settings(scratch + u"/config/settings.ini"_s, QSettings::IniFormat);
    SyncPolicyStore policy;
    policy.globalMode = SyncMode::everywhere;
    settings.setValue(u"SyncPolicyStore"_s, policy.toJson());
    settings.setValue(u"SyncFolderPath"_s, local);
    settings.setValue(u"SyncEnabled"_s, true);
    BenchTokenStore tokens(token);
    NoDesktop desktop;
    AppStore store(ServiceConfig::forOrigin(origin), &settings, &tokens, &desktop);
    SyncEngine *engine = store.syncEngine();
    engine->setSyncInterval(options.tickMs);

    struct RunSeen {
        qint64 atMs;
        SyncEngine::RunStats stats;
    };
    QList<RunSeen> runs;
    QObject::connect(engine, &SyncEngine::runFinished, &app,
                     [&] { runs.append({steadyMs(), engine->lastRunStats()}); });
    const auto quiet = [&] { return !engine->isRunning() && !engine->watcher()->hasPendingChange(); };

    QElapsedTimer phase;
    phase.start();
    store.bootstrap();
    if (!waitUntil([&] { return !runs.isEmpty() && quiet(); }, 600'000)) {
        std::fprintf(stderr, "the first run did not end\n");
        return 2;
    }
    std::printf("first run (records the journal): %.1f s, state %s\n", phase.elapsed() / 1000.0,
                qPrintable(engine->state().message().isEmpty() ? rawValue(engine->state().kind())
                                                                 : engine->state().message()));

    // One full idle walk: its cost paces the next ones.
    control(controlManager, origin, token, "DELETE", u"/control/requests"_s);
    const qsizetype before = runs.size();
    QElapsedTimer walkTimer;
    walkTimer.start();
    const double walkCpuStart = cpuMs(RUSAGE_SELF);
    bool done = false;
    QObject::connect(engine, &SyncEngine::runFinished, &app, [&] { done = true; }, Qt::SingleShotConnection);
    engine->requestRun(0);
    waitUntil([&] { return done && runs.size() > before && quiet(); }, 600'000);
    const double fullWalkCpu = cpuMs(RUSAGE_SELF) - walkCpuStart;
    const SyncEngine::RunStats walk = runs.last().stats;
    const QList<Recorded> walkRequests = recordedRequests(controlManager, origin, token);
    const qint64 intervalMs = engine->schedule().fullIntervalMs();
    std::printf("full idle walk: %.2f s, %d listing pages, %lld requests, CPU %.0f ms (engine's count %lld ms);"
                " next full walk in %.0f s\n",
                walkTimer.elapsed() / 1000.0, walk.listingPages, qint64(walkRequests.size()), fullWalkCpu,
                walk.cpuMs, intervalMs / 1000.0);

    // The window: the engine alone on its schedule.
    control(controlManager, origin, token, "DELETE", u"/control/requests"_s);
    const qint64 windowMs = qint64(options.minutes * 60'000);
    const qsizetype runsBefore = runs.size();
    const qint64 windowStart = steadyMs();
    const double cpuStart = cpuMs(RUSAGE_SELF);
    QList<double> perMinute;
    double lastMinuteCpu = cpuStart;
    QTimer minute;
    QObject::connect(&minute, &QTimer::timeout, &app, [&] {
        const double now = cpuMs(RUSAGE_SELF);
        perMinute << now - lastMinuteCpu;
        lastMinuteCpu = now;
        std::printf("  minute %lld: client CPU %.0f ms (%.2f %%)\n", qint64(perMinute.size()), perMinute.last(),
                    perMinute.last() / 600.0);
        std::fflush(stdout);
    });
    minute.start(60'000);
    {
        QEventLoop loop;
        QTimer::singleShot(windowMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    minute.stop();
    const double clientCpu = cpuMs(RUSAGE_SELF) - cpuStart;
    const QList<Recorded> windowRequests = recordedRequests(controlManager, origin, token);
    int fullWalksInWindow = 0;
    double fullCpuInWindow = 0;
    for (qsizetype i = runsBefore; i < runs.size(); ++i) {
        if (runs.at(i).stats.fullWalk) {
            ++fullWalksInWindow;
            fullCpuInWindow += double(runs.at(i).stats.cpuMs);
        }
    }

    // The baseline: the same requests on the same rhythm, then one full walk's requests, in one
    // resident process. (The stand-in's arrival times are on the same steady clock as ours.)
    QList<std::pair<qint64, Recorded>> windowPhase, walkPhase;
    for (const Recorded &r : windowRequests)
        windowPhase.append({r.atMs - windowStart, r});
    for (const Recorded &r : walkRequests)
        walkPhase.append({0, r});
    if (walkRequests.isEmpty()) {
        std::fprintf(stderr, "the full walk made no requests\n");
        return 2;
    }
    const Replayed replayed = replayResident(options, scratch, origin, token,
                                             {{u"window"_s, windowPhase}, {u"walk"_s, walkPhase}}, walkRequests.first());
    if (!replayed.ok) {
        std::fprintf(stderr, "the resident libcurl baseline could not fetch the requests (%s)\n",
                     qPrintable(options.replay));
        return 2;
    }
    const double curlWindowCpu = replayed.cpuMs.value(u"window"_s);
    const double curlWalkCpu = replayed.cpuMs.value(u"walk"_s);

    // Full walks the window is too short to hold, at their pace.
    const double owedWalks = std::max(0.0, double(windowMs) / double(intervalMs) - fullWalksInWindow);
    const double clientShare = (clientCpu + owedWalks * fullWalkCpu) / double(windowMs) * 100.0;
    const double curlShare = (curlWindowCpu + owedWalks * curlWalkCpu) / double(windowMs) * 100.0;
    const double measuredShare = clientCpu / double(windowMs) * 100.0;
    // Requests to the service a minute, full walks at their pace included.
    const double requestsPerMinute =
        (double(windowRequests.size()) + owedWalks * double(walkRequests.size())) / options.minutes;
    std::printf("window %.1f min: %lld requests (%d full walks, %.0f ms of their CPU), client CPU %.0f ms"
                " (%.0f ms per minute, %.3f %%), resident libcurl %.0f ms (%.0f ms per minute)\n",
                options.minutes, qint64(windowRequests.size()), fullWalksInWindow, fullCpuInWindow, clientCpu,
                clientCpu / options.minutes, measuredShare, curlWindowCpu, curlWindowCpu / options.minutes);
    std::printf("requests to the service: %.1f a minute with full walks at their pace\n", requestsPerMinute);
    std::printf("one full walk: client %.0f ms, resident libcurl %.0f ms of CPU for the same %lld requests\n", fullWalkCpu,
                curlWalkCpu, qint64(walkRequests.size()));
    std::printf("with full walks at their pace (%.2f more in the window): client %.3f %% of a core (%.0f ms per"
                " minute), resident libcurl %.3f %% (%.0f ms per minute)\n",
                owedWalks, clientShare, clientShare * 600.0, curlShare, curlShare * 600.0);

    // How soon changes travel: five trials each, one after another.
    constexpr int latencyTrials = 5;
    QList<qint64> localTimes, cloudTimes;
    bool localArrived = true;
    bool cloudArrived = true;
    for (int trial = 0; trial < latencyTrials; ++trial) {
        waitUntil(quiet, 60'000);
        const qint64 localStart = steadyMs();
        const QString localRel = u"Папка 0/изменено здесь %1.txt"_s.arg(trial);
        writeFile(local + u'/' + localRel, "local change");
        localArrived = waitUntil([&] { return QFileInfo::exists(cloud + u'/' + localRel); }, 120'000) && localArrived;
        localTimes << steadyMs() - localStart;
        waitUntil(quiet, 60'000);
        const qint64 cloudStart = steadyMs();
        const QString cloudRel = u"Папка 1/Папка 3/изменено в облаке %1.txt"_s.arg(trial);
        writeFile(cloud + u'/' + cloudRel, "cloud change");
        cloudArrived = waitUntil([&] { return QFileInfo::exists(local + u'/' + cloudRel); }, 180'000) && cloudArrived;
        cloudTimes << steadyMs() - cloudStart;
    }
    const auto spread = [](QList<qint64> values) {
        std::sort(values.begin(), values.end());
        return std::array<qint64, 3>{values.first(), values.at(values.size() / 2), values.last()};
    };
    const auto localSpread = spread(localTimes);
    const auto cloudSpread = spread(cloudTimes);
    const qint64 localMs = localSpread[1];
    const qint64 cloudMs = cloudSpread[1];
    std::printf("a local change reached the cloud in min %lld / median %lld / max %lld ms, a cloud change arrived"
                " in min %lld / median %lld / max %lld ms (%d trials each)\n",
                localSpread[0], localSpread[1], localSpread[2], cloudSpread[0], cloudSpread[1], cloudSpread[2],
                latencyTrials);

    server.terminate();
    server.waitForFinished(10'000);
    if (!options.keep.isEmpty())
        scratchDir.setAutoRemove(false);

    QList<Goal> goals;
    goals << Goal{u"idle.cpu-percent"_s, std::max(clientShare, measuredShare), 1.0,
                  std::max(clientShare, measuredShare) <= 1.0};
    const double cpuRatio = curlShare > 0 ? clientShare / curlShare : 1e9;
    goals << Goal{u"idle.cpu-vs-resident-libcurl"_s, cpuRatio, 2.0, cpuRatio <= 2.0};
    goals << Goal{u"idle.requests-per-minute"_s, requestsPerMinute, 60, requestsPerMinute <= 60};
    goals << Goal{u"idle.full-walk-requests-beyond-listing"_s, double(walkRequests.size() - walk.listingPages), 0,
                  walkRequests.size() == walk.listingPages};
    goals << Goal{u"idle.local-change-ms"_s, double(localMs), 5000, localArrived && localMs <= 5000};
    goals << Goal{u"idle.cloud-change-ms"_s, double(cloudMs), 60000, cloudArrived && cloudMs <= 60000};
    bool ok = true;
    for (const Goal &g : std::as_const(goals)) {
        std::printf("%s %.3f %.3f %s\n", qPrintable(g.name), g.measured, g.goal, g.ok ? "ok" : "MISS");
        ok = ok && g.ok;
    }
    return ok ? 0 : 1;
}
