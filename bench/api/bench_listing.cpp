// listDirectory of a big folder: prints the wall time of each round, the number of children and
// the memory per listed entry (peak resident memory minus the resident memory before the first
// listing, divided by the entries) next to a record's own size (its texts' characters come on
// top), then the goal line of the memory.
// With --cold no request goes before the listing: the process is then timed as a whole, from its
// start (its connections made by the listing itself), as a curl process is.
// Usage: nimbrel-bench-listing --api URL --token T [--ca-file FILE] [--cold] PATH [ROUNDS]
//        nimbrel-bench-listing --make-folder DIR COUNT   (writes the folder to serve)

#include "benchutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr double BytesPerEntryGoal = 600;

QCoro::Task<void> listRounds(DiskAPIClient *client, QString path, int rounds, bool cold)
{
    if (!cold)
        co_await client->diskInfo(); // connection set up before the clock starts
    const double baselineMiB = currentRssMiB();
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
    const double peakMiB = peakRssMiB();
    const double perEntry =
        children > 0 ? (peakMiB - baselineMiB) * 1024.0 * 1024.0 / double(children) : 0.0;
    std::printf("listing_seconds=%.3f children=%lld baseline_rss_mib=%.1f peak_rss_mib=%.1f "
                "bytes_per_entry=%.0f record_inline_bytes=%zu\n",
                best, static_cast<long long>(children), baselineMiB, peakMiB, perEntry,
                sizeof(DiskResource));
    printGoal("listing_bytes_per_entry", perEntry, BytesPerEntryGoal);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments.at(1) == u"--make-folder"_s)
        return writeRealisticFolder(arguments.at(2), arguments.at(3).toInt()) ? 0 : 1;
    BenchArgs args = parseBenchArgs(arguments, "nimbrel-bench-listing --api URL --token T [--cold] PATH [ROUNDS]");
    const bool cold = args.rest.removeAll(u"--cold"_s) > 0;
    if (args.rest.isEmpty())
        return 2;
    const auto client = makeBenchClient(args);
    const int rounds = args.rest.size() > 1 ? args.rest.at(1).toInt() : 1;
    runOrDie(listRounds(client.get(), args.rest.first(), std::max(1, rounds), cold));
    return 0;
}
