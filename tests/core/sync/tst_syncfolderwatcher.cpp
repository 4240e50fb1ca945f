// The sync folder watcher on a real folder tree: which changes it reports, new and moved
// folders, links, the engine's temporary files, the fallback when the watch limit is reached,
// and the engine starting a run soon after a local change.

#include "syncfixture.h"

#include "sync/syncfolderwatcher.h"
#include "util/async.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

using Change = std::function<bool(const QString &root)>;
Q_DECLARE_METATYPE(Change)

namespace {

bool writeFile(const QString &path, const QByteArray &content = "x")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

constexpr int debounceMs = 200;
// Within this of a change the watcher must have told.
constexpr int reportWithinMs = 2000;

} // namespace

class TestSyncFolderWatcher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void reportsChanges_data();
    void reportsChanges();
    void burstIsOneSignal();
    void changesNameTheirFolders();
    void newAndMovedFoldersAreFollowed();
    void ignoredEntries();
    void excludedEntriesWakeNothing();
    void watchLimitFallsBack();
    void statusText_data();
    void statusText();
    void missingFolderIsNotWatched();
    void localChangeStartsRunSoon();
    void changeDuringRunRunsAgainAfterIt();

private:
    QString root() const { return m_dir->filePath(u"Nimbrel"_s); }
    // Waits until the watcher has taken `count` events as changes.
    bool waitNoticed(SyncFolderWatcher &watcher, int count)
    {
        return QTest::qWaitFor([&] { return watcher.noticedEvents() >= count; }, reportWithinMs);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSyncFolderWatcher::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(root() + u"/A/B"_s));
    QVERIFY(writeFile(root() + u"/A/B/old.txt"_s));
    QVERIFY(writeFile(root() + u"/top.txt"_s));
}

void TestSyncFolderWatcher::reportsChanges_data()
{
    QTest::addColumn<Change>("change");
    const auto row = [](const char *name, Change change) { QTest::newRow(name) << change; };
    row("file created", [](const QString &r) { return writeFile(r + u"/A/B/new.txt"_s); });
    row("file written", [](const QString &r) {
        QFile file(r + u"/top.txt"_s);
        return file.open(QIODevice::Append) && file.write("more") == 4;
    });
    row("file renamed", [](const QString &r) { return QFile::rename(r + u"/top.txt"_s, r + u"/A/top.txt"_s); });
    row("file moved out", [](const QString &r) {
        return QFile::rename(r + u"/A/B/old.txt"_s, r + u"/../outside.txt"_s);
    });
    row("file deleted", [](const QString &r) { return QFile::remove(r + u"/A/B/old.txt"_s); });
    row("folder created", [](const QString &r) { return QDir().mkdir(r + u"/A/C"_s); });
    row("folder deleted", [](const QString &r) { return QDir(r + u"/A"_s).removeRecursively(); });
    row("name with spaces and Cyrillic", [](const QString &r) { return writeFile(r + u"/A/Отчёт 1.txt"_s); });
}

void TestSyncFolderWatcher::reportsChanges()
{
    QFETCH(Change, change);
    SyncFolderWatcher watcher;
    watcher.setDebounceInterval(debounceMs);
    QSignalSpy changed(&watcher, &SyncFolderWatcher::changed);
    QVERIFY(watcher.watch(root()));
    QCOMPARE(watcher.watchedFolders(), 3);
    QVERIFY(change(root()));
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, reportWithinMs);
}

void TestSyncFolderWatcher::burstIsOneSignal()
{
    SyncFolderWatcher watcher;
    watcher.setDebounceInterval(debounceMs);
    QSignalSpy changed(&watcher, &SyncFolderWatcher::changed);
    QVERIFY(watcher.watch(root()));
    for (int i = 0; i < 20; ++i)
        QVERIFY(writeFile(root() + u"/A/f"_s + QString::number(i)));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, reportWithinMs);
    // 20 creations and 20 closes after writing, all taken, and no second signal due.
    QVERIFY(waitNoticed(watcher, 40));
    QCOMPARE(watcher.noticedEvents(), 40);
    QVERIFY(!watcher.hasPendingChange());
    QCOMPARE(changed.count(), 1);
}

