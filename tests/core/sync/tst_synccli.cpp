// nimbrel-cli sync --once and mode, run as a process against the stand-in server.

#include "devserver.h"

#include "sync/syncpolicystore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using namespace Qt::StringLiterals;

// Runs the built command-line program as a child process against a DevServer owned by the test,
// and judges it by exit code, printed lines, the files on both sides and the settings it leaves.
// init() gives every row or plain slot a fresh temporary folder and server, with one file in the
// cloud; cleanup() drops both. environment() points the child's home, settings and server address
// into that setup, and cli() runs it to the end and returns a Result. The slots that need another
// variable or a hold on the running child start a QProcess themselves.
class TestSyncCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void syncOnce_data();
    void syncOnce();
    void refusesFolder_data();
    void refusesFolder();
    void modeIsRecorded();
    void pausedRefusesUnlessForced();
    void settingsFolderFromEnvironment();
    void killedMidTransferConverges_data();
    void killedMidTransferConverges();

private:
    QProcessEnvironment environment(const QString &token = u"cli-token"_s) const;
    QString program() const { return QCoreApplication::applicationDirPath() + u"/../tools/cli/nimbrel-cli"_s; }
    // An exit code of -1 stands for a run without a usable one: the program is not built, did not
    // finish in time, or crashed. No test expects -1, so such a run fails the comparison.
    struct Result {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Result cli(const QStringList &args, const QString &token = u"cli-token"_s);
    // Where the child keeps its settings under the XDG_CONFIG_HOME set in environment(). The test
    // itself writes this file only in pausedRefusesUnlessForced(), so elsewhere its existence
    // means that the child stored something.
    QString appSettingsFile() const { return m_dir->filePath(u"config/Nimbrel/Nimbrel.conf"_s); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DevServer> m_server;
};

void TestSyncCli::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir().mkpath(m_dir->filePath(u"cloud"_s));
    DevServer::Options options;
    options.root = m_dir->filePath(u"cloud"_s);
    options.token = u"cli-token"_s;
    m_server = std::make_unique<DevServer>(options);
    m_server->start();
    QFile file(m_dir->filePath(u"cloud/a.txt"_s));
    // The bytes may stay in QFile's buffer until it is destroyed at the end of init(), which is
    // before the slot starts a child.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("hello") == 5);
}

void TestSyncCli::cleanup()
{
    // The server goes first, because its root lies inside the folder that QTemporaryDir deletes
    // when destroyed.
    m_server.reset();
    m_dir.reset();
}

QProcessEnvironment TestSyncCli::environment(const QString &token) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, m_dir->filePath(u"home"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, m_dir->filePath(u"config"_s));
    env.insert(u"XDG_DATA_HOME"_s, m_dir->filePath(u"data"_s));
    env.insert(u"NIMBREL_BASE_URL"_s, m_server->baseUrl().toString());
    env.insert(u"NIMBREL_TOKEN"_s, token);
    env.remove(u"NIMBREL_CONFIG"_s);
    env.remove(u"NIMBREL_SETTINGS_DIR"_s);
    return env;
}

