/*
 * Checks what a change of sync mode is predicted to free, keep and download, using real files in a
 * temporary folder and a test server in place of the service. Before each test and each data row
 * init() lays out /Docs on both sides, so the expected numbers build on that layout plus the files
 * a test adds. Tests go through preview() or, when they need a policy or ignore rules, call
 * previewModeChange() directly. One test runs the command line program on the same data and
 * compares its output with the summary lines of that preview.
 */
#include "asynctest.h"
#include "devserver.h"
#include "storefixture.h"

#include "sync/syncengine.h"
#include "sync/syncpreview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Creates missing parent folders and replaces an existing file. QVERIFY returns only from this
// helper: a failed open marks the test as failed, but the caller carries on. The file is flushed
// and closed when it goes out of scope, so the content is on the disk on return.
void writeLocal(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Keyed by path so that tests need not depend on the order of the kept list. Two entries for one
// path would merge here, which is why tests also check keptFiles.
QMap<QString, SyncPreview::KeepReason> keptByPath(const SyncPreview &preview)
{
    QMap<QString, SyncPreview::KeepReason> kept;
    for (const SyncPreview::KeptFile &file : preview.kept)
        kept.insert(file.path, file.reason);
    return kept;
}

} // namespace

// The preview of a mode change against the stand-in: a folder with files the cloud holds
// exactly, holds with other bytes (also of the same size), lacks, and links that must not be
// followed.
class TestSyncPreview : public QObject
{
    Q_OBJECT

private:
    // Created anew by init() and dropped by cleanup(), so no test sees files or requests of
    // another. m_store comes from it and is meant for use only between those two calls.
    std::unique_ptr<StoreFixture> m_fixture;
    AppStore *m_store = nullptr;
    QString m_local;
    // Lives as long as the test object, across all its tests, and lies apart from the sync folder
    // so that the links have somewhere outside to point.
    QTemporaryDir m_outside;

    // A failed preview is logged and comes back as a default SyncPreview, so the test goes on and
    // fails at its own checks with the cause in the log.
    SyncPreview preview(SyncMode mode, const QString &path = u"/Docs"_s)
    {
        const auto outcome = QCoro::waitFor(captureOutcome(
            previewModeChange(m_store->api(), path, m_store->syncEngine()->localURL(path), mode)));
        if (!outcome.ok())
            qWarning().noquote() << outcome.errorText();
        return outcome.value.value_or(SyncPreview());
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<StoreFixture>();
        m_store = m_fixture->createSignedIn();
        QVERIFY(m_store);
        // Each name stands for one case. same.txt and sub/deep.txt match on both sides,
        // changed.txt differs in size, and samesize.txt has four bytes on both sides, so only the
        // content tells its versions apart. cloudonly.txt is missing on the computer, and the last
        // name is a file in the cloud but a folder here.
        m_fixture->putFile(u"Docs/same.txt"_s, "hello");
        m_fixture->putFile(u"Docs/changed.txt"_s, "cloud");
        m_fixture->putFile(u"Docs/samesize.txt"_s, "BBBB");
        m_fixture->putFile(u"Docs/sub/deep.txt"_s, "deep");
        m_fixture->putFile(u"Docs/cloudonly.txt"_s, "xyz");
        m_fixture->putFile(u"Docs/local-folder-cloud-file"_s, "f");

        m_local = m_store->syncEngine()->localURL(u"/Docs"_s);
        QVERIFY(!m_local.isEmpty());
        writeLocal(m_local + u"/same.txt"_s, "hello");
        writeLocal(m_local + u"/changed.txt"_s, "local!");
        writeLocal(m_local + u"/samesize.txt"_s, "AAAA");
        writeLocal(m_local + u"/sub/deep.txt"_s, "deep");
        writeLocal(m_local + u"/localonly.txt"_s, "abc");
        writeLocal(m_local + u"/newdir/n.txt"_s, "nn");
        writeLocal(m_local + u"/local-folder-cloud-file/inner.txt"_s, "i");
        // Links lead out of the folder; what they lead to is never looked at.
        writeLocal(m_outside.filePath(u"secret/big.bin"_s), QByteArray(1000, 'x'));
        // QFile::link fails when the name is already taken, so this also relies on the sync folder
        // being new for every test.
        QVERIFY(QFile::link(m_outside.filePath(u"secret/big.bin"_s), m_local + u"/link"_s));
        QVERIFY(QFile::link(m_outside.filePath(u"secret"_s), m_local + u"/linkdir"_s));
    }

    void cleanup() { m_fixture.reset(); }

