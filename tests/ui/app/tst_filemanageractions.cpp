// The file manager's actions end to end: a second "nimbrel --share PATH" process hands its
// command over the single-instance socket to this one, which checks the path and acts; a first
// start with a command is the application itself and acts too.

#include "devserver.h"
#include "storefixture.h"

#include "../sheets/modepreviewprobe.h"

#include "app/filemanageractions.h"
#include "app/launchoptions.h"
#include "platform/singleinstance.h"
#include "store/appstore.h"
#include "sync/syncengine.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// QtTest calls the slots in declaration order and runs init() and cleanup() around each test and
// each data row, so every run has its own sync folder, server state and report lists. The two
// temporary folders are shared by the whole class. That is why the test that writes settings into
// the profile stands last.
class TestFileManagerActions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void parsesCommands_data();
    void parsesCommands();
    void relativePathsBecomeAbsolute();
    void secondStartHandsTheShareOver();
    void secondStartIsRefusedOutsideTheSyncFolder_data();
    void secondStartIsRefusedOutsideTheSyncFolder();
    void alreadyPublishedLinkIsCopied();
    void freeUpAsksWithThePreview();
    void openInAppShowsTheFolder();
    void firstStartWithACommandRunsTheApp();

private:
    // Found relative to the test binary: from /b/tests this gives /b/tests/../src/nimbrel, so both
    // programs must come from the same build tree.
    QString program() const { return QCoreApplication::applicationDirPath() + u"/../src/nimbrel"_s; }
    // What a child process needs to meet this one: the same runtime folder and the same settings
    // folder.
    QProcessEnvironment environment() const;
    // Runs "nimbrel ARGS" in workingDir to its end; its exit code (-1: did not end).
    int runNimbrel(const QStringList &arguments, const QString &workingDir = QString());
    // Plain joining, with no cleaning of the path: pass names without a leading slash.
    QString local(const QString &relative) const { return m_fixture->syncFolder() + u'/' + relative; }

    QTemporaryDir m_runtime; // the runtime folder both processes use
    QTemporaryDir m_profile; // NIMBREL_SETTINGS_DIR of both
    std::unique_ptr<StoreFixture> m_fixture;
    // Set anew by each init() and never deleted by this class. m_actions is built on it, so it
    // must not outlive the fixture's turn in cleanup().
    AppStore *m_store = nullptr;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<FileManagerActions> m_actions;
    // Filled from the finished() signal, whereas m_reported is filled by the callback given to the
    // constructor. The two differ when the person cancels: finished() then comes with false, but
    // the callback is not called.
    QList<QPair<bool, QString>> m_reports;  // every outcome
    QList<QPair<bool, QString>> m_reported; // what the person is told
};

void TestFileManagerActions::initTestCase()
{
    // Sends the standard locations of this process to test folders, away from the user's own. The
    // setting does not reach child processes, which get their folders through environment().
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_runtime.isValid() && m_profile.isValid());
    // Checked once here so that a missing build fails with its path, before any test tries to
    // start it.
    QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program()));
    // The key of the instance follows the settings folder, in this process as in the other.
    qputenv("NIMBREL_SETTINGS_DIR", QFile::encodeName(m_profile.path()));
}

