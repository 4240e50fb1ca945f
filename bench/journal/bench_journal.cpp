// Times the sync journal at 10,000 and 50,000 entries (files in folders of 50): recording all
// of them in one transaction, reopening (with its integrity check), reading every entry, the
// children of one folder, the rows of every folder one folder after another (what a full walk
// reads), single writes and the removal of a folder.
//
//   nimbrel-bench-journal [entries...]     (default: 10000 50000)

#include "sync/syncjournal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Taken from nanoseconds, so steps shorter than a millisecond keep their fraction.
double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void runAt(int count)
{
    QTemporaryDir dir;
    const QString key = u"0123456789abcdef0123456789abcdef"_s;
    const QString folder = dir.filePath(u"Nimbrel"_s);
    QList<JournalEntry> entries;
    entries.reserve(count + count / 50);
    for (int i = 0; i < count; ++i) {
        const QString parent = u"/Папка "_s + QString::number(i / 50);
        if (i % 50 == 0)
            entries.append({ .path = parent, .isDir = true });
        entries.append({ .path = parent + u"/файл "_s + QString::number(i) + u".txt"_s,
                         .cloudSize = i,
                         .md5 = u"d41d8cd98f00b204e9800998ecf8427e"_s,
                         .cloudModified = u"2024-03-05T11:07:00+00:00"_s,
                         .localSize = i,
                         .localMtimeNs = 1'709'636'820'000'000'000LL + i,
                         .localInode = quint64(1000 + i) });
    }

    QElapsedTimer timer;
    timer.start();
    auto journal = SyncJournal::open(dir.path(), key, folder);
    journal->putMany(entries);
    const double putManyMs = msSince(timer);
    journal.reset();

    timer.restart();
    journal = SyncJournal::open(dir.path(), key, folder);
    const double openMs = msSince(timer);

    // The best of five, as other work on the machine only ever adds.
    QHash<QString, JournalEntry> all;
    double allMs = 1e9;
    for (int round = 0; round < 5; ++round) {
        all = {};
        timer.restart();
        all = journal->allEntries();
        allMs = std::min(allMs, msSince(timer));
    }

    timer.restart();
    const auto children = journal->children(u"/Папка 7"_s);
    const double childrenMs = msSince(timer);

    // What a walk reads: each folder's rows, folder after folder (best of five).
    const int folders = (count + 49) / 50;
    double walkMs = 1e9;
    qint64 walkRows = 0;
    for (int round = 0; round < 5; ++round) {
        walkRows = 0;
        timer.restart();
        for (int f = 0; f < folders; ++f)
            walkRows += journal->childrenAfter(u"/Папка "_s + QString::number(f), QString(), 1000).size();
        walkMs = std::min(walkMs, msSince(timer));
    }

    timer.restart();
    const int files = journal->fileCount();
    const double countMs = msSince(timer);

    constexpr int singles = 100;
    timer.restart();
    for (int i = 0; i < singles; ++i)
        journal->put(entries.at(i * 7));
    const double putMs = msSince(timer) / singles;

    timer.restart();
    journal->remove(u"/Папка 3"_s);
    const double removeMs = msSince(timer);

    std::printf("%d entries (%d files, %lld read, %lld children):\n", int(entries.size()), files,
                qint64(all.size()), qint64(children.size()));
    std::printf("  putMany all %.1f ms, reopen %.1f ms, allEntries %.1f ms (best of 5), children %.3f ms,\n"
                "  fileCount %.2f ms, put (one transaction each) %.2f ms, remove folder %.2f ms\n",
                putManyMs, openMs, allMs, childrenMs, countMs, putMs, removeMs);
    std::printf("  every folder's rows in turn (%d folders, %lld rows): %.1f ms, %.1f us a folder (best of 5)\n",
                folders, walkRows, walkMs, walkMs * 1000.0 / folders);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    // Each argument is a number of files; folder entries come on top.
    for (int i = 1; i < argc; ++i)
        sizes.append(QByteArray(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = { 10'000, 50'000 };
    for (int size : sizes)
        runAt(size);
    return 0;
}
