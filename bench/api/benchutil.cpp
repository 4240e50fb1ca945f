/*
 * Support code for the API benchmarks: a main parses its arguments, builds a client from them and
 * hands a coroutine to a blocking runner that turns an exception into exit code 1. The memory
 * readings come from the kernel's figures for this process, and the folder writer produces the
 * same names on every run.
 */
#include "benchutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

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
        // A flag given last, with no value after it, fails the bounds check and lands in rest, as
        // do flags unknown here; that is how the callers find --cold and --md5 there.
        if ((arg == u"--api"_s || arg == u"--token"_s || arg == u"--ca-file"_s) && i + 1 < arguments.size())
            (arg == u"--api"_s ? args.api : arg == u"--token"_s ? args.token : args.caFile) = arguments.at(++i);
        else
            args.rest << arg;
    }
    if (args.api.isEmpty() || args.token.isEmpty()) {
        std::fprintf(stderr, "usage: %s\n", usage);
        std::exit(2);
    }
    return args;
}

std::unique_ptr<DiskAPIClient> makeBenchClient(const BenchArgs &args)
{
    ServiceConfig config = ServiceConfig::buildDefaults();
    config.baseURL = QUrl(args.api);
    auto client = std::make_unique<DiskAPIClient>(args.token, config);
    NetworkSettings network;
    network.proxyMode = NetworkSettings::ProxyMode::none;
    network.caFile = args.caFile;
    client->setNetworkSettings(network);
    return client;
}

double currentRssMiB()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return -1;
    // The second field counts resident pages, so 2560 pages of 4096 bytes give 10 MiB.
    return fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakRssMiB()
{
    // This peak covers the whole life of the process and never falls, so it includes memory used
    // before a caller took its baseline.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

namespace {

// Turns an exception into false, so the waiting side gets a plain result; the task is taken by
// value and lives in this coroutine's frame while awaited.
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

bool writeRealisticFolder(const QString &folder, int count)
{
    static const QStringList words = {
        u"отчёт"_s, u"квартальный"_s, u"договор"_s, u"поставки"_s, u"оборудования"_s,
        u"фотографии"_s, u"отпуск"_s, u"семья"_s, u"презентация"_s, u"проекта"_s, u"смета"_s,
        u"ремонта"_s, u"квартиры"_s, u"сканы"_s, u"документов"_s, u"налоговая"_s,
        u"декларация"_s, u"черновик"_s, u"итоговый"_s, u"вариант"_s, u"расписание"_s,
        u"занятий"_s, u"бухгалтерия"_s, u"сверка"_s, u"счетов"_s, u"январь"_s, u"февраль"_s,
        u"протокол"_s, u"совещания"_s, u"письмо"_s, u"заказчику"_s};
    static const QStringList extensions = {u".pdf"_s, u".jpg"_s, u".docx"_s, u".xlsx"_s,
                                           u".txt"_s, u".mp4"_s, u".png"_s, u".zip"_s};
    if (!QDir().mkpath(folder))
        return false;
    // The fixed seed repeats the same sequence of words on each run.
    QRandomGenerator rng(46);
    for (int i = 0; i < count; ++i) {
        QString name;
        while (name.size() < 46) {
            if (!name.isEmpty())
                name += u' ';
            name += words.at(rng.bounded(int(words.size())));
        }
        // The cut may leave a space at the end, which trimmed() drops before the number is added.
        name.truncate(46);
        // Names drawn alike still differ by i; the extensions go round in turn, so file 9 of the
        // eight-entry list gets ".jpg".
        name = name.trimmed() + u' ' + QString::number(i) + extensions.at(i % extensions.size());
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(i)) < 0)
            return false;
    }
    return true;
}

bool printGoal(const char *name, double measured, double goal)
{
    const bool ok = measured <= goal;
    std::printf("%s %.3f %g %s\n", name, measured, goal, ok ? "ok" : "MISS");
    return ok;
}
