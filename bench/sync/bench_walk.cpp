// One idle full walk as whole processes, against its floor: `nimbrel-cli sync --once` over a
// synced tree (100,000 files in 10,000 folders unless told), against a standalone stand-in
// process, next to what any walk has to do at the least: curl fetching the same listing pages
// (read back from the stand-in's record of the client's walk, one process, one kept-alive
// connection, one request after another as the walk asks them, compressed where the client's
// replies were), find reading the local tree with a stat of every entry, and sqlite3 reading
// every row of the journal. Both sides are whole processes timed the same way (wait4's rusage:
// user + system CPU, and wall time), in pairs, client and floor in turn, after one warm-up walk
// each; the scratch folders are on the disk (the system's temporary folder, not /dev/shm).
//
//   nimbrel-bench-walk [--folders N] [--files-per-folder K] [--trials N] [--cli PATH]
//                      [--server PATH] [--curl PATH]
//
// It prints every trial, min/median/max of each figure, and one line per goal, "name measured
// goal ok|MISS"; it exits 1 when a goal is missed.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "wholeprocess.h"

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int folders = 10'000;
    int filesPerFolder = 10;
    int trials = 5;
    QString cli = besideBuild(u"tools/cli/nimbrel-cli"_s);
    QString server = besideBuild(u"tools/devserver/nimbrel-devserver"_s);
    QString curl = u"curl"_s;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString &key = args.at(i);
        const QString &value = args.at(i + 1);
        if (key == u"--folders")
            folders = value.toInt();
        else if (key == u"--files-per-folder")
            filesPerFolder = value.toInt();
        else if (key == u"--trials")
            trials = std::max(1, value.toInt());
        else if (key == u"--cli")
            cli = value;
        else if (key == u"--server")
            server = value;
        else if (key == u"--curl")
            curl = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(key));
            return 2;
        }
    }
    if (cli.isEmpty() || server.isEmpty() || folders <= 0 || filesPerFolder < 0) {
        std::fprintf(stderr, "bad options (are the CLI and the stand-in built? --cli PATH --server PATH)\n");
        return 2;
    }

    // On the disk: the system's temporary folder, never /dev/shm.
    QTemporaryDir scratchDir(QDir::tempPath() + u"/nimbrel-bench-walk-XXXXXX"_s);
    if (!scratchDir.isValid())
        return 2;
    const QString scratch = scratchDir.path();
    const QString cloud = scratch + u"/cloud"_s;
    const QString local = scratch + u"/local"_s;
    std::printf("tree: %d folders x %d files on both sides, in %s\n", folders, filesPerFolder, qPrintable(scratch));
    std::fflush(stdout);
    if (!makeSyncedTree({cloud, local}, folders, filesPerFolder))
        return 2;

    const QString token = u"bench-walk-token"_s;
    const QString tokenFile = scratch + u"/token"_s;
    if (!writeFile(tokenFile, token.toUtf8() + '\n'))
        return 2;
    const StandIn stand(server, cloud, tokenFile);
    if (!stand.isRunning()) {
        std::fprintf(stderr, "the stand-in did not start: %s\n", qPrintable(server));
        return 2;
    }
    const QUrl api = stand.api();
    const QUrl origin = stand.origin();
    const QString auth = scratch + u"/auth"_s;
    writeFile(auth, "Authorization: OAuth " + token.toUtf8() + '\n');
    const auto controlCall = [&](const char *method, const QString &path, const QString &out) {
        return runTimed({curl, u"-sf"_s, u"-X"_s, QString::fromLatin1(method), u"-H"_s, u"@"_s + auth,
                         origin.toString() + path},
                        out);
    };

    // The client's profile: settings, journal and home in the scratch folder.
    const QStringList env{u"HOME="_s + scratch + u"/home"_s, u"XDG_DATA_HOME="_s + scratch + u"/data"_s,
                          u"XDG_CONFIG_HOME="_s + scratch + u"/config"_s,
                          u"NIMBREL_SETTINGS_DIR="_s + scratch + u"/config"_s, u"QT_LOGGING_RULES=*.debug=false"_s};
    QDir().mkpath(scratch + u"/home"_s);
    const QStringList walk{cli, u"--api"_s, api.toString(), u"--token-file"_s, tokenFile, u"sync"_s, u"--once"_s,
                           u"--folder"_s, local, u"--mode"_s, u"everywhere"_s};
    QElapsedTimer clock;
    clock.start();
    const ProcessCost first = runTimed(walk, scratch + u"/first.txt"_s, env);
    if (!first.ok()) {
        std::fprintf(stderr, "the first run failed\n");
        return 2;
    }
    std::printf("first run (records the journal): %.1f s\n", clock.elapsed() / 1000.0);

    // The journal the walk reads.
    QString journal;
    for (QDirIterator it(scratch + u"/data"_s, {u"journal-*.sqlite"_s}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        journal = it.next();
    if (journal.isEmpty()) {
        std::fprintf(stderr, "no journal was written\n");
        return 2;
    }

    // One idle walk recorded: the pages the floor's curl fetches.
    controlCall("DELETE", u"/control/requests"_s, QString());
    if (!runTimed(walk, QString(), env).ok())
        return 2;
    controlCall("GET", u"/control/requests"_s, scratch + u"/requests.json"_s);
    QFile recorded(scratch + u"/requests.json"_s);
    recorded.open(QIODevice::ReadOnly);
    const QJsonArray requests = QJsonDocument::fromJson(recorded.readAll()).object().value(u"requests"_s).toArray();
    QByteArray config = "silent\nfail-early\nheader = \"Authorization: OAuth " + token.toUtf8() + "\"\n";
    int pages = 0;
    int others = 0;
    bool compressed = false;
    for (const QJsonValue &value : requests) {
        const QJsonObject r = value.toObject();
        if (r.value(u"method"_s).toString() != u"GET" || r.value(u"path"_s).toString() != u"/v1/disk/resources") {
            ++others;
            continue;
        }
        ++pages;
        compressed = compressed || !r.value(u"contentEncoding"_s).toString().isEmpty();
        config += "url = \"" + origin.toString().toUtf8() + QUrl::toPercentEncoding(r.value(u"path"_s).toString(), "/")
            + '?' + r.value(u"query"_s).toString().toUtf8() + "\"\noutput = \"/dev/null\"\n";
    }
    if (compressed)
        config += "compressed\n";
    writeFile(scratch + u"/curl.conf"_s, config);
    std::printf("an idle walk asks %d listing pages and %d other requests%s\n", pages, others,
                compressed ? " (compressed replies)" : "");

    const auto floorOnce = [&](ProcessCost &pagesProcessCost, ProcessCost &treeProcessCost, ProcessCost &journalProcessCost) {
        pagesProcessCost = runTimed({curl, u"-K"_s, scratch + u"/curl.conf"_s});
        treeProcessCost = runTimed({u"find"_s, local, u"-printf"_s, u"%i %s %T@ %y %p\\n"_s});
        journalProcessCost = runTimed({u"sqlite3"_s, journal, u"SELECT * FROM entries"_s});
        ProcessCost total = pagesProcessCost;
        total += treeProcessCost;
        total += journalProcessCost;
        return total;
    };
    // Warm-up of both, not counted.
    ProcessCost p, t, j;
    runTimed(walk, QString(), env);
    floorOnce(p, t, j);
    QList<double> clientCpu, clientWall, floorCpu, floorWall, ratios, pagesCpu, treeCpu, journalCpu;
    for (int i = 0; i < trials; ++i) {
        const ProcessCost client = runTimed(walk, QString(), env);
        const ProcessCost floor = floorOnce(p, t, j);
        if (!client.ok() || !floor.ok() || !p.ok() || !t.ok() || !j.ok()) {
            std::fprintf(stderr, "trial %d failed\n", i + 1);
            return 2;
        }
        clientCpu << client.cpuMs;
        clientWall << client.wallMs;
        floorCpu << floor.cpuMs;
        floorWall << floor.wallMs;
        pagesCpu << p.cpuMs;
        treeCpu << t.cpuMs;
        journalCpu << j.cpuMs;
        ratios << client.cpuMs / floor.cpuMs;
        std::printf("trial %d: client %.0f ms CPU (%.0f ms wall); floor %.0f ms CPU (curl %.0f + find %.0f + "
                    "sqlite3 %.0f), %.0f ms wall; ratio %.2f\n",
                    i + 1, client.cpuMs, client.wallMs, floor.cpuMs, p.cpuMs, t.cpuMs, j.cpuMs, floor.wallMs,
                    ratios.last());
        std::fflush(stdout);
    }
    printStats("client CPU ms", clientCpu);
    printStats("client wall ms", clientWall);
    printStats("floor CPU ms", floorCpu);
    printStats("  curl on the pages CPU ms", pagesCpu);
    printStats("  find CPU ms", treeCpu);
    printStats("  sqlite3 CPU ms", journalCpu);
    printStats("floor wall ms", floorWall);
    printStats("CPU ratio (pairs)", ratios);

    const double ratio = statsOf(ratios).median;
    const QString label = u"walk-%1-files"_s.arg(qint64(folders) * filesPerFolder);
    bool ok = true;
    const auto goal = [&](const QString &name, double measured, double target, bool met) {
        std::printf("%s %.3f %.3f %s\n", qPrintable(name), measured, target, met ? "ok" : "MISS");
        ok = ok && met;
    };
    goal(label + u".cpu-vs-floor"_s, ratio, 1.3, ratio <= 1.3);
    goal(label + u".requests-beyond-listing"_s, others, 0, others == 0);
    return ok ? 0 : 1;
}
