// A path handed in from outside (a file manager, another process) is checked before anything is
// done with it: only an existing file or folder inside the sync folder passes.

#include "sync/syncfolderentry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

// Checks on a real folder tree which paths SyncFolderEntry::resolve turns into a cloud path and
// which it refuses, and with what text. The tree of files and symbolic links is built once in
// m_dir before the first test, and the rows of the table refer to it by name. Each row then goes
// through the same test body, which takes either the accepted or the refused branch. No test
// changes the tree, so rows do not affect one another.
class TestSyncFolderEntry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void resolve_data();
    void resolve();
    void shownTextIsTamed();

private:
    QTemporaryDir m_dir;
    QString sync() const { return m_dir.filePath(u"Nimbrel"_s); }
};

namespace {
// QFile::open does not create missing folders, so they are made first; if that fails, the open
// fails too and the result is false.
bool write(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}
} // namespace

// A failed check here makes Qt Test skip the test functions, so no row runs against half a tree.
void TestSyncFolderEntry::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(write(sync() + u"/Документы/отчёт.txt"_s));
    // resolve() adds only a pattern for Черновики, so the refusal of this name has to come from
    // the default patterns.
    QVERIFY(write(sync() + u"/Документы/~$отчёт.docx"_s));
    QVERIFY(write(sync() + u"/Черновики/глава.odt"_s));
    QVERIFY(write(m_dir.filePath(u"outside/secret.txt"_s)));
    // The name starts with the sync folder's own name: a bare prefix comparison without the
    // separator would count it as inside.
    QVERIFY(write(m_dir.filePath(u"Nimbrel-other/x.txt"_s)));
    // A link inside that leads out, a link inside that stays inside, a link outside leading in.
    QVERIFY(QFile::link(m_dir.filePath(u"outside"_s), sync() + u"/leak"_s));
    QVERIFY(QFile::link(sync() + u"/Документы"_s, sync() + u"/docs-link"_s));
    QVERIFY(QFile::link(sync() + u"/Документы"_s, m_dir.filePath(u"into"_s)));
    QVERIFY(QFile::link(sync() + u"/Документы/отчёт.txt"_s, sync() + u"/отчёт-ссылка.txt"_s));
}