TestSyncCli::Result TestSyncCli::cli(const QStringList &args, const QString &token)
{
    const QString program = QCoreApplication::applicationDirPath() + u"/../tools/cli/nimbrel-cli"_s;
    Result result;
    if (!QFileInfo(program).isExecutable()) {
        result.err = u"nimbrel-cli is not built: "_s + program;
        return result;
    }
    QProcess process;
    process.setProcessEnvironment(environment(token));
    process.setWorkingDirectory(m_dir->path());
    process.start(program, args);
    // waitForFinished() blocks this thread without running its event loop, so the server must
    // answer from elsewhere for the child to get on. After a timeout the child is killed and
    // waited for, so that it does not outlive the row.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        result.err = u"nimbrel-cli did not finish"_s;
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// "setup" names what syncOnce() breaks before the run. "lines" are the first lines of output, with
// tabs between fields; an empty list leaves that comparison without effect. In these rows 1 is a
// run that failed and 2 an argument that was refused.
void TestSyncCli::syncOnce_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("success") << QString() << QStringList{u"--mode"_s, u"everywhere"_s} << 0
                             << QStringList{u"download\tdisk:/a.txt\tok"_s, u"state\tsuccess"_s};
    QTest::newRow("stored global mode applies") << QString() << QStringList{} << 0
                                                << QStringList{u"state\tsuccess"_s};
    QTest::newRow("expired token") << u"token"_s << QStringList{u"--mode"_s, u"everywhere"_s} << 1
                                   << QStringList{u"state\terror\tНе авторизован"_s};
    QTest::newRow("no connection") << u"stopped"_s << QStringList{u"--mode"_s, u"everywhere"_s} << 1
                                   << QStringList{};
    QTest::newRow("unknown mode") << QString() << QStringList{u"--mode"_s, u"sometimes"_s} << 2
                                  << QStringList{};
    // Each --exclude adds a pattern to the app's list for this run: a.txt stays in the cloud.
    QTest::newRow("excluded for this run")
        << QString() << QStringList{u"--mode"_s, u"everywhere"_s, u"--exclude"_s, u"*.log"_s, u"--exclude"_s, u"a.txt"_s}
        << 0 << QStringList{u"state\tsuccess"_s};
    QTest::newRow("pattern excluding everything") << QString() << QStringList{u"--exclude"_s, u"/"_s} << 2
                                                  << QStringList{};
    // The outcome printed is the transfer's final one, with its text.
    QTest::newRow("failed transfer") << u"broken download"_s << QStringList{u"--mode"_s, u"everywhere"_s} << 1
                                     << QStringList{u"download\tdisk:/a.txt\tfailed\tОшибка скачивания"_s,
                                                    u"state\terror\tНе синхронизировано объектов: 1. «/a.txt»: Ошибка скачивания"_s};
}

void TestSyncCli::syncOnce()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    if (setup == u"stopped")
        m_server->stop();
    // Only the download route fails, so the child still gets its listing and reaches the transfer
    // whose failure the row expects.
    if (setup == u"broken download") {
        DevServer::Fault broken;
        broken.status = 500;
        m_server->addFault(u"GET /transfer/download/*"_s, broken);
    }
    const QString folder = m_dir->filePath(u"local"_s);
    const Result result = cli(QStringList{u"sync"_s, u"--once"_s, u"--folder"_s, folder} + extra,
                              setup == u"token" ? u"revoked"_s : u"cli-token"_s);
    QVERIFY2(result.exitCode == exitCode, qPrintable(result.out + result.err));
    const QStringList out = result.out.split(u'\n', Qt::SkipEmptyParts);
    // Only the leading lines are compared, so output after them is free. Where a success state is
    // the single expected line, this also shows that no transfer was printed before it.
    QCOMPARE(out.mid(0, lines.size()), lines);
    if (setup == u"stopped")
        QVERIFY2(result.out.contains(u"state\toffline"_s), qPrintable(result.out));
    // The app's settings are the same as before: --folder and --mode are for this run only.
    QVERIFY(!QFile::exists(appSettingsFile()));
    if (lines.contains(u"download\tdisk:/a.txt\tok"_s)) {
        QFile local(folder + u"/a.txt"_s);
        QVERIFY(local.open(QIODevice::ReadOnly));
        QCOMPARE(local.readAll(), QByteArray("hello"));
    } else if (exitCode == 0) {
        // Two rows come here, the one without --mode and the one that excludes a.txt; in both the
        // run succeeds and the file stays in the cloud only.
        QVERIFY(!QFile::exists(folder + u"/a.txt"_s)); // the stored default is cloudOnly
    }
}

void TestSyncCli::refusesFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("problem");
    QTest::newRow("root") << u"/"_s << u"Корень"_s;
    QTest::newRow("home") << u"home"_s << u"Домашнюю папку"_s; // the child's HOME
    QTest::newRow("system") << u"/etc"_s << u"«/etc»"_s;
    QTest::newRow("relative") << u"local"_s << u"полным путём"_s;
}

