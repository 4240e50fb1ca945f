// Excluded names in a sync run: neither side of them is touched, the journal forgets them, and
// a mode change keeps them where they are.

#include "syncfixture.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestSyncExclusions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void defaultsKeepLitterOnItsSide();
    void excludedFolderIsNotEntered();
    void becomingExcludedKeepsBothSidesAndForgetsTheRecord();
    void freeingSpaceKeepsExcludedFiles();

private:
    // Sets the rules and waits for the run the change starts.
    void exclude(const QStringList &patterns);
    std::unique_ptr<SyncFixture> f;
};

void TestSyncExclusions::init()
{
    f = std::make_unique<SyncFixture>();
    QVERIFY(f->start(SyncMode::everywhere));
}

void TestSyncExclusions::cleanup()
{
    f.reset();
}

void TestSyncExclusions::exclude(const QStringList &patterns)
{
    f->engine->setIgnorePatterns(patterns);
    QTRY_VERIFY_WITH_TIMEOUT(!f->engine->isRunning(), 10'000);
}

void TestSyncExclusions::defaultsKeepLitterOnItsSide()
{
    // The built-in list, as a fresh profile has it.
    QCOMPARE(f->engine->ignoreRules().patterns(), IgnoreRules::defaultPatterns());
    QVERIFY(f->localFile(u"Документы/~$Отчёт.docx"_s, "lock"));
    QVERIFY(f->localFile(u"фильм.mkv.part"_s, "half"));
    QVERIFY(f->localFile(u"файл~"_s, "backup"));
    QVERIFY(f->localFile(u"Документы/Отчёт.docx"_s, "report"));
    QVERIFY(f->cloudFile(u"Фото/Thumbs.db"_s, "thumbs"));
    QVERIFY(f->cloudFile(u"setup.exe.crdownload"_s, "partial"));
    QVERIFY(f->cloudFile(u"Фото/кот.jpg"_s, "cat"));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    // What is not excluded crossed over.
    QCOMPARE(f->cloud(u"Документы/Отчёт.docx"_s), QByteArray("report"));
    QCOMPARE(f->local(u"Фото/кот.jpg"_s), QByteArray("cat"));
    // Litter stayed on its own side.
    QVERIFY(!f->hasCloud(u"Документы/~$Отчёт.docx"_s));
    QVERIFY(!f->hasCloud(u"фильм.mkv.part"_s));
    QVERIFY(!f->hasCloud(u"файл~"_s));
    QVERIFY(!f->hasLocal(u"Фото/Thumbs.db"_s));
    QVERIFY(!f->hasLocal(u"setup.exe.crdownload"_s));
    QCOMPARE(f->local(u"фильм.mkv.part"_s), QByteArray("half"));
    QCOMPARE(f->cloud(u"Фото/Thumbs.db"_s), QByteArray("thumbs"));
    for (const QString &line : f->taskLines())
        QVERIFY2(!line.contains(u"~$"_s) && !line.contains(u".part"_s) && !line.contains(u"Thumbs"_s), qPrintable(line));
}

void TestSyncExclusions::excludedFolderIsNotEntered()
{
    exclude({u"/Черновики/"_s});
    QVERIFY(f->localFile(u"Черновики/глава.odt"_s, "draft"));
    QVERIFY(f->cloudFile(u"Черновики/старое.odt"_s, "old"));
    QVERIFY(f->localFile(u"Работа/Черновики/план.odt"_s, "plan")); // not at the root: synced
    f->server->clearRequests();
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QVERIFY(!f->hasCloud(u"Черновики/глава.odt"_s));
    QVERIFY(!f->hasLocal(u"Черновики/старое.odt"_s));
    QCOMPARE(f->cloud(u"Работа/Черновики/план.odt"_s), QByteArray("plan"));
    // The excluded folder's cloud side is not even listed.
    for (const DevServer::RecordedRequest &request : f->server->requests()) {
        const QString path = request.queryItem(u"path"_s);
        QVERIFY2(!path.contains(u"/Черновики"_s) || path.contains(u"Работа"_s), qPrintable(path));
    }
}

void TestSyncExclusions::becomingExcludedKeepsBothSidesAndForgetsTheRecord()
{
    f->engine->setPropagateDeletes(true);
    QTRY_VERIFY_WITH_TIMEOUT(!f->engine->isRunning(), 10'000);
    QVERIFY(f->cloudFile(u"Заметки/план.txt"_s, "plan"));
    QVERIFY(f->cloudFile(u"Заметки/список.txt"_s, "list"));
    f->run();
    QCOMPARE(f->local(u"Заметки/план.txt"_s), QByteArray("plan"));

    // Excluded now: it stays on both sides, and a deletion on either side is not carried over.
    exclude({u"план.txt"_s, u"/Заметки/"_s});
    f->run();
    QCOMPARE(f->local(u"Заметки/план.txt"_s), QByteArray("plan"));
    QCOMPARE(f->cloud(u"Заметки/план.txt"_s), QByteArray("plan"));
    QVERIFY(QFile::remove(f->localRoot() + u"/Заметки/план.txt"_s));
    QVERIFY(QFile::remove(f->cloudRoot() + u"/Заметки/список.txt"_s));
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->cloud(u"Заметки/план.txt"_s), QByteArray("plan"));
    QCOMPARE(f->local(u"Заметки/список.txt"_s), QByteArray("list"));
    QVERIFY(f->trash().isEmpty());

    // The rules go: the journal no longer remembers the agreement, so each side's lone copy
    // is a new file that comes over, never a deletion to carry out.
    exclude({});
    f->run();
    QCOMPARE(f->engine->state(), SyncState::success());
    QCOMPARE(f->cloud(u"Заметки/план.txt"_s), QByteArray("plan"));
    QCOMPARE(f->local(u"Заметки/план.txt"_s), QByteArray("plan"));
    QCOMPARE(f->cloud(u"Заметки/список.txt"_s), QByteArray("list"));
    QVERIFY(f->trash().isEmpty());
}

void TestSyncExclusions::freeingSpaceKeepsExcludedFiles()
{
    QVERIFY(f->cloudFile(u"Видео/фильм.mkv"_s, "movie"));
    f->run();
    QCOMPARE(f->local(u"Видео/фильм.mkv"_s), QByteArray("movie"));
    // The same bytes on both sides, put there before the name was excluded.
    QVERIFY(f->localFile(u"Видео/кадр.part"_s, "frame"));
    QVERIFY(f->cloudFile(u"Видео/кадр.part"_s, "frame"));
    runTask(f->engine->applyModeChange(SyncMode::cloudOnly, u"disk:/Видео"_s, true));
    QVERIFY(!f->hasLocal(u"Видео/фильм.mkv"_s));
    QCOMPARE(f->local(u"Видео/кадр.part"_s), QByteArray("frame"));
    QCOMPARE(f->cloud(u"Видео/фильм.mkv"_s), QByteArray("movie"));
}

QTEST_GUILESS_MAIN(TestSyncExclusions)
#include "tst_syncexclusions.moc"
