#include "benchutil.h"

#include <QCoreApplication>
#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

BenchArgs parseBenchArgs(const QStringList &arguments, const char *usage)
{
    BenchArgs args;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if ((arg == u"--api"_s || arg == u"--token"_s) && i + 1 < arguments.size())
            (arg == u"--api"_s ? args.api : args.token) = arguments.at(++i);
        else
            args.rest << arg;
    }
    if (args.api.isEmpty() || args.token.isEmpty()) {
        std::fprintf(stderr, "usage: %s\n", usage);
        std::exit(2);
    }
    return args;
}

double currentRssMiB()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return -1;
    return fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

namespace {

QCoro::Task<bool> guarded(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
        co_return true;
    } catch (...) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(describeError(std::current_exception())));
        co_return false;
    }
}

} // namespace

void runOrDie(QCoro::Task<void> task)
{
    if (!QCoro::waitFor(guarded(std::move(task))))
        std::exit(1);
}