void TestSyncFolderEntry::resolve_data()
{
    QTest::addColumn<QString>("path");   // "@" stands for the temporary folder
    // Also selects the branch in resolve(): when empty, isDir is not looked at.
    QTest::addColumn<QString>("cloud");  // empty: refused
    QTest::addColumn<QString>("refusal"); // a part of the refusal's text
    QTest::addColumn<bool>("isDir");

    QTest::newRow("file") << u"@/Nimbrel/Документы/отчёт.txt"_s << u"disk:/Документы/отчёт.txt"_s << QString() << false;
    QTest::newRow("folder") << u"@/Nimbrel/Документы"_s << u"disk:/Документы"_s << QString() << true;
    QTest::newRow("folder with slash") << u"@/Nimbrel/Документы/"_s << u"disk:/Документы"_s << QString() << true;
    QTest::newRow("sync folder itself") << u"@/Nimbrel"_s << u"disk:/"_s << QString() << true;
    // Passes through the excluded Черновики yet is accepted, so the rules must apply to the path
    // after ".." is resolved.
    QTest::newRow("dot-dot staying in") << u"@/Nimbrel/Черновики/../Документы/отчёт.txt"_s
                                        << u"disk:/Документы/отчёт.txt"_s << QString() << false;
    QTest::newRow("file address") << u"file://@/Nimbrel/Документы/отчёт.txt"_s << u"disk:/Документы/отчёт.txt"_s
                                  << QString() << false;
    // The cloud path names the link's target folder, not docs-link.
    QTest::newRow("through a link inside") << u"@/Nimbrel/docs-link/отчёт.txt"_s << u"disk:/Документы/отчёт.txt"_s
                                           << QString() << false;
    QTest::newRow("through a link outside") << u"@/into/отчёт.txt"_s << u"disk:/Документы/отчёт.txt"_s
                                            << QString() << false;

    QTest::newRow("outside") << u"@/outside/secret.txt"_s << QString() << u"вне папки синхронизации"_s << false;
    QTest::newRow("dot-dot leaving") << u"@/Nimbrel/../outside/secret.txt"_s << QString()
                                     << u"вне папки синхронизации"_s << false;
    QTest::newRow("sibling sharing the prefix") << u"@/Nimbrel-other/x.txt"_s << QString()
                                                << u"вне папки синхронизации"_s << false;
    QTest::newRow("link inside leading out") << u"@/Nimbrel/leak/secret.txt"_s << QString()
                                             << u"вне папки синхронизации"_s << false;
    // The target is inside, but a link as the last part of the path is refused, unlike one on the
    // way.
    QTest::newRow("a link itself") << u"@/Nimbrel/отчёт-ссылка.txt"_s << QString() << u"символическая ссылка"_s
                                   << false;
    QTest::newRow("system file") << u"/etc/hostname"_s << QString() << u"вне папки синхронизации"_s << false;
    QTest::newRow("missing") << u"@/Nimbrel/нет такого.txt"_s << QString() << u"не найден"_s << false;
    QTest::newRow("relative") << u"Nimbrel/Документы"_s << QString() << u"не полный"_s << false;
    QTest::newRow("empty") << QString() << QString() << u"Не указан"_s << false;
    QTest::newRow("other host") << u"file://elsewhere/etc/hostname"_s << QString() << u"не указывает на файл"_s
                                << false;
    QTest::newRow("web address") << u"https://example.invalid/a"_s << QString() << u"не полный"_s << false;
    // The part before the NUL is a valid folder, so a path cut short there would pass.
    QTest::newRow("nul inside") << (u"@/Nimbrel/Документы"_s + QChar(0) + u"/../../outside"_s) << QString()
                                << u"не может быть файлом"_s << false;
    QTest::newRow("excluded name") << u"@/Nimbrel/Документы/~$отчёт.docx"_s << QString() << u"исключён"_s << false;
    QTest::newRow("in an excluded folder") << u"@/Nimbrel/Черновики/глава.odt"_s << QString() << u"исключён"_s
                                           << false;
}

void TestSyncFolderEntry::resolve()
{
    QFETCH(QString, path);
    QFETCH(QString, cloud);
    QFETCH(QString, refusal);
    QFETCH(bool, isDir);
    path.replace(u"@"_s, m_dir.path());
    const IgnoreRules rules(IgnoreRules::defaultPatterns() + QStringList{u"/Черновики/"_s});
    const SyncFolderEntry::Result result = SyncFolderEntry::resolve(path, sync(), rules);
    if (cloud.isEmpty()) {
        QVERIFY2(!result.entry, qPrintable(path));
        QVERIFY2(result.refusal.contains(refusal), qPrintable(result.refusal));
        return;
    }
    // Must precede the lines below: on failure it returns before the empty entry is dereferenced.
    QVERIFY2(result.entry, qPrintable(result.refusal));
    QCOMPARE(result.entry->cloudPath, cloud);
    QCOMPARE(result.entry->isDir, isDir);
    // Compared with the canonical form, as the temporary folder may itself be reached through a
    // link.
    QVERIFY(result.entry->localPath.startsWith(QFileInfo(sync()).canonicalFilePath()));
}

void TestSyncFolderEntry::shownTextIsTamed()
{
    QCOMPARE(SyncFolderEntry::shown(u"a\nb\u202Ec"_s), u"a?b?c"_s);
    QCOMPARE(SyncFolderEntry::shown(QString(500, u'x')).size(), 201);
}

QTEST_GUILESS_MAIN(TestSyncFolderEntry)
#include "tst_syncfolderentry.moc"
