// The main window with a folder of N files (default 100,000, realistic names) and N/100
// subfolders served by the in-process stand-in: prints the longest time the event loop was
// blocked while the listing arrives, on Ctrl+A in the table, on each keystroke of a search and
// when the search is cleared, in the order the listing comes in and in each order a click on a
// column header chooses; ROUNDS times over (default 1). Then one goal line per moment and
// order, holding the worst round. Exits with 1 when a goal is missed. Runs offscreen unless
// QT_QPA_PLATFORM says otherwise.
//
//   nimbrel-bench-ui [FILES] [ROUNDS]

#include "benchservices.h"
#include "benchutil.h"
#include "devserver.h"

#include "auth/tokenstore.h"
#include "main/filebrowser.h"
#include "main/listingorder.h"
#include "main/filetablemodel.h"
#include "main/filetableview.h"
#include "main/mainsplitview.h"
#include "main/pathbar.h"
#include "platform/desktopservices.h"
#include "platform/serviceconfig.h"
#include "store/appstore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 BlockGoalMs = 50;

// Starts action from the event loop, then spins the loop until done() holds and 300 ms more
// have passed, with a 1 ms precise timer: the longest gap between its ticks is the longest
// block. -1 when done() never held within 120 s.
qint64 longestBlock(const std::function<void()> &action, const std::function<bool()> &done)
{
    QEventLoop loop;
    QElapsedTimer gap;
    QElapsedTimer total;
    qint64 longest = 0;
    qint64 doneAt = -1;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.restart());
        if (doneAt < 0 && done())
            doneAt = total.elapsed();
        if ((doneAt >= 0 && total.elapsed() - doneAt > 300) || total.elapsed() > 120'000)
            loop.quit();
    });
    QTimer::singleShot(0, [&] {
        gap.start();
        total.start();
        tick.start();
        action();
    });
    loop.exec();
    return doneAt < 0 ? -1 : longest;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const int children = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int rounds = std::max(1, argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1);
    // One child in a hundred is a folder, so that folders-first is part of every order.
    const int folders = children / 100;

    // On the disk, as a person's files are (never /dev/shm).
    QTemporaryDir dir(QDir::tempPath() + u"/nimbrel-bench-ui-XXXXXX"_s);
    const QString root = dir.filePath(u"disk"_s);
    std::printf("preparing %d children in %s ...\n", children, qPrintable(root));
    std::fflush(stdout);
    if (!writeRealisticFolder(root + u"/big"_s, children))
        return 1;
    for (int i = 0; i < folders; ++i) {
        if (!QDir().mkpath(root + u"/big/папка "_s + QString::number(i * 7919 % folders)))
            return 1;
    }
    const QString token = u"bench-ui-token"_s;
    DevServer server(DevServer::Options{root, token});
    server.start();
    QSettings settings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
    settings.setValue(u"SyncEnabled"_s, false);
    settings.setValue(u"SyncFolderPath"_s, dir.filePath(u"sync"_s));
    BenchTokenStore tokens(token);
    NoDesktop desktop;
    AppStore store(ServiceConfig::forOrigin(server.origin()), &settings, &tokens, &desktop);

    MainSplitView view(&store);
    view.resize(980, 620);
    view.show();
    store.bootstrap();
    FileBrowser *browser = view.browser();
    FileTableModel *model = browser->model();
    FileTableView *table = browser->table();
    QLineEdit *search = view.pathBar()->searchField();
    const int rows = children + folders;
    int resets = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    // The root (one folder) shown first, so that the big folder's arrival is measured alone.
    longestBlock([] {}, [&] { return model->rowCount() == 1 && !store.isLoading(); });

    // The four moments, once for the order the listing comes in and once for each order a
    // click on a header can choose.
    struct Chosen {
        const char *suffix;
        ListingOrder::Order order;
    };
    const Chosen orders[] = {
        {"", {}},
        {"_by_name", {ListingOrder::Key::name, Qt::AscendingOrder}},
        {"_by_size_desc", {ListingOrder::Key::size, Qt::DescendingOrder}},
        {"_by_date", {ListingOrder::Key::modified, Qt::AscendingOrder}},
    };
    const char *moments[] = {"arrival", "select_all", "search_keystroke", "clear_search"};
    // figures[order][moment]: the longest block of each round.
    QList<QList<QList<qint64>>> figures(std::size(orders), QList<QList<qint64>>(std::size(moments)));
    QList<qint64> idle;
    QList<qint64> leaving;
    QList<qint64> refreshing;
    for (int round = 0; round < rounds; ++round) {
        for (size_t o = 0; o < std::size(orders); ++o) {
            QList<QList<qint64>> &out = figures[o];
            // Back to the root with nothing selected and no search, then the order chosen there.
            store.setSearchText(QString());
            store.setSelection({});
            // Leaving the big folder (from the second order on) lets its records go.
            const qint64 leave = longestBlock([&] { store.navigate(u"/"_s); },
                                              [&] { return model->rowCount() == 1 && !store.isLoading(); });
            if (leave < 0)
                return 1;
            if (round > 0 || o > 0)
                leaving.append(leave);
            browser->setOrder(orders[o].order);
            // The machine's own share: the longest gap while nothing happens at all.
            idle.append(longestBlock([] {}, [] { return true; }));
            std::printf("round %d, order%s:\n", round + 1, *orders[o].suffix ? orders[o].suffix : " as listed");
            out[0].append(longestBlock([&] { store.navigate(u"/big"_s); },
                                       [&] { return model->rowCount() == rows && !store.isLoading(); }));
            out[1].append(longestBlock([&] { QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier); },
                                       [&] { return store.resourceSelection().size() == rows; }));
            qint64 keystroke = 0;
            QString typed;
            for (const QChar letter : u"отч"_s) {
                typed += letter;
                int resetsBefore = 0;
                const qint64 ms = longestBlock(
                    [&] {
                        resetsBefore = resets;
                        // A key with its text, as a Cyrillic layout delivers it.
                        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
                        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(letter));
                        QApplication::sendEvent(search, &press);
                        QApplication::sendEvent(search, &release);
                    },
                    // Done when the table shows the search's rows.
                    [&] { return store.searchText() == typed && resets > resetsBefore; });
                std::printf("  keystroke \"%s\": %lld ms, %d rows\n", qPrintable(typed),
                            static_cast<long long>(ms), model->rowCount());
                keystroke = ms < 0 || keystroke < 0 ? -1 : std::max(keystroke, ms);
            }
            out[2].append(keystroke);
            out[3].append(longestBlock(
                [&] {
                    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClick(search, Qt::Key_Backspace);
                },
                [&] { return store.searchText().isEmpty() && model->rowCount() == rows; }));
            // F5 on the unchanged folder: listed again, nothing to show anew.
            bool loaded = false;
            const QMetaObject::Connection loading = QObject::connect(
                &store, &AppStore::isLoadingChanged, [&loaded](bool on) { loaded = loaded || on; });
            refreshing.append(longestBlock([&] { QTest::keyClick(table, Qt::Key_F5); },
                                           [&] { return loaded && !store.isLoading(); }));
            QObject::disconnect(loading);
            std::printf("  arrival %lld ms, select all %lld ms, clear %lld ms\n",
                        static_cast<long long>(out[0].constLast()), static_cast<long long>(out[1].constLast()),
                        static_cast<long long>(out[3].constLast()));
            std::fflush(stdout);
        }
    }
    view.hide();
    server.stop();

    std::sort(idle.begin(), idle.end());
    std::printf("idle (no action, the machine's own delays): %lld–%lld ms, median %lld ms over %lld moments\n",
                static_cast<long long>(idle.constFirst()), static_cast<long long>(idle.constLast()),
                static_cast<long long>(idle.at(idle.size() / 2)), static_cast<long long>(idle.size()));
    std::sort(leaving.begin(), leaving.end());
    if (!leaving.isEmpty())
        std::printf("leaving the folder for its parent: %lld–%lld ms, median %lld ms\n",
                    static_cast<long long>(leaving.constFirst()), static_cast<long long>(leaving.constLast()),
                    static_cast<long long>(leaving.at(leaving.size() / 2)));
    std::sort(refreshing.begin(), refreshing.end());
    std::printf("F5 on the unchanged folder: %lld–%lld ms, median %lld ms\n",
                static_cast<long long>(refreshing.constFirst()), static_cast<long long>(refreshing.constLast()),
                static_cast<long long>(refreshing.at(refreshing.size() / 2)));
    // Each goal line holds the worst round: the goal is a stall nobody feels, every time.
    bool ok = true;
    for (size_t o = 0; o < std::size(orders); ++o) {
        for (size_t m = 0; m < std::size(moments); ++m) {
            const QByteArray name = "ui_"_ba + moments[m] + orders[o].suffix + "_block_ms";
            QList<qint64> runs = figures[o][m];
            std::sort(runs.begin(), runs.end());
            if (runs.constFirst() < 0)
                std::printf("%s never settled\n", name.constData());
            else if (runs.size() > 1)
                std::printf("%s: %lld–%lld ms, median %lld ms over %lld rounds\n", name.constData(),
                            static_cast<long long>(runs.constFirst()), static_cast<long long>(runs.constLast()),
                            static_cast<long long>(runs.at(runs.size() / 2)), static_cast<long long>(runs.size()));
        }
    }
    for (size_t o = 0; o < std::size(orders); ++o) {
        for (size_t m = 0; m < std::size(moments); ++m) {
            const QByteArray name = "ui_"_ba + moments[m] + orders[o].suffix + "_block_ms";
            const QList<qint64> &runs = figures[o][m];
            const bool settled = std::ranges::find(runs, -1) == runs.end();
            const qint64 worst = settled ? *std::ranges::max_element(runs) : 999'999;
            ok = printGoal(name.constData(), double(worst), double(BlockGoalMs)) && ok;
        }
    }
    return ok ? 0 : 1;
}