    void cloudOnlyFreesOnlyWhatTheCloudHoldsExactly()
    {
        // Taken before the preview so that the loop over requests below looks only at those the
        // preview itself sent.
        const int requestsBefore = int(m_fixture->server().requests().size());
        const SyncPreview result = preview(SyncMode::cloudOnly);
        QVERIFY(result.complete);
        QCOMPARE(result.freedFiles, 2); // same.txt, sub/deep.txt
        // "hello" is 5 bytes and "deep" is 4.
        QCOMPARE(result.freedBytes, qint64(5 + 4));
        using R = SyncPreview::KeepReason;
        // Paths are relative to the folder being previewed. The file inside
        // local-folder-cloud-file counts as missing from the cloud, because the cloud has a plain
        // file at its parent's name.
        const QMap<QString, R> expected{
            {u"changed.txt"_s, R::differentInCloud},
            {u"samesize.txt"_s, R::differentInCloud},
            {u"localonly.txt"_s, R::notInCloud},
            {u"newdir/n.txt"_s, R::notInCloud},
            {u"local-folder-cloud-file/inner.txt"_s, R::notInCloud},
            {u"link"_s, R::notRegularFile},
            {u"linkdir"_s, R::notRegularFile},
        };
        QCOMPARE(keptByPath(result), expected);
        QCOMPARE(result.keptFiles, 7);
        // The bytes of local!, AAAA, abc, nn and i. The two links are among the seven kept entries
        // but add no bytes; had link been followed, the total would be 1000 higher.
        QCOMPARE(result.keptBytes, qint64(6 + 4 + 3 + 2 + 1));

        // Nothing changed: every file is still there, and only reads went to the service.
        for (const QString &name : {u"same.txt"_s, u"sub/deep.txt"_s, u"changed.txt"_s})
            QVERIFY(QFile::exists(m_local + u'/' + name));
        const auto requests = m_fixture->server().requests();
        for (qsizetype i = requestsBefore; i < requests.size(); ++i)
            QCOMPARE(requests.at(i).method, QByteArray("GET"));
        // The preview takes the mode as an argument and must not store it. With no override for
        // /Docs, value() returns the given default.
        QCOMPARE(m_store->syncEngine()->policy().pathModes.value(u"/Docs"_s, SyncMode::everywhere), SyncMode::everywhere);

        QCOMPARE(result.summaryLines().first(), u"Освободится на компьютере: 2 файла, 9 байт."_s);
    }

    void excludedNamesAreKeptAndNotDownloaded()
    {
        // The same bytes on both sides, or only in the cloud: excluded, so neither freed nor
        // downloaded, and listed as "исключён".
        m_fixture->putFile(u"Docs/кадр.part"_s, "frame");
        writeLocal(m_local + u"/кадр.part"_s, "frame");
        writeLocal(m_local + u"/Черновики/план.txt"_s, "plan");
        m_fixture->putFile(u"Docs/Черновики/план.txt"_s, "plan");
        m_fixture->putFile(u"Docs/Thumbs.db"_s, "thumbs");
        // Only the folder pattern is added here; кадр.part and Thumbs.db are excluded by the
        // default patterns.
        const IgnoreRules rules(IgnoreRules::defaultPatterns() + QStringList{u"Черновики/"_s});
        // Passes a default policy along with the rules, so any difference from a plain preview
        // comes from the rules.
        const auto run = [&](SyncMode mode) {
            return QCoro::waitFor(previewModeChange(m_store->api(), u"/Docs"_s, m_local, mode, SyncPolicyStore(), rules));
        };
        const SyncPreview freeing = run(SyncMode::cloudOnly);
        QCOMPARE(freeing.freedFiles, 2); // same.txt, sub/deep.txt, as without the rules
        QCOMPARE(keptByPath(freeing).value(u"кадр.part"_s), SyncPreview::KeepReason::excluded);
        QCOMPARE(keptByPath(freeing).value(u"Черновики/план.txt"_s), SyncPreview::KeepReason::excluded);
        // кадр.part with 5 bytes and план.txt with 4, which gives the 9 bytes in the summary.
        // Thumbs.db exists only in the cloud, so there is no local copy to keep.
        QCOMPARE(freeing.excludedFiles, 2);
        QCOMPARE(keepReasonText(SyncPreview::KeepReason::excluded), u"исключён"_s);
        QVERIFY(freeing.summaryLines().contains(u"Исключены из синхронизации и останутся на компьютере: 2 файла, 9 байт."_s));
        QCOMPARE(m_store->syncEngine()->excludedStateText(), u"исключён"_s);

        // With no local folder every file in the cloud would have to come down: six from init()
        // and three added here. The preview without these rules gives the number to compare with,
        // and the rules must take off exactly the three.
        QDir(m_local).removeRecursively();
        const SyncPreview without = QCoro::waitFor(previewModeChange(m_store->api(), u"/Docs"_s, m_local, SyncMode::everywhere));
        const SyncPreview downloading = run(SyncMode::everywhere);
        // Thumbs.db, кадр.part and Черновики/план.txt are not counted.
        QCOMPARE(downloading.downloadFiles, without.downloadFiles - 3);
    }