void TestSyncFolderWatcher::changesNameTheirFolders()
{
    SyncFolderWatcher watcher;
    watcher.setDebounceInterval(debounceMs);
    QSignalSpy changed(&watcher, &SyncFolderWatcher::changed);
    QVERIFY(watcher.watch(root()));
    // Nothing before the watch was seen: the first answer cannot be trusted to be whole.
    QVERIFY(!watcher.takeChanges().whole);
    QVERIFY(watcher.takeChanges().whole);

    QVERIFY(writeFile(root() + u"/A/B/new.txt"_s));
    QVERIFY(QFile::remove(root() + u"/top.txt"_s));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, reportWithinMs);
    SyncFolderWatcher::Changes changes = watcher.takeChanges();
    QVERIFY(changes.whole);
    QCOMPARE(changes.folders, (QSet<QString>{root() + u"/A/B"_s, root()}));
    QVERIFY(watcher.takeChanges().folders.isEmpty());

    // A folder that arrives names itself and everything below it.
    QVERIFY(QDir().mkpath(m_dir->filePath(u"outside/X/Y"_s)));
    QVERIFY(QDir().rename(m_dir->filePath(u"outside/X"_s), root() + u"/A/X"_s));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, reportWithinMs);
    changes = watcher.takeChanges();
    QCOMPARE(changes.folders, (QSet<QString>{root() + u"/A"_s, root() + u"/A/X"_s, root() + u"/A/X/Y"_s}));

    // The folder itself gone: nothing can be vouched for any more.
    QVERIFY(QDir(root()).removeRecursively());
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.isWatching(), reportWithinMs);
    QVERIFY(!watcher.takeChanges().whole);
}

void TestSyncFolderWatcher::newAndMovedFoldersAreFollowed()
{
    SyncFolderWatcher watcher;
    watcher.setDebounceInterval(debounceMs);
    QVERIFY(watcher.watch(root()));
    QCOMPARE(watcher.watchedFolders(), 3);

    // A new tree: its folders are watched, and a file written deep in it is seen.
    QVERIFY(QDir().mkpath(root() + u"/N/O/P"_s));
    QTRY_COMPARE_WITH_TIMEOUT(watcher.watchedFolders(), 6, reportWithinMs);
    int seen = watcher.noticedEvents();
    QVERIFY(writeFile(root() + u"/N/O/P/deep.txt"_s));
    QVERIFY(waitNoticed(watcher, seen + 1));

    // A tree moved in from outside (one event).
    const QString outside = m_dir->filePath(u"outside"_s);
    QVERIFY(QDir().mkpath(outside + u"/X/Y"_s));
    seen = watcher.noticedEvents();
    QVERIFY(QFile::rename(outside, root() + u"/In"_s));
    QVERIFY(waitNoticed(watcher, seen + 1));
    QCOMPARE(watcher.watchedFolders(), 9);
    seen = watcher.noticedEvents();
    QVERIFY(writeFile(root() + u"/In/X/Y/z.txt"_s));
    QVERIFY(waitNoticed(watcher, seen + 1));

    // Moved within the tree (moved from, moved to): followed under the new name.
    seen = watcher.noticedEvents();
    QVERIFY(QFile::rename(root() + u"/In"_s, root() + u"/A/In"_s));
    QVERIFY(waitNoticed(watcher, seen + 2));
    QCOMPARE(watcher.watchedFolders(), 9);
    seen = watcher.noticedEvents();
    QVERIFY(writeFile(root() + u"/A/In/X/moved.txt"_s));
    QVERIFY(waitNoticed(watcher, seen + 1));

    // Moved out: no longer watched; its changes are not the sync folder's. The sentinel
    // written after it comes later in the same queue, so counting it proves the other unseen.
    seen = watcher.noticedEvents();
    QVERIFY(QFile::rename(root() + u"/A/In"_s, m_dir->filePath(u"gone"_s)));
    QVERIFY(waitNoticed(watcher, seen + 1));
    QCOMPARE(watcher.watchedFolders(), 6);
    seen = watcher.noticedEvents();
    QVERIFY(writeFile(m_dir->filePath(u"gone/X/Y/after.txt"_s)));
    QVERIFY(writeFile(root() + u"/sentinel"_s));
    QVERIFY(waitNoticed(watcher, seen + 2)); // creation and close of the sentinel
    QCOMPARE(watcher.noticedEvents(), seen + 2);
}