// The order matters: the cloud and local files exist before the store signs in, and the single
// instance listens before a test can start a second process.
void TestFileManagerActions::init()
{
    m_reports.clear();
    m_reported.clear();
    StoreFixture::Options options;
    options.globalMode = u"everywhere"_s;
    m_fixture = std::make_unique<StoreFixture>(options);
    m_fixture->putFile(u"Документы/отчёт.txt"_s, "report");
    m_fixture->putFile(u"Документы/план.txt"_s, "plan");
    QVERIFY(QDir().mkpath(local(u"Документы"_s)));
    // The same bytes as were put on the server above, so the cloud holds a true copy of each local
    // file; freeing up space depends on that. Each QFile closes at the end of its turn, which
    // flushes the content before the store is created.
    for (const QString &name : {u"Документы/отчёт.txt"_s, u"Документы/план.txt"_s}) {
        QFile file(local(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name.endsWith(u"отчёт.txt"_s) ? "report" : "plan");
    }
    m_store = m_fixture->createSignedIn();
    m_instance = std::make_unique<SingleInstance>(SingleInstance::defaultKey(), m_runtime.path());
    // Any other role would mean that the key is already held in this runtime folder, and the
    // commands of a second process would not arrive here. The list is empty because this start has
    // nothing to hand over.
    QCOMPARE(m_instance->start({}), SingleInstance::Role::Primary);
    m_actions = std::make_unique<FileManagerActions>(m_store, nullptr, [this](bool ok, const QString &text) {
        m_reported.append({ok, text});
    });
    connect(m_actions.get(), &FileManagerActions::finished, this,
            [this](bool ok, const QString &text, bool) { m_reports.append({ok, text}); });
    // With m_actions as the context object, the connection ends when the actions are destroyed, so
    // no late message can reach a dead object. Arguments without a usable command, such as a lone
    // "--background", leave fileCommand empty and start nothing.
    connect(m_instance.get(), &SingleInstance::argumentsReceived, m_actions.get(), [this](const QStringList &arguments) {
        if (const LaunchOptions options = LaunchOptions::parse(arguments); options.fileCommand)
            m_actions->start(*options.fileCommand);
    });
}

// The reverse of the creation order: the actions go before the store they work on, then the
// instance gives up its key so that the next init() can be Primary again, and the fixture goes
// last.
void TestFileManagerActions::cleanup()
{
    m_actions.reset();
    m_instance.reset();
    m_fixture.reset();
}

QProcessEnvironment TestFileManagerActions::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Must equal the folder given to SingleInstance in init(), or the child would look for the
    // socket elsewhere and become a first start of its own.
    env.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
    env.insert(u"NIMBREL_SETTINGS_DIR"_s, m_profile.path());
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // A token in the developer's environment must not sign the child in.
    // firstStartWithACommandRunsTheApp() adds the fixture's token afterwards.
    env.remove(u"NIMBREL_TOKEN"_s);
    return env;
}

int TestFileManagerActions::runNimbrel(const QStringList &arguments, const QString &workingDir)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    // An empty workingDir leaves the child in the test's own working folder, which is enough for
    // absolute paths.
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(program(), arguments);
    // The running instance answers from this event loop: keep it turning while waiting.
    const bool ended = QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 20'000);
    if (!ended) {
        // After kill() the end is still waited for, because a QProcess must not be destroyed while
        // its process runs.
        process.kill();
        process.waitForFinished();
        return -1;
    }
    // Logged before the caller compares the code, so a failed comparison has its reason next to
    // it.
    if (process.exitCode() != 0)
        qWarning().noquote() << "nimbrel said:" << process.readAllStandardError();
    // After a crash the exit code means nothing, so a crash counts as -1, like a timeout.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A command of -1 covers two cases that "problem" tells apart: an ordinary start without a command
// (false) and a command line that is refused (true).
void TestFileManagerActions::parsesCommands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("command"); // -1: none
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("problem");
    using C = LaunchOptions::Command;
    QTest::newRow("none") << QStringList{} << -1 << QString() << false;
    QTest::newRow("background only") << QStringList{u"--background"_s} << -1 << QString() << false;
    QTest::newRow("share") << QStringList{u"--share"_s, u"/a/b"_s} << int(C::share) << u"/a/b"_s << false;
    QTest::newRow("free up") << QStringList{u"--free-up"_s, u"/a"_s} << int(C::freeUp) << u"/a"_s << false;
    QTest::newRow("keep local") << QStringList{u"--keep-local"_s, u"/a"_s} << int(C::keepLocal) << u"/a"_s << false;
    QTest::newRow("open") << QStringList{u"--open-in-app"_s, u"/a"_s} << int(C::openInApp) << u"/a"_s << false;
    // The word after a command option is its path, whatever it looks like. So "--share --free-up"
    // is one share of a path named "--free-up", not two commands.
    QTest::newRow("path like an option") << QStringList{u"--share"_s, u"--free-up"_s} << int(C::share)
                                         << u"--free-up"_s << false;
    // Bad command lines give no command at all, not a partial one: with two commands or two paths,
    // not even the first is carried out.
    QTest::newRow("missing path") << QStringList{u"--share"_s} << -1 << QString() << true;
    QTest::newRow("two commands") << QStringList{u"--share"_s, u"/a"_s, u"--free-up"_s, u"/b"_s} << -1 << QString()
                                  << true;
    QTest::newRow("two paths") << QStringList{u"--share"_s, u"/a"_s, u"/b"_s} << -1 << QString() << true;
}

