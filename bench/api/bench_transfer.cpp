// Download and upload of one big file through the client: prints the wall time of each
// direction and the resident memory before and at the peak. With --md5 both transfers compute
// the MD5 of the bytes moved, as the sync engine's do, and it is printed too.
// Usage: nimbrel-bench-transfer --api URL --token T [--ca-file FILE] [--md5] CLOUDPATH LOCALFILE UPLOADPATH

#include "benchutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<void> transfer(DiskAPIClient *client, QString cloudPath, QString localFile, QString uploadPath,
                           TransferDigest digest)
{
    co_await client->diskInfo();
    const double baseline = currentRssMiB();
    QElapsedTimer timer;
    timer.start();
    const TransferResult received = co_await client->downloadFile(cloudPath, localFile, {}, {}, digest);
    const double download = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    const TransferResult sent = co_await client->uploadFile(localFile, uploadPath, true, {}, {}, digest);
    const double upload = double(timer.nsecsElapsed()) / 1e9;
    std::printf("download_seconds=%.3f upload_seconds=%.3f baseline_rss_mib=%.1f peak_rss_mib=%.1f",
                download, upload, baseline, peakRssMiB());
    if (digest == TransferDigest::md5)
        std::printf(" download_md5=%s upload_md5=%s", qPrintable(received.md5), qPrintable(sent.md5));
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchArgs args = parseBenchArgs(
        QCoreApplication::arguments(),
        "nimbrel-bench-transfer --api URL --token T [--md5] CLOUDPATH LOCALFILE UPLOADPATH");
    const TransferDigest digest = args.rest.removeAll(u"--md5"_s) > 0 ? TransferDigest::md5 : TransferDigest::none;
    if (args.rest.size() != 3)
        return 2;
    const auto client = makeBenchClient(args);
    runOrDie(transfer(client.get(), args.rest.at(0), args.rest.at(1), args.rest.at(2), digest));
    return 0;
}