void TestSyncFolderWatcher::ignoredEntries()
{
    // A link to a folder outside is not followed.
    const QString outside = m_dir->filePath(u"elsewhere"_s);
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(QFile::link(outside, root() + u"/link"_s));
    SyncFolderWatcher watcher;
    watcher.setDebounceInterval(debounceMs);
    QVERIFY(watcher.watch(root()));
    QCOMPARE(watcher.watchedFolders(), 3);

    QVERIFY(writeFile(outside + u"/through-link.txt"_s));
    // The engine's partial download, written and renamed away, and a folder of its own.
    const QString partial = root() + u"/A/.nimbrel-download-abc123"_s;
    QVERIFY(writeFile(partial, "partial"));
    QVERIFY(QFile::rename(partial, root() + u"/A/.nimbrel-download-abc124"_s));
    QVERIFY(QFile::remove(root() + u"/A/.nimbrel-download-abc124"_s));
    QVERIFY(QDir().mkdir(root() + u"/.nimbrel-scratch"_s));
    QVERIFY(writeFile(root() + u"/sentinel"_s));
    QVERIFY(waitNoticed(watcher, 2));
    QCOMPARE(watcher.noticedEvents(), 2);
    QCOMPARE(watcher.watchedFolders(), 3);
    QVERIFY(SyncFolderWatcher::isOwnTemporaryName(u".nimbrel-download-x"_s));
    QVERIFY(!SyncFolderWatcher::isOwnTemporaryName(u".hidden.txt"_s));
}

void TestSyncFolderWatcher::excludedEntriesWakeNothing()
{
    SyncFolderWatcher watcher;
    watcher.setDebounceInterval(debounceMs);
    watcher.setIgnoreRules(IgnoreRules({u"*.part"_s, u"~$*"_s, u"/A/B/"_s}));
    QVERIFY(watcher.watch(root()));
    watcher.takeChanges();
    // A browser's unfinished download, an office lock, and a file inside an excluded folder.
    QVERIFY(writeFile(root() + u"/фильм.mkv.part"_s));
    QVERIFY(writeFile(root() + u"/A/~$Отчёт.docx"_s));
    QVERIFY(writeFile(root() + u"/A/B/inside.txt"_s));
    QVERIFY(QDir().mkdir(root() + u"/A/B/inner"_s));
    QVERIFY(writeFile(root() + u"/A/B/inner/deeper.txt"_s));
    QVERIFY(writeFile(root() + u"/A/sentinel"_s));
    QVERIFY(waitNoticed(watcher, 2)); // creation and close of the sentinel
    QCOMPARE(watcher.noticedEvents(), 2);
    QCOMPARE(watcher.takeChanges().folders, QSet<QString>{root() + u"/A"_s});
    // The excluded folder's new sub-folder is watched all the same.
    QCOMPARE(watcher.watchedFolders(), 4);
}

void TestSyncFolderWatcher::watchLimitFallsBack()
{
    QVERIFY(QDir().mkpath(root() + u"/C/D"_s));
    QVERIFY(QDir().mkpath(root() + u"/E"_s));
    SyncFolderWatcher watcher;
    watcher.setDebounceInterval(debounceMs);
    watcher.setMaxWatches(2);
    QSignalSpy changed(&watcher, &SyncFolderWatcher::changed);
    QSignalSpy status(&watcher, &SyncFolderWatcher::statusChanged);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"4 folders of the sync folder are not watched"_s));
    QVERIFY(watcher.watch(root()));
    QCOMPARE(watcher.watchedFolders(), 2);
    QCOMPARE(watcher.unwatchedFolders(), 4);
    QCOMPARE(watcher.statusText(), u"Отслеживание изменений: ограничено (4 папки без наблюдения)"_s);
    QCOMPARE(status.count(), 1);

    // The folders that are watched still report.
    QVERIFY(writeFile(root() + u"/new.txt"_s));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, reportWithinMs);

    // Watches released (a folder deleted) are used for the folders left without.
    watcher.setMaxWatches(-1);
    QVERIFY(QDir(root() + u"/C"_s).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(watcher.unwatchedFolders(), 0, reportWithinMs);
    QCOMPARE(watcher.watchedFolders(), 4); // root, A, A/B, E
    QCOMPARE(watcher.statusText(), u"Отслеживание изменений: работает"_s);
    QVERIFY(status.count() >= 2);
    const int seen = watcher.noticedEvents();
    QVERIFY(writeFile(root() + u"/E/e.txt"_s));
    QVERIFY(waitNoticed(watcher, seen + 1));
}