void TestFileManagerActions::parsesCommands()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, command);
    QFETCH(QString, path);
    QFETCH(bool, problem);
    const LaunchOptions options = LaunchOptions::parse(arguments);
    QCOMPARE(!options.problem.isEmpty(), problem);
    QCOMPARE(options.fileCommand.has_value(), command >= 0);
    // The rows without a command have nothing further to compare, and reading the empty optional
    // would be undefined.
    if (options.fileCommand) {
        QCOMPARE(int(options.fileCommand->command), command);
        QCOMPARE(options.fileCommand->path, path);
    }
}

// The receiving process has a working folder of its own, so a relative name has to be resolved by
// the sender. Only the path changes: "отчёт.txt" is joined to the given folder, while the options
// before and after it stay as they are.
void TestFileManagerActions::relativePathsBecomeAbsolute()
{
    const QStringList handed = LaunchOptions::withAbsolutePaths(
        {u"--share"_s, u"отчёт.txt"_s, u"--background"_s}, u"/home/u/Nimbrel/Документы"_s);
    QCOMPARE(handed, (QStringList{u"--share"_s, u"/home/u/Nimbrel/Документы/отчёт.txt"_s, u"--background"_s}));
    // Absolute paths and file addresses are handed as they are.
    QCOMPARE(LaunchOptions::withAbsolutePaths({u"--free-up"_s, u"/x"_s}, u"/w"_s), (QStringList{u"--free-up"_s, u"/x"_s}));
    QCOMPARE(LaunchOptions::withAbsolutePaths({u"--free-up"_s, u"file:///x"_s}, u"/w"_s),
             (QStringList{u"--free-up"_s, u"file:///x"_s}));
}

// Exit code 0 only means that the command was handed over; a refused one ends with 0 too. The
// outcome arrives later through finished() in this process, hence the wait for the first report.
void TestFileManagerActions::secondStartHandsTheShareOver()
{
    // Started by the file manager in the file's folder, with the name only.
    QCOMPARE(runNimbrel({u"--share"_s, u"отчёт.txt"_s}, local(u"Документы"_s)), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_reports.size(), 1, 10'000);
    QVERIFY2(m_reports.first().first, qPrintable(m_reports.first().second));
    // It says that it published, and the clipboard holds the public link.
    QVERIFY2(m_reports.first().second.contains(u"опубликован"_s), qPrintable(m_reports.first().second));
    const QString link = m_fixture->desktop().clipboard;
    QVERIFY2(link.contains(u"/d/"_s), qPrintable(link));
    // One start leads to exactly one publish request.
    QCOMPARE(m_fixture->server().requestCount(u"PUT /v1/disk/resources/publish"_s), 1);
}

void TestFileManagerActions::secondStartIsRefusedOutsideTheSyncFolder_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("path"); // "@" stands for the sync folder
    QTest::addColumn<QString>("refusal");
    QTest::newRow("system file") << u"--share"_s << u"/etc/hostname"_s << u"вне папки синхронизации"_s;
    // Starts with the sync folder's path as text, but climbs two levels above it once the dots are
    // resolved.
    QTest::newRow("dot-dot out") << u"--free-up"_s << u"@/../.."_s << u"вне папки синхронизации"_s;
    // Here the text has no dots at all: "leak" is a symbolic link to a folder outside, so the
    // refusal needs the real location, not the spelling.
    QTest::newRow("link leading out") << u"--keep-local"_s << u"@/leak/x.txt"_s << u"вне папки синхронизации"_s;
    // Inside the sync folder but absent, so the reason differs from that of the outside rows.
    QTest::newRow("missing") << u"--open-in-app"_s << u"@/нет.txt"_s << u"не найден"_s;
    // The test creates this file, so it exists and lies inside. It is refused for its name, which
    // starts with "~$" as office lock files do.
    QTest::newRow("excluded") << u"--share"_s << u"@/Документы/~$отчёт.docx"_s << u"исключён"_s;
}

