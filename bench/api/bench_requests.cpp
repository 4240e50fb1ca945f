// Many small API requests one after another through the client: the disk information, as the
// store asks it, COUNT times. Timed from outside as a whole process (its CPU against curl's
// for the same requests over one kept-alive connection).
// Usage: nimbrel-bench-requests --api URL --token T [--ca-file FILE] COUNT

#include "benchutil.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

QCoro::Task<void> requests(DiskAPIClient *client, int count)
{
    for (int i = 0; i < count; ++i)
        co_await client->diskInfo();
    std::printf("requests=%d\n", count);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const BenchArgs args =
        parseBenchArgs(QCoreApplication::arguments(), "nimbrel-bench-requests --api URL --token T [--ca-file FILE] COUNT");
    if (args.rest.size() != 1 || args.rest.first().toInt() <= 0)
        return 2;
    const auto client = makeBenchClient(args);
    runOrDie(requests(client.get(), args.rest.first().toInt()));
    return 0;
}
