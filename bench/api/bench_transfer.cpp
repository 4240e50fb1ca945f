// Download and upload of one big file through the client: prints the wall time of each
// direction and the resident memory before and at the peak.
// Usage: nimbrel-bench-transfer --api URL --token T CLOUDPATH LOCALFILE UPLOADPATH

#include "benchutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<void> transfer(DiskAPIClient *client, QString cloudPath, QString localFile, QString uploadPath)
{
    co_await client->diskInfo();
    const double baseline = currentRssMiB();
    QElapsedTimer timer;
    timer.start();
    co_await client->downloadFile(cloudPath, localFile);
    const double download = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    co_await client->uploadFile(localFile, uploadPath, true);
    const double upload = double(timer.nsecsElapsed()) / 1e9;
    std::printf("download_seconds=%.3f upload_seconds=%.3f baseline_rss_mib=%.1f peak_rss_mib=%.1f\n",
                download, upload, baseline, peakRssMiB());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const BenchArgs args = parseBenchArgs(
        QCoreApplication::arguments(),
        "nimbrel-bench-transfer --api URL --token T CLOUDPATH LOCALFILE UPLOADPATH");
    if (args.rest.size() != 3)
        return 2;
    ServiceConfig config = ServiceConfig::buildDefaults();
    config.baseURL = QUrl(args.api);
    DiskAPIClient client(args.token, config);
    runOrDie(transfer(&client, args.rest.at(0), args.rest.at(1), args.rest.at(2)));
    return 0;
}
