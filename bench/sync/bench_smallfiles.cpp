// Many small files through a sync run, as whole processes: 2,000 files of 4 KiB (unless told)
// uploaded by `nimbrel-cli sync --once` from a new local folder, and downloaded by it into an
// empty one, against a standalone stand-in process; next to curl moving the same files with the
// same requests (the transfer address of each file from the API, then its bytes) over kept-alive
// connections, with as many transfers at once as the client runs (--parallel, 4 unless told:
// a run's transfers at once, SyncEngine::MaxConcurrentTransfers). curl neither hashes nor flushes to disk: it is the
// wire's pace, which the client's checks and durability come on top of. Both are timed the
// same way (wait4's rusage and wall time), in pairs, client and curl in turn, each trial on
// fresh folders on the disk (the system's temporary folder).
//
//   nimbrel-bench-smallfiles [--files N] [--size BYTES] [--trials N] [--parallel N]
//                            [--cli PATH] [--server PATH] [--curl PATH]
//
// It prints every trial, min/median/max, and one line per goal, "name measured goal ok|MISS";
// it exits 1 when a goal is missed.

#include "wholeprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

struct Options {
    int files = 2000;
    int size = 4096;
    int trials = 5;
    int parallel = 4; // SyncEngine::MaxConcurrentTransfers
    QString cli;
    QString server;
    QString curl = u"curl"_s;
};

QString fileName(int i)
{
    return u"файл %1.bin"_s.arg(i, 4, 10, QChar(u'0'));
}

bool makeFiles(const QString &folder, const Options &options)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < options.files; ++i) {
        QByteArray bytes(options.size, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        if (!writeFile(folder + u'/' + fileName(i), bytes))
            return false;
    }
    return true;
}

int countFiles(const QString &folder)
{
    return int(QDir(folder).entryList(QDir::Files).size());
}

QByteArray quoted(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + bytes + '"';
}

QByteArray curlHead(const Options &options, const QString &token)
{
    // no-progress-meter: in parallel mode curl draws its meter even when silent.
    QByteArray head = "silent\nno-progress-meter\nshow-error\nfail\nheader = \"Authorization: OAuth " + token.toUtf8() + "\"\n";
    if (options.parallel > 1)
        head += "parallel\nparallel-max = " + QByteArray::number(options.parallel) + '\n';
    return head;
}