void TestSyncFolderWatcher::statusText_data()
{
    QTest::addColumn<bool>("watching");
    QTest::addColumn<int>("unwatched");
    QTest::addColumn<QString>("text");
    QTest::newRow("all watched") << true << 0 << u"Отслеживание изменений: работает"_s;
    QTest::newRow("not started") << false << 0 << u"Отслеживание изменений: выключено"_s;
    QTest::newRow("no inotify") << false << 7 << u"Отслеживание изменений: ограничено (7 папок без наблюдения)"_s;
    const QList<std::pair<int, QString>> counts{{1, u"1 папка"_s},    {2, u"2 папки"_s},   {4, u"4 папки"_s},
                                                {5, u"5 папок"_s},    {11, u"11 папок"_s}, {12, u"12 папок"_s},
                                                {21, u"21 папка"_s},  {22, u"22 папки"_s}, {111, u"111 папок"_s},
                                                {1001, u"1001 папка"_s}};
    for (const auto &[n, words] : counts) {
        QTest::addRow("%d unwatched", n)
            << true << n << u"Отслеживание изменений: ограничено ("_s + words + u" без наблюдения)"_s;
    }
}

void TestSyncFolderWatcher::statusText()
{
    QFETCH(bool, watching);
    QFETCH(int, unwatched);
    QFETCH(QString, text);
    QCOMPARE(SyncFolderWatcher::statusText(watching, unwatched), text);
}

void TestSyncFolderWatcher::missingFolderIsNotWatched()
{
    SyncFolderWatcher watcher;
    QVERIFY(!watcher.watch(m_dir->filePath(u"missing"_s)));
    QVERIFY(!watcher.isWatching());
    QCOMPARE(watcher.statusText(), u"Отслеживание изменений: выключено"_s);

    // The folder itself deleted while watched: watching stops, and a later watch() resumes.
    QSignalSpy changed(&watcher, &SyncFolderWatcher::changed);
    watcher.setDebounceInterval(debounceMs);
    QVERIFY(watcher.watch(root()));
    QVERIFY(QDir(root()).removeRecursively());
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.isWatching(), reportWithinMs);
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, reportWithinMs);
    QVERIFY(QDir().mkpath(root()));
    QVERIFY(watcher.watch(root()));
    QVERIFY(watcher.isWatching());
}

void TestSyncFolderWatcher::localChangeStartsRunSoon()
{
    SyncFixture f;
    QVERIFY(f.start(SyncMode::everywhere));
    QVERIFY(f.cloudFile(u"a.txt"_s, "cloud"));
    QSignalSpy finished(f.engine.get(), &SyncEngine::runFinished);
    f.engine->setSyncInterval(600'000); // the timer plays no part here
    f.engine->startTimer();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10'000);
    QCOMPARE(f.local(u"a.txt"_s), QByteArray("cloud"));
    QVERIFY(f.engine->watcher()->isWatching());

    // The run's own download came back as a local change; let that follow-up run pass.
    QTRY_VERIFY_WITH_TIMEOUT(!f.engine->isRunning() && !f.engine->watcher()->hasPendingChange(), 10'000);
    const int before = finished.count();
    QVERIFY(f.localFile(u"Новая папка/made here.txt"_s, "local"));
    QTRY_VERIFY_WITH_TIMEOUT(f.engine->isRunning() || finished.count() > before, reportWithinMs);
    QTRY_COMPARE_WITH_TIMEOUT(f.cloud(u"Новая папка/made here.txt"_s), QByteArray("local"), 10'000);

    // Signed out: the watch ends with the schedule.
    f.engine->detach();
    QVERIFY(!f.engine->watcher()->isWatching());
}

void TestSyncFolderWatcher::changeDuringRunRunsAgainAfterIt()
{
    SyncFixture f;
    QVERIFY(f.start(SyncMode::everywhere));
    QSignalSpy finished(f.engine.get(), &SyncEngine::runFinished);
    // A slow listing keeps the run going while the change comes.
    DevServer::Fault slow;
    slow.delayMs = 500;
    f.server->addFault(u"GET /v1/disk/resources"_s, slow);
    launchDetached(f.engine->syncNow(), u"test run"_s);
    QVERIFY(f.engine->isRunning());
    Q_EMIT f.engine->watcher()->changed();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10'000);
    QVERIFY(!f.engine->isRunning());
}

QTEST_GUILESS_MAIN(TestSyncFolderWatcher)
#include "tst_syncfolderwatcher.moc"