    void downloadCountsWhatTheNextRunDownloads_data()
    {
        QTest::addColumn<SyncMode>("mode");
        QTest::addColumn<int>("files");
        QTest::addColumn<qint64>("bytes");
        // cloudonly.txt (3) is missing here; smaller.txt (10) and changed.txt (5) have local
        // copies of other sizes: met without a base both versions are kept, so the cloud's
        // comes down (under its name everywhere, as the copy on the computer). One of the same
        // size (samesize.txt) is taken as the same, and nothing comes down over the folder
        // that stands where the cloud has local-folder-cloud-file.
        QTest::newRow("everywhere") << SyncMode::everywhere << 3 << qint64(3 + 10 + 5);
        QTest::newRow("computerOnly") << SyncMode::computerOnly << 3 << qint64(3 + 10 + 5);
    }

    void downloadCountsWhatTheNextRunDownloads()
    {
        QFETCH(SyncMode, mode);
        QFETCH(int, files);
        QFETCH(qint64, bytes);
        // Ten bytes in the cloud against two here. Together with changed.txt this gives two files
        // whose sizes differ, one longer in the cloud and one shorter.
        m_fixture->putFile(u"Docs/smaller.txt"_s, "0123456789");
        writeLocal(m_local + u"/smaller.txt"_s, "01");
        const SyncPreview result = preview(mode);
        QVERIFY(result.complete);
        QCOMPARE(result.downloadFiles, files);
        QCOMPARE(result.downloadBytes, bytes);
    }

    void nestedCloudOnlyOverridesAreNotDownloaded()
    {
        m_fixture->putFile(u"Docs/sub/big.bin"_s, QByteArray(700, 'b'));
        SyncPolicyStore policy;
        policy.globalMode = SyncMode::everywhere;
        auto downloads = [this](const SyncPolicyStore &p) {
            const auto outcome = QCoro::waitFor(captureOutcome(previewModeChange(
                m_store->api(), u"/Docs"_s, m_local, SyncMode::everywhere, p)));
            // A failed preview gives -1, which no sum of sizes can equal, so it cannot pass for a
            // result.
            return outcome.value ? outcome.value->downloadBytes : -1;
        };
        // cloudonly.txt, changed.txt and the new big.bin. sub/deep.txt is the same on both sides
        // and adds nothing.
        QCOMPARE(downloads(policy), qint64(3 + 5 + 700));
        // Everything under sub now stays in the cloud, so the 700 bytes of big.bin drop out
        // although the mode asked for is everywhere.
        policy.pathModes.insert(u"/Docs/sub"_s, SyncMode::cloudOnly);
        QCOMPARE(downloads(policy), qint64(3 + 5));
        // Below a folder kept in the cloud, an override that keeps a folder here still counts.
        m_fixture->putFile(u"Docs/sub/kept/k.bin"_s, QByteArray(40, 'k'));
        // The nearest override decides: k.bin with its 40 bytes comes down, while big.bin, covered
        // by sub alone, still does not. Skipping the whole of sub because it is cloudOnly would
        // lose it.
        policy.pathModes.insert(u"disk:/Docs/sub/kept"_s, SyncMode::computerOnly);
        QCOMPARE(downloads(policy), qint64(3 + 5 + 40));
    }

    void cloudOnlyLeavesWhatADeeperOverrideKeeps()
    {
        SyncPolicyStore policy;
        policy.pathModes.insert(u"disk:/Docs/sub"_s, SyncMode::everywhere);
        const auto outcome = QCoro::waitFor(captureOutcome(
            previewModeChange(m_store->api(), u"/Docs"_s, m_local, SyncMode::cloudOnly, policy)));
        QVERIFY(outcome.value);
        QCOMPARE(outcome.value->freedFiles, 1); // same.txt; sub/deep.txt stays with its folder
        QCOMPARE(outcome.value->freedBytes, qint64(5));
        // A file under a deeper override is outside this change, so it is neither freed nor listed
        // as kept. That is why keptFiles is still 7, as in the test without overrides.
        QVERIFY(!keptByPath(*outcome.value).contains(u"sub/deep.txt"_s));
        QCOMPARE(outcome.value->keptFiles, 7);
    }

    void aFolderWithoutLocalCopyDownloadsEverything()
    {
        m_fixture->putFile(u"Fresh/a.bin"_s, QByteArray(2500, 'a'));
        m_fixture->putFile(u"Fresh/b/c.bin"_s, QByteArray(500, 'c'));
        const SyncPreview result = preview(SyncMode::everywhere, u"/Fresh"_s);
        QCOMPARE(result.downloadFiles, 2);
        QCOMPARE(result.downloadBytes, qint64(3000));
        // There is nothing on the computer to free or to keep, and a missing local folder is not
        // an error.
        const SyncPreview freeing = preview(SyncMode::cloudOnly, u"/Fresh"_s);
        QCOMPARE(freeing.freedFiles, 0);
        QCOMPARE(freeing.keptFiles, 0);
    }