// The transfer address of each file: one curl run over the API, each reply to links/N.json.
ProcessCost fetchLinks(const Options &options, const QString &scratch, const QString &token, const QUrl &api,
                       const QString &route, const QString &extraQuery, QStringList &hrefs)
{
    const QString links = scratch + u"/links"_s;
    QDir(links).removeRecursively();
    QDir().mkpath(links);
    QByteArray config = curlHead(options, token);
    for (int i = 0; i < options.files; ++i) {
        const QString url = api.toString() + route + u"?path="_s
            + QString::fromUtf8(QUrl::toPercentEncoding(u"disk:/small/"_s + fileName(i))) + extraQuery;
        config += "url = " + quoted(url) + "\noutput = " + quoted(links + u'/' + QString::number(i) + u".json"_s) + '\n';
    }
    writeFile(scratch + u"/links.conf"_s, config);
    const ProcessCost cost = runTimed({options.curl, u"-K"_s, scratch + u"/links.conf"_s});
    hrefs.clear();
    for (int i = 0; i < options.files; ++i) {
        QFile reply(links + u'/' + QString::number(i) + u".json"_s);
        reply.open(QIODevice::ReadOnly);
        hrefs << QJsonDocument::fromJson(reply.readAll()).object().value(u"href"_s).toString();
    }
    return cost;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    options.cli = besideBuild(u"tools/cli/nimbrel-cli"_s);
    options.server = besideBuild(u"tools/devserver/nimbrel-devserver"_s);
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString &key = args.at(i);
        const QString &value = args.at(i + 1);
        if (key == u"--files")
            options.files = value.toInt();
        else if (key == u"--size")
            options.size = value.toInt();
        else if (key == u"--trials")
            options.trials = std::max(1, value.toInt());
        else if (key == u"--parallel")
            options.parallel = std::max(1, value.toInt());
        else if (key == u"--cli")
            options.cli = value;
        else if (key == u"--server")
            options.server = value;
        else if (key == u"--curl")
            options.curl = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(key));
            return 2;
        }
    }
    if (options.cli.isEmpty() || options.server.isEmpty() || options.files <= 0 || options.size < 4) {
        std::fprintf(stderr, "bad options (are the CLI and the stand-in built? --cli PATH --server PATH)\n");
        return 2;
    }

    QTemporaryDir scratchDir(QDir::tempPath() + u"/nimbrel-bench-smallfiles-XXXXXX"_s);
    if (!scratchDir.isValid())
        return 2;
    const QString scratch = scratchDir.path();
    const QString cloud = scratch + u"/cloud"_s;
    const QString source = scratch + u"/source"_s;
    QDir().mkpath(cloud);
    std::printf("%d files of %d bytes, %d at once for curl, in %s\n", options.files, options.size, options.parallel,
                qPrintable(scratch));
    std::fflush(stdout);
    if (!makeFiles(source, options))
        return 2;
    const QString token = u"bench-smallfiles-token"_s;
    const QString tokenFile = scratch + u"/token"_s;
    writeFile(tokenFile, token.toUtf8() + '\n');
    const StandIn stand(options.server, cloud, tokenFile);
    if (!stand.isRunning()) {
        std::fprintf(stderr, "the stand-in did not start: %s\n", qPrintable(options.server));
        return 2;
    }
    const QUrl api = stand.api();
    const QStringList env{u"HOME="_s + scratch + u"/home"_s, u"XDG_DATA_HOME="_s + scratch + u"/data"_s,
                          u"XDG_CONFIG_HOME="_s + scratch + u"/config"_s,
                          u"NIMBREL_SETTINGS_DIR="_s + scratch + u"/config"_s, u"QT_LOGGING_RULES=*.debug=false"_s};
    QDir().mkpath(scratch + u"/home"_s);
    const auto cliSync = [&](const QString &folder) {
        return runTimed({options.cli, u"--api"_s, api.toString(), u"--token-file"_s, tokenFile, u"sync"_s, u"--once"_s,
                         u"--folder"_s, folder, u"--mode"_s, u"everywhere"_s},
                        QString(), env);
    };
    const auto copyFiles = [&](const QString &to) {
        QDir().mkpath(to);
        for (int i = 0; i < options.files; ++i)
            QFile::copy(source + u'/' + fileName(i), to + u'/' + fileName(i));
    };

    QList<double> upClient, upCurl, upRatio, downClient, downCurl, downRatio;
    QList<double> upClientCpu, upCurlCpu, downClientCpu, downCurlCpu;
    const double n = options.files;
    for (int trial = 0; trial <= options.trials; ++trial) { // trial 0: the warm-up
        const QString round = scratch + u"/round-"_s + QString::number(trial);
        // Up, the client: a new sync folder holding small/, an empty cloud.
        QDir(cloud + u"/small"_s).removeRecursively();
        copyFiles(round + u"/up/small"_s);
        const ProcessCost clientUp = cliSync(round + u"/up"_s);
        if (!clientUp.ok() || countFiles(cloud + u"/small"_s) != options.files) {
            std::fprintf(stderr, "the client's upload failed (%d files in the cloud)\n", countFiles(cloud + u"/small"_s));
            return 2;
        }
        // Down, the client: the cloud's small/ into an empty sync folder.
        const ProcessCost clientDown = cliSync(round + u"/down"_s);
        if (!clientDown.ok() || countFiles(round + u"/down/small"_s) != options.files) {
            std::fprintf(stderr, "the client's download failed\n");
            return 2;
        }

        // Up, curl: the folder, the upload addresses, then the bytes.
        QDir(cloud + u"/small"_s).removeRecursively();
        QStringList hrefs;
        ProcessCost curlUp = runTimed({options.curl, u"-sf"_s, u"-X"_s, u"PUT"_s, u"-H"_s,
                                       u"Authorization: OAuth "_s + token,
                                       api.toString() + u"/resources?path=disk%3A%2Fsmall"_s});
        curlUp += fetchLinks(options, scratch, token, api, u"/resources/upload"_s, u"&overwrite=false"_s, hrefs);
        QByteArray put = curlHead(options, token);
        for (int i = 0; i < options.files; ++i)
            put += "url = " + quoted(hrefs.at(i)) + "\nupload-file = " + quoted(source + u'/' + fileName(i)) + '\n';
        writeFile(scratch + u"/put.conf"_s, put);
        curlUp += runTimed({options.curl, u"-K"_s, scratch + u"/put.conf"_s});
        if (!curlUp.ok() || countFiles(cloud + u"/small"_s) != options.files) {
            std::fprintf(stderr, "curl's upload failed\n");
            return 2;
        }
        // Down, curl: the download addresses, then the bytes into an empty folder.
        ProcessCost curlDown = fetchLinks(options, scratch, token, api, u"/resources/download"_s, QString(), hrefs);
        const QString into = round + u"/curl-down"_s;
        QDir().mkpath(into);
        QByteArray get = curlHead(options, token);
        for (int i = 0; i < options.files; ++i)
            get += "url = " + quoted(hrefs.at(i)) + "\noutput = " + quoted(into + u'/' + fileName(i)) + '\n';
        writeFile(scratch + u"/get.conf"_s, get);
        curlDown += runTimed({options.curl, u"-K"_s, scratch + u"/get.conf"_s});
        if (!curlDown.ok() || countFiles(into) != options.files) {
            std::fprintf(stderr, "curl's download failed\n");
            return 2;
        }
        QDir(round).removeRecursively();
        if (trial == 0)
            continue;

        upClient << n / (clientUp.wallMs / 1000.0);
        upCurl << n / (curlUp.wallMs / 1000.0);
        upRatio << upClient.last() / upCurl.last();
        downClient << n / (clientDown.wallMs / 1000.0);
        downCurl << n / (curlDown.wallMs / 1000.0);
        downRatio << downClient.last() / downCurl.last();
        upClientCpu << clientUp.cpuMs;
        upCurlCpu << curlUp.cpuMs;
        downClientCpu << clientDown.cpuMs;
        downCurlCpu << curlDown.cpuMs;
        std::printf("trial %d: up client %.0f files/s (%.0f ms CPU), curl %.0f files/s (%.0f ms CPU), %.2f; "
                    "down client %.0f files/s (%.0f ms CPU), curl %.0f files/s (%.0f ms CPU), %.2f\n",
                    trial, upClient.last(), clientUp.cpuMs, upCurl.last(), curlUp.cpuMs, upRatio.last(),
                    downClient.last(), clientDown.cpuMs, downCurl.last(), curlDown.cpuMs, downRatio.last());
        std::fflush(stdout);
    }

    printStats("up client files/s", upClient);
    printStats("up curl files/s", upCurl);
    printStats("up client CPU ms", upClientCpu);
    printStats("up curl CPU ms", upCurlCpu);
    printStats("up ratio (pairs)", upRatio);
    printStats("down client files/s", downClient);
    printStats("down curl files/s", downCurl);
    printStats("down client CPU ms", downClientCpu);
    printStats("down curl CPU ms", downCurlCpu);
    printStats("down ratio (pairs)", downRatio);
    const double up = statsOf(upRatio).median;
    const double down = statsOf(downRatio).median;
    std::printf("smallfiles.up-vs-curl %.3f 0.800 %s\n", up, up >= 0.8 ? "ok" : "MISS");
    std::printf("smallfiles.down-vs-curl %.3f 0.800 %s\n", down, down >= 0.8 ? "ok" : "MISS");
    return up >= 0.8 && down >= 0.8 ? 0 : 1;
}
