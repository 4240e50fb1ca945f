// listDirectory of a big folder: prints the wall time, the number of children and the peak
// resident memory. Usage: nimbrel-bench-listing --api URL --token T PATH [ROUNDS]

#include "benchutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<void> listRounds(DiskAPIClient *client, QString path, int rounds)
{
    co_await client->diskInfo(); // connection set up before the clock starts, as for curl
    double best = 0;
    qsizetype children = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QList<DiskResource> items = co_await client->listDirectory(path);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        children = items.size();
        if (i == 0 || seconds < best)
            best = seconds;
    }
    std::printf("listing_seconds=%.3f children=%lld peak_rss_mib=%.1f\n", best,
                static_cast<long long>(children), peakRssMiB());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const BenchArgs args = parseBenchArgs(QCoreApplication::arguments(),
                                          "nimbrel-bench-listing --api URL --token T PATH [ROUNDS]");
    if (args.rest.isEmpty())
        return 2;
    ServiceConfig config = ServiceConfig::buildDefaults();
    config.baseURL = QUrl(args.api);
    DiskAPIClient client(args.token, config);
    const int rounds = args.rest.size() > 1 ? args.rest.at(1).toInt() : 1;
    runOrDie(listRounds(&client, args.rest.first(), std::max(1, rounds)));
    return 0;
}