void TestSyncCli::refusesFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, problem);
    // The row holds a word in place of the path, because Qt Test calls the _data slot before
    // init(), when m_dir is not set yet.
    if (folder == u"home")
        folder = m_dir->filePath(u"home"_s);
    m_server->clearRequests();
    const Result result = cli({u"sync"_s, u"--once"_s, u"--folder"_s, folder, u"--mode"_s, u"everywhere"_s});
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(problem), qPrintable(result.err));
    QCOMPARE(m_server->requests().size(), 0);
    QVERIFY(!QFile::exists(m_dir->filePath(u"local"_s))); // not made in the working folder
}

void TestSyncCli::modeIsRecorded()
{
    const Result result = cli({u"mode"_s, u"disk:/Фото"_s, u"cloudOnly"_s});
    QVERIFY2(result.exitCode == 0, qPrintable(result.out + result.err));
    QCOMPARE(result.out.trimmed(), u"Режим синхронизации: Только в облаке"_s);
    QSettings app(appSettingsFile(), QSettings::IniFormat);
    const auto policy = SyncPolicyStore::fromJson(app.value(u"SyncPolicyStore"_s).toByteArray());
    QVERIFY(policy);
    QCOMPARE(policy->pathModes, (QMap<QString, SyncMode>{{u"disk:/Фото"_s, SyncMode::cloudOnly}}));
    QCOMPARE(m_server->requests().size(), 0);

    // The next run uses the recorded override.
    QVERIFY(QDir().mkpath(m_dir->filePath(u"cloud/Фото"_s)));
    QFile file(m_dir->filePath(u"cloud/Фото/b.jpg"_s));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("jpg") == 3);
    // Unlike in init(), the child starts while this object is still alive, so the bytes have to be
    // flushed here.
    file.close();
    const QString folder = m_dir->filePath(u"local"_s);
    // --mode sets the mode for the whole run, yet the recorded override for one path wins: a.txt
    // comes down, while b.jpg gets no output line and its folder is not made.
    const Result run = cli({u"sync"_s, u"--once"_s, u"--folder"_s, folder, u"--mode"_s, u"everywhere"_s});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QCOMPARE(run.out.split(u'\n', Qt::SkipEmptyParts),
             (QStringList{u"download\tdisk:/a.txt\tok"_s, u"state\tsuccess"_s}));
    QVERIFY(!QFile::exists(folder + u"/Фото"_s));
}

void TestSyncCli::pausedRefusesUnlessForced()
{
    {
        QDir().mkpath(QFileInfo(appSettingsFile()).absolutePath());
        QSettings app(appSettingsFile(), QSettings::IniFormat);
        app.setValue(u"SyncPause"_s, u"untilResumed"_s);
    }
    const QString folder = m_dir->filePath(u"local"_s);
    const QStringList args{u"sync"_s, u"--once"_s, u"--folder"_s, folder, u"--mode"_s, u"everywhere"_s};
    const Result refused = cli(args);
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.startsWith(u"Синхронизация приостановлена. "_s), qPrintable(refused.err));
    QVERIFY(refused.err.contains(u"--force"_s));
    QCOMPARE(m_server->requests().size(), 0);
    QVERIFY(!QFile::exists(folder + u"/a.txt"_s));

    const Result forced = cli(args + QStringList{u"--force"_s});
    QVERIFY2(forced.exitCode == 0, qPrintable(forced.out + forced.err));
    QCOMPARE(forced.out.split(u'\n', Qt::SkipEmptyParts),
             (QStringList{u"download\tdisk:/a.txt\tok"_s, u"state\tsuccess"_s}));
    // The pause stays: --force is for this run only.
    QSettings app(appSettingsFile(), QSettings::IniFormat);
    QCOMPARE(app.value(u"SyncPause"_s).toString(), u"untilResumed"_s);
}

