// The main window with a folder of N children (default 100,000, realistic names) served by the
// in-process stand-in: prints the longest time the event loop was blocked while the listing
// arrives, on Ctrl+A in the table, on each keystroke of a search and when the search is
// cleared, then one goal line per moment. Runs offscreen unless QT_QPA_PLATFORM says otherwise.
//
//   nimbrel-bench-ui [CHILDREN]

#include "benchutil.h"
#include "devserver.h"

#include "auth/tokenstore.h"
#include "main/filebrowser.h"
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

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 BlockGoalMs = 50;

class FixedTokenStore : public TokenStore
{
public:
    explicit FixedTokenStore(QString token) : m_token(std::move(token)) {}
    std::optional<QString> loadToken() override { return m_token; }
    void saveToken(const QString &token) override { m_token = token; }
    void deleteToken() override { m_token.reset(); }

private:
    std::optional<QString> m_token;
};

class NoDesktop : public DesktopServices
{
public:
    void openUrl(const QUrl &) override {}
    void openLocalPath(const QString &) override {}
    void revealFile(const QString &) override {}
    void setClipboardText(const QString &) override {}
    QCoro::Task<std::optional<QString>> chooseSaveLocation(QString) override { co_return std::nullopt; }
    QCoro::Task<QStringList> chooseFilesToUpload() override { co_return QStringList{}; }
    QCoro::Task<std::optional<QString>> chooseFolder() override { co_return std::nullopt; }
};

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

    // In memory where it can be, so that writing the folder does not take minutes.
    QTemporaryDir dir(QFileInfo(u"/dev/shm"_s).isWritable() ? u"/dev/shm/nimbrel-bench-ui-XXXXXX"_s
                                                             : QDir::tempPath() + u"/nimbrel-bench-ui-XXXXXX"_s);
    const QString root = dir.filePath(u"disk"_s);
    std::printf("preparing %d children in %s ...\n", children, qPrintable(root));
    std::fflush(stdout);
    if (!writeRealisticFolder(root + u"/big"_s, children))
        return 1;
    const QString token = u"bench-ui-token"_s;
    DevServer server(DevServer::Options{root, token});
    server.start();
    QSettings settings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
    settings.setValue(u"SyncEnabled"_s, false);
    settings.setValue(u"SyncFolderPath"_s, dir.filePath(u"sync"_s));
    FixedTokenStore tokens(token);
    NoDesktop desktop;
    AppStore store(ServiceConfig::forOrigin(server.origin()), &settings, &tokens, &desktop);

    MainSplitView view(&store);
    view.resize(980, 620);
    view.show();
    store.bootstrap();
    FileTableModel *model = view.browser()->model();
    FileTableView *table = view.browser()->table();
    QLineEdit *search = view.pathBar()->searchField();
    // The root (one folder) shown first, so that the big folder's arrival is measured alone.
    longestBlock([] {}, [&] { return model->rowCount() == 1 && !store.isLoading(); });

    struct Figure {
        const char *name;
        qint64 ms;
    };
    QList<Figure> figures;
    figures.append({"ui_arrival_block_ms",
                    longestBlock([&] { store.navigate(u"/big"_s); },
                                 [&] { return model->rowCount() == children && !store.isLoading(); })});
    figures.append({"ui_select_all_block_ms", longestBlock(
                        [&] { QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier); },
                        [&] { return store.selection().size() == children; })});
    qint64 keystroke = 0;
    QString typed;
    for (const QChar letter : u"отч"_s) {
        typed += letter;
        const qint64 ms = longestBlock(
            [&] {
                // A key with its text, as a Cyrillic layout delivers it.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(letter));
                QApplication::sendEvent(search, &press);
                QApplication::sendEvent(search, &release);
            },
                                       [&] { return store.searchText() == typed; });
        std::printf("  keystroke \"%s\": %lld ms, %d rows\n", qPrintable(typed),
                    static_cast<long long>(ms), model->rowCount());
        keystroke = ms < 0 || keystroke < 0 ? -1 : std::max(keystroke, ms);
    }
    figures.append({"ui_search_keystroke_block_ms", keystroke});
    figures.append({"ui_clear_search_block_ms",
                    longestBlock(
                        [&] {
                            QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
                            QTest::keyClick(search, Qt::Key_Backspace);
                        },
                        [&] { return store.searchText().isEmpty() && model->rowCount() == children; })});
    view.hide();
    server.stop();

    bool ok = true;
    for (const Figure &figure : std::as_const(figures)) {
        if (figure.ms < 0)
            std::printf("%s never settled\n", figure.name);
        ok = printGoal(figure.name, double(figure.ms < 0 ? 999'999 : figure.ms), double(BlockGoalMs)) && ok;
    }
    return ok ? 0 : 1;
}