    void anUnreadableCloudKeepsEverything()
    {
        DevServer::Fault fault;
        fault.status = 500;
        fault.body = R"({"error":"InternalError","description":"boom"})";
        // Makes the listing of the cloud fail, so no local file can be compared with its copy
        // there.
        m_fixture->server().addFault(u"GET /v1/disk/resources"_s, fault, -1);
        const SyncPreview result = preview(SyncMode::cloudOnly);
        QVERIFY(!result.complete);
        QCOMPARE(result.freedFiles, 0);
        // All seven local files and the two links. Even same.txt is kept, with the reason
        // notChecked: a file may be freed only after the cloud is known to hold the same bytes.
        QCOMPARE(result.keptFiles, 9);
        QCOMPARE(keptByPath(result).value(u"same.txt"_s), SyncPreview::KeepReason::notChecked);
        QVERIFY(result.summaryLines().last().contains(u"неполные"_s));
    }

    // Asking for cloudOnly at the root frees nothing, and wholeDiskKept lets a caller explain why
    // the count is zero.
    void wholeDiskKeepsItsCopies()
    {
        const SyncPreview result = preview(SyncMode::cloudOnly, u"/"_s);
        QVERIFY(result.wholeDiskKept);
        QCOMPARE(result.freedFiles, 0);
    }

    void commandLineDryRunPrintsTheSameAndChangesNothing()
    {
        // The program is found relative to the test's own folder, so it has to be built first and
        // in the same build tree.
        const QString program = QCoreApplication::applicationDirPath() + u"/../tools/cli/nimbrel-cli"_s;
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
        QTemporaryDir home;
        {
            // The inner scope matters: QSettings writes its file at the latest on destruction, and
            // the child process has to find the sync folder path there when it starts.
            QSettings app(home.filePath(u"config/Nimbrel/Nimbrel.conf"_s), QSettings::IniFormat);
            app.setValue(u"SyncFolderPath"_s, m_store->syncEngine()->syncFolderPath());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Home and the XDG folders point into the temporary folder, so the child neither reads nor
        // changes the settings of whoever runs the test. Removing NIMBREL_CONFIG below keeps a
        // value set in the developer's shell from reaching it.
        env.insert(u"HOME"_s, home.filePath(u"home"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        env.insert(u"NIMBREL_BASE_URL"_s, m_fixture->server().baseUrl().toString());
        env.insert(u"NIMBREL_TOKEN"_s, m_fixture->serverToken());
        env.remove(u"NIMBREL_CONFIG"_s);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, {u"mode"_s, u"/Docs"_s, u"cloudOnly"_s, u"--dry-run"_s});
        // Returns false after 60 seconds or if the program did not start, so a hung child fails
        // the test instead of blocking it.
        QVERIFY(process.waitForFinished(60000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(process.exitCode() == 0, qPrintable(out + QString::fromUtf8(process.readAllStandardError())));
        // Computed after the child has finished, from the same folder and server. The lines can
        // only agree if the dry run left both as they were.
        const SyncPreview expected = preview(SyncMode::cloudOnly);
        for (const QString &line : expected.summaryLines())
            QVERIFY2(out.contains(line + u'\n'), qPrintable(out));
        QVERIFY(out.contains(u"  samesize.txt — в облаке другое содержимое\n"_s));
        QVERIFY(out.contains(u"  link — ссылка или особый файл\n"_s));
        QVERIFY(QFile::exists(m_local + u"/same.txt"_s));
        // Opened anew to read what the child left on the disk. A missing policy key shows that the
        // dry run did not save the mode.
        QSettings app(home.filePath(u"config/Nimbrel/Nimbrel.conf"_s), QSettings::IniFormat);
        QVERIFY(!app.contains(u"SyncPolicyStore"_s));
    }

    // Russian has three plural forms, chosen by the last digits. 1 and 21 take файл and 3 takes
    // файла, but 11 and 112 take файлов although they end in 1 and 2, because the last two digits,
    // 11 to 14, are an exception.
    void fileCounts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << u"0 файлов"_s;
        QTest::newRow("1") << 1 << u"1 файл"_s;
        QTest::newRow("3") << 3 << u"3 файла"_s;
        QTest::newRow("11") << 11 << u"11 файлов"_s;
        QTest::newRow("21") << 21 << u"21 файл"_s;
        QTest::newRow("112") << 112 << u"112 файлов"_s;
    }

    void fileCounts()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(fileCountText(count), text);
    }
};

QTEST_GUILESS_MAIN(TestSyncPreview)
#include "tst_syncpreview.moc"