void TestSyncCli::settingsFolderFromEnvironment()
{
    // Like the app: NIMBREL_SETTINGS_DIR holds the settings, the profile stays untouched.
    const QString dir = m_dir->filePath(u"demo-settings"_s);
    QProcess process;
    // environment() takes NIMBREL_SETTINGS_DIR out so that a value from the shell cannot leak in;
    // this slot puts its own back, which cli() offers no way to do.
    QProcessEnvironment env = environment();
    env.insert(u"NIMBREL_SETTINGS_DIR"_s, dir);
    process.setProcessEnvironment(env);
    process.start(program(), {u"mode"_s, u"disk:/A"_s, u"computerOnly"_s});
    QVERIFY(process.waitForFinished(60'000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(!QFile::exists(appSettingsFile()));
    QSettings demo(dir + u"/Nimbrel/Nimbrel.conf"_s, QSettings::IniFormat);
    QVERIFY(demo.contains(u"SyncPolicyStore"_s));
}

void TestSyncCli::killedMidTransferConverges_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("download") << u"GET /transfer/download/*"_s;
    QTest::newRow("upload") << u"PUT /transfer/upload/*"_s;
}

void TestSyncCli::killedMidTransferConverges()
{
    QFETCH(QString, route);
    // The route also gives the direction: an upload needs the file in the local folder, a download
    // needs it in the cloud folder.
    const bool upload = route.startsWith(u"PUT");
    const QString folder = m_dir->filePath(u"local"_s);
    const QByteArray big(3'000'000, 'b');
    QVERIFY(QDir().mkpath(folder));
    QFile file((upload ? folder : m_dir->filePath(u"cloud"_s)) + u"/big.bin"_s);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(big) == big.size());
    file.close();
    // With a.txt gone big.bin is the only object, so the folder listing and the last run's output
    // can be compared exactly.
    QVERIFY(QFile::remove(m_dir->filePath(u"cloud/a.txt"_s)));

    // The transfer stalls half way; the process is killed there.
    DevServer::Fault stall;
    stall.stall = true;
    if (!upload)
        stall.dropAfterBytes = 1'000'000;
    m_server->addFault(route, stall, -1);
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program(), {u"sync"_s, u"--once"_s, u"--folder"_s, folder, u"--mode"_s, u"everywhere"_s});
    QVERIFY(process.waitForStarted());
    // The first request on the route shows that the transfer has begun; the short wait after it
    // gives bytes time to move. The child must then still be running, or the kill would prove
    // nothing.
    QVERIFY(QTest::qWaitFor([&] { return m_server->requestCount(route) > 0; }, 30'000));
    QTest::qWait(200);
    QCOMPARE(process.state(), QProcess::Running);
    const qint64 pid = process.processId();
    // kill() with a pid of 0 would signal the test's own process group.
    QVERIFY(pid > 0);
    ::kill(pid_t(pid), SIGKILL);
    QVERIFY(process.waitForFinished(10'000));
    // SIGKILL cannot be caught, so the child had no chance to tidy up. CrashExit confirms that the
    // signal ended it and not a normal exit.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);

    m_server->clearFaults();
    const Result again = cli({u"sync"_s, u"--once"_s, u"--folder"_s, folder, u"--mode"_s, u"everywhere"_s});
    QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
    QFile local(folder + u"/big.bin"_s);
    QFile cloud(m_dir->filePath(u"cloud/big.bin"_s));
    QVERIFY(local.open(QIODevice::ReadOnly) && cloud.open(QIODevice::ReadOnly));
    QCOMPARE(local.readAll(), big);
    QCOMPARE(cloud.readAll(), big);
    // Hidden is included so that a partial file with a leading dot would show up too.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"big.bin"_s}); // nothing half-written left behind
    // A third run with nothing changed prints only the state line; a transfer here would mean that
    // the run before did not record what it had done.
    const Result idle = cli({u"sync"_s, u"--once"_s, u"--folder"_s, folder, u"--mode"_s, u"everywhere"_s});
    QCOMPARE(idle.out.trimmed(), u"state\tsuccess"_s);
}

QTEST_GUILESS_MAIN(TestSyncCli)
#include "tst_synccli.moc"