void TestFileManagerActions::secondStartIsRefusedOutsideTheSyncFolder()
{
    QFETCH(QString, option);
    QFETCH(QString, path);
    QFETCH(QString, refusal);
    QTemporaryDir outside;
    // The temporary QFile creates an empty file and closes it at the end of the statement; only
    // its existence matters here.
    QVERIFY(QFile(outside.filePath(u"x.txt"_s)).open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(outside.path(), local(u"leak"_s)));
    QVERIFY(QFile(local(u"Документы/~$отчёт.docx"_s)).open(QIODevice::WriteOnly));
    // The data function runs before init() has made this row's fixture, so the sync folder can
    // only be filled in here. "/etc/hostname" has no "@" and stays as it is.
    path.replace(u"@"_s, m_fixture->syncFolder());
    QCOMPARE(runNimbrel({option, path}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_reports.size(), 1, 10'000);
    QVERIFY(!m_reports.first().first);
    QVERIFY2(m_reports.first().second.contains(refusal), qPrintable(m_reports.first().second));
    QCOMPARE(m_reported.size(), 1); // the person is told why
    // Nothing was asked of the service, nothing copied.
    QCOMPARE(m_fixture->server().requestCount(u"PUT /v1/disk/resources/publish"_s), 0);
    QCOMPARE(m_fixture->desktop().clipboardWrites, 0);
    // A free-up or keep-local that had been let through would have left an entry here.
    QCOMPARE(m_store->syncEngine()->policy().pathModes.size(), 0);
}

// Calls start() directly, since the handover plays no part here. The second share must copy the
// same link again without a second publish request, and its message must lack the "опубликован:"
// of a fresh publication.
void TestFileManagerActions::alreadyPublishedLinkIsCopied()
{
    m_actions->start({LaunchOptions::Command::share, local(u"Документы/план.txt"_s)});
    QTRY_COMPARE_WITH_TIMEOUT(m_reports.size(), 1, 10'000);
    const QString first = m_fixture->desktop().clipboard;
    m_actions->start({LaunchOptions::Command::share, local(u"Документы/план.txt"_s)});
    QTRY_COMPARE_WITH_TIMEOUT(m_reports.size(), 2, 10'000);
    QVERIFY(m_reports.at(1).first);
    QVERIFY2(!m_reports.at(1).second.contains(u"опубликован:"_s), qPrintable(m_reports.at(1).second));
    QCOMPARE(m_fixture->desktop().clipboard, first);
    QCOMPARE(m_fixture->server().requestCount(u"PUT /v1/disk/resources/publish"_s), 1);
}

void TestFileManagerActions::freeUpAsksWithThePreview()
{
    m_store->syncEngine()->setSyncEnabled(true);
    // Lets the engine come to rest first, so the changes checked below come from the commands and
    // not from a run still in progress.
    QTRY_VERIFY_WITH_TIMEOUT(!m_store->syncEngine()->isRunning(), 10'000);
    // "Отмена" changes nothing, and nothing is said about it.
    m_actions->start({LaunchOptions::Command::freeUp, local(u"Документы"_s)});
    QVERIFY(answerModePreview(false));
    QTRY_COMPARE_WITH_TIMEOUT(m_reports.size(), 1, 10'000);
    QVERIFY(!m_reports.first().first);
    // A cancelled preview is reported as not done, but the person chose it and needs no message.
    QVERIFY(m_reported.isEmpty());
    QVERIFY(QFile::exists(local(u"Документы/отчёт.txt"_s)));
    QVERIFY(m_store->syncEngine()->policy().pathModes.isEmpty());
    // Confirmed, the folder is cloudOnly and the copies the cloud holds go; a file only here
    // stays, and so does its folder.
    QVERIFY(QFile(local(u"Документы/новый.txt"_s)).open(QIODevice::WriteOnly));
    m_actions->start({LaunchOptions::Command::freeUp, local(u"Документы"_s)});
    QVERIFY(answerModePreview(true));
    QTRY_COMPARE_WITH_TIMEOUT(m_reports.size(), 2, 10'000);
    QVERIFY2(m_reports.at(1).first, qPrintable(m_reports.at(1).second));
    QCOMPARE(m_store->syncEngine()->policy().pathModes.value(u"disk:/Документы"_s), SyncMode::cloudOnly);
    // The mode is already set when finished() arrives, but the local copy is removed afterwards,
    // so this has to be polled. The check of the file that exists only here comes after it, once
    // the removal has happened.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(local(u"Документы/отчёт.txt"_s)), 10'000);
    QVERIFY(QFile::exists(local(u"Документы/новый.txt"_s)));
    // And kept on the computer again.
    m_actions->start({LaunchOptions::Command::keepLocal, local(u"Документы"_s)});
    QVERIFY(answerModePreview(true));
    QTRY_COMPARE_WITH_TIMEOUT(m_reports.size(), 3, 10'000);
    // Keeping the folder writes an explicit mode for it and does not drop the entry, although the
    // global mode is also "everywhere".
    QCOMPARE(m_store->syncEngine()->policy().pathModes.value(u"disk:/Документы"_s), SyncMode::everywhere);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(local(u"Документы/отчёт.txt"_s)), 10'000);
}

// For a file, the app opens the folder that contains it and selects the file itself.
void TestFileManagerActions::openInAppShowsTheFolder()
{
    m_actions->start({LaunchOptions::Command::openInApp, local(u"Документы/отчёт.txt"_s)});
    QTRY_COMPARE_WITH_TIMEOUT(m_reports.size(), 1, 10'000);
    QVERIFY(m_reports.first().first);
    QCOMPARE(m_store->currentPath(), u"disk:/Документы"_s);
    QCOMPARE(m_store->selection(), QSet<QString>{u"disk:/Документы/отчёт.txt"_s});
    // Once pending work is done the path is compared again, so a load that ends late cannot have
    // moved the view elsewhere.
    QVERIFY(m_fixture->settle());
    QCOMPARE(m_store->currentPath(), u"disk:/Документы"_s);
}

void TestFileManagerActions::firstStartWithACommandRunsTheApp()
{
    // No instance runs: the command starts the application, which signs in and acts.
    m_instance.reset();
    QSettings profile(m_profile.filePath(u"Nimbrel/Nimbrel.conf"_s), QSettings::IniFormat);
    profile.setValue(u"SyncFolderPath"_s, m_fixture->syncFolder());
    // With sync off, the publish request awaited below can only come from the command.
    profile.setValue(u"SyncEnabled"_s, false);
    // QSettings writes lazily; the file has to be on disk before the child starts and reads it.
    profile.sync();
    QProcess process;
    QProcessEnvironment env = environment();
    env.insert(u"NIMBREL_TOKEN"_s, m_fixture->serverToken());
    env.insert(u"NIMBREL_BASE_URL"_s, m_fixture->server().baseUrl().toString());
    process.setProcessEnvironment(env);
    process.start(program(), {u"--share"_s, local(u"Документы/отчёт.txt"_s)});
    QVERIFY(process.waitForStarted());
    // Longer than the other waits, because the child has to start up and sign in before it can
    // publish.
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->server().requestCount(u"PUT /v1/disk/resources/publish"_s), 1, 30'000);
    QCOMPARE(process.state(), QProcess::Running); // the application stays
    // A polite request to end first, then kill() after ten seconds, so that no child outlives the
    // test.
    process.terminate();
    if (!process.waitForFinished(10'000)) {
        process.kill();
        process.waitForFinished();
    }
}

// A full application object is needed, not a core one, because the mode preview is a window.
QTEST_MAIN(TestFileManagerActions)
#include "tst_filemanageractions.moc"
