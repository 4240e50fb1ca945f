// Two computers on one account: two settings profiles, each with its own sync folder and
// journal, against one stand-in. No interleaving of their runs loses a version: a cloud file is
// replaced only while it is the version the decision saw, and a run killed at any step of that
// is settled by the next run, of either computer.

#include "asynctest.h"
#include "devserver.h"
#include "syncfixture.h"

#include "api/diskapiclient.h"
#include "platform/serviceconfig.h"
#include "sync/syncengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using namespace Qt::StringLiterals;

namespace {

const QString Token = u"two-computers-token"_s;

struct Computer {
    QString root;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<SyncEngine> engine;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Every file below a folder (hidden ones too), by relative path, with its content.
QMap<QString, QByteArray> filesBelow(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (!relative.startsWith(u".nimbrel-devserver/"_s)) // the stand-in's own records
            files.insert(relative, readFile(path));
    }
    return files;
}

QList<QByteArray> contents(const QMap<QString, QByteArray> &files)
{
    QList<QByteArray> list = files.values();
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

class TestSyncTwoComputers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void slowUploadAddressLosesNoVersion();
    void editBetweenListingAndUploadIsKept();
    void sameNewNameOnBothKeepsBoth();
    void inPlaceEditWithTheOldTimeIsKept();
    void editBetweenListingAndDeletionIsKept_data();
    void editBetweenListingAndDeletionIsKept();
    void killedAtEachStepConverges_data();
    void killedAtEachStepConverges();
    void kindChangeIsCarriedOver_data();
    void kindChangeIsCarriedOver();
    void deletedFolderTreeGoesWhole_data();
    void deletedFolderTreeGoesWhole();

private:
    void makeComputer(Computer &computer, const QString &name);
    void run(Computer &computer) { runTask(computer.engine->syncNow()); }
    QString cloudRoot() const { return m_dir->filePath(u"cloud"_s); }
    // Both computers (their sync folders; A's and B's engines' unless named) and the cloud hold
    // the same files, with exactly these contents, and no copy set aside is left anywhere.
    void checkConverged(const QList<QByteArray> &expected, QStringList roots = {});
    // nimbrel-cli sync --once as a computer of its own: its own HOME, settings and data folders
    // (so its own journal), its sync folder below them.
    QString cliRoot(const QString &computer) const { return m_dir->filePath(computer + u"-cli/local"_s); }
    QStringList cliArguments(const QString &computer, bool propagateDeletes) const;
    QProcessEnvironment cliEnvironment(const QString &computer) const;
    // One run to its end: its output.
    QString cli(const QString &computer, bool propagateDeletes = false);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DevServer> m_server;
    Computer a;
    Computer b;
};

void TestSyncTwoComputers::init()
{
    m_dir = std::make_unique<QTemporaryDir>(QDir::homePath() + u"/sync-two-XXXXXX"_s);
    QVERIFY(m_dir->isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->filePath(u"data"_s)));
    QDir().mkpath(cloudRoot());
    DevServer::Options options;
    options.root = cloudRoot();
    options.token = Token;
    m_server = std::make_unique<DevServer>(options);
    m_server->start();
    makeComputer(a, u"a"_s);
    makeComputer(b, u"b"_s);
}

void TestSyncTwoComputers::cleanup()
{
    for (Computer *computer : {&a, &b}) {
        computer->engine.reset();
        computer->settings.reset();
    }
    m_server.reset();
    m_dir.reset();
}

void TestSyncTwoComputers::makeComputer(Computer &computer, const QString &name)
{
    computer.root = m_dir->filePath(name + u"-local"_s);
    computer.settings = std::make_unique<QSettings>(m_dir->filePath(name + u"-settings.ini"_s), QSettings::IniFormat);
    SyncPolicyStore policy;
    policy.globalMode = SyncMode::everywhere;
    computer.settings->setValue(u"SyncPolicyStore"_s, policy.toJson());
    computer.engine = std::make_unique<SyncEngine>(computer.settings.get());
    QVERIFY(!computer.engine->setSyncFolder(computer.root));
    computer.engine->setJournalFolder(m_dir->filePath(name + u"-journal"_s));
    computer.engine->setAccountKey(u"account"_s);
    computer.engine->setApi(std::make_shared<DiskAPIClient>(Token, ServiceConfig::forOrigin(m_server->origin())));
}

void TestSyncTwoComputers::checkConverged(const QList<QByteArray> &expected, QStringList roots)
{
    if (roots.isEmpty())
        roots = QStringList{a.root, b.root};
    const QMap<QString, QByteArray> cloud = filesBelow(cloudRoot());
    for (const QString &root : std::as_const(roots))
        QCOMPARE(filesBelow(root), cloud);
    QCOMPARE(contents(cloud), expected);
    for (const QString &path : cloud.keys())
        QVERIFY2(!path.contains(u".nimbrel-"_s), qPrintable(path));
    QDirIterator folders(cloudRoot(), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString path = folders.next();
        QVERIFY2(!QFileInfo(path).fileName().startsWith(u".nimbrel-aside"_s), qPrintable(path));
    }
}

void TestSyncTwoComputers::slowUploadAddressLosesNoVersion()
{
    // doc.txt agreed on both; both edit it. A's run lists the cloud, then its request for the
    // upload address is slow; meanwhile B's run uploads B's edit. A must not upload over it.
    QVERIFY(writeFile(cloudRoot() + u"/doc.txt"_s, "version 1"));
    run(a);
    run(b);
    QCOMPARE(readFile(b.root + u"/doc.txt"_s), "version 1");
    QVERIFY(writeFile(a.root + u"/doc.txt"_s, "A's edit"));
    QVERIFY(writeFile(b.root + u"/doc.txt"_s, "B's edit, longer"));

    DevServer::Fault slow;
    slow.delayMs = 3000;
    m_server->addFault(u"GET /v1/disk/resources/upload"_s, slow, 1);
    QCoro::Task<void> runOfA = a.engine->syncNow();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(u"GET /v1/disk/resources/upload"_s), 1, 10000);
    run(b); // while A waits for its address
    QCOMPARE(b.engine->state(), SyncState::success());
    QCoro::waitFor(std::move(runOfA));
    QCOMPARE(readFile(cloudRoot() + u"/doc.txt"_s), "B's edit, longer");

    // The next runs keep both edits on both computers.
    run(a);
    run(b);
    run(a);
    QCOMPARE(a.engine->state(), SyncState::success());
    QCOMPARE(b.engine->state(), SyncState::success());
    checkConverged({"A's edit", "B's edit, longer"});
}

namespace {

struct EditInCloud {
    QString path;
    QByteArray content;
    DevServer *server = nullptr;
};

// Before the action on path: someone else's version lands in the cloud, through the API (as
// another computer's upload would), so the stand-in knows it at once.
QCoro::Task<void> editCloudBefore(EditInCloud *edit, SyncRunStep step)
{
    if (!step.cloudPath.endsWith(edit->path) || edit->content.isEmpty())
        co_return;
    const QString local = edit->server->localPath(step.cloudPath);
    writeFile(local, std::exchange(edit->content, {}));
    edit->server->rescan();
}

} // namespace

void TestSyncTwoComputers::editBetweenListingAndUploadIsKept()
{
    QVERIFY(writeFile(cloudRoot() + u"/doc.txt"_s, "version 1"));
    run(a);
    run(b);
    QVERIFY(writeFile(a.root + u"/doc.txt"_s, "A's edit"));
    // B's edit reaches the cloud between A's decision (upload over version 1) and its action.
    EditInCloud edit{u"/doc.txt"_s, "B's edit, in the cloud", m_server.get()};
    a.engine->setBeforeActionHook([&edit](SyncRunStep step) { return editCloudBefore(&edit, std::move(step)); });
    run(a);
    a.engine->setBeforeActionHook({});
    QCOMPARE(readFile(cloudRoot() + u"/doc.txt"_s), "B's edit, in the cloud");
    QCOMPARE(readFile(a.root + u"/doc.txt"_s), "A's edit");
    run(a);
    run(b);
    QCOMPARE(a.engine->state(), SyncState::success());
    checkConverged({"A's edit", "B's edit, in the cloud"});
}

namespace {

// Before the action on key: the other computer runs (and uploads its edit, if it made one).
struct OtherRunsBefore {
    SyncAction action = SyncAction::nothing;
    QString key;
    SyncEngine *other = nullptr;
    bool ran = false;
};

QCoro::Task<void> otherRunsBefore(OtherRunsBefore *before, SyncRunStep step)
{
    if (step.action != before->action || step.key != before->key || before->ran)
        co_return;
    before->ran = true;
    co_await before->other->syncNow();
}

} // namespace

void TestSyncTwoComputers::editBetweenListingAndDeletionIsKept_data()
{
    QTest::addColumn<bool>("editedMeanwhile");
    QTest::newRow("B's edit lands between A's listing and A's deletion") << true;
    QTest::newRow("nobody touches it: to the cloud trash by its own name") << false;
}

void TestSyncTwoComputers::editBetweenListingAndDeletionIsKept()
{
    // A deletes doc.txt with deletions on; B edits it, and B's run uploads the edit after A's
    // run listed the cloud and before A's deletion phase. A deletes only the version it saw.
    QFETCH(bool, editedMeanwhile);
    QVERIFY(writeFile(cloudRoot() + u"/doc.txt"_s, "version 1"));
    QVERIFY(writeFile(cloudRoot() + u"/other.txt"_s, "other"));
    run(a);
    run(b);
    for (Computer *computer : {&a, &b}) {
        computer->engine->setPropagateDeletes(true);
        QTRY_VERIFY(!computer->engine->isRunning());
    }
    QVERIFY(QFile::remove(a.root + u"/doc.txt"_s));
    if (editedMeanwhile)
        QVERIFY(writeFile(b.root + u"/doc.txt"_s, "B's edit, made meanwhile"));
    OtherRunsBefore before{SyncAction::deleteCloud, u"/doc.txt"_s, b.engine.get()};
    a.engine->setBeforeActionHook([&before](SyncRunStep step) { return otherRunsBefore(&before, std::move(step)); });
    run(a);
    a.engine->setBeforeActionHook({});
    QVERIFY(before.ran);
    QCOMPARE(a.engine->state(), SyncState::success());
    if (editedMeanwhile) {
        QCOMPARE(readFile(cloudRoot() + u"/doc.txt"_s), "B's edit, made meanwhile");
        QCOMPARE(m_server->trashPaths(), QStringList());
        run(a);
        run(b);
        QCOMPARE(a.engine->state(), SyncState::success());
        QCOMPARE(b.engine->state(), SyncState::success());
        checkConverged({"B's edit, made meanwhile", "other"});
    } else {
        QVERIFY(!QFileInfo::exists(cloudRoot() + u"/doc.txt"_s));
        QCOMPARE(m_server->trashPaths(), QStringList{u"trash:/doc.txt"_s});
        run(b);
        QCOMPARE(b.engine->state(), SyncState::success());
        checkConverged({"other"});
        // Restored from the cloud trash, it lands in the hidden folder it was sent from; the
        // next walk puts it back in its place, and it comes down again.
        DiskAPIClient client(Token, ServiceConfig::forOrigin(m_server->origin()));
        QCoro::waitFor(client.restoreFromTrash(u"trash:/doc.txt"_s));
        run(a);
        run(b);
        QCOMPARE(a.engine->state(), SyncState::success());
        checkConverged({"other", "version 1"});
    }
}

void TestSyncTwoComputers::sameNewNameOnBothKeepsBoth()
{
    // Each computer makes the same new name, with other bytes (and in other normal forms).
    QVERIFY(writeFile(a.root + u"/Caf\u00e9.txt"_s, "made on A"));
    QVERIFY(writeFile(b.root + u"/Cafe\u0301.txt"_s, "made on B, longer"));
    run(a);
    run(b);
    run(a);
    QCOMPARE(a.engine->state(), SyncState::success());
    QCOMPARE(b.engine->state(), SyncState::success());
    const QMap<QString, QByteArray> cloud = filesBelow(cloudRoot());
    QCOMPARE(contents(cloud), (QList<QByteArray>{"made on A", "made on B, longer"}));
    QCOMPARE(contents(filesBelow(a.root)), contents(cloud));
    QCOMPARE(contents(filesBelow(b.root)), contents(cloud));
}

void TestSyncTwoComputers::inPlaceEditWithTheOldTimeIsKept()
{
    // A rewrites doc.txt in place, same size, and puts the old time back; B edits it too. A's
    // next run must see its own edit: both are kept.
    QVERIFY(writeFile(cloudRoot() + u"/doc.txt"_s, "version 1"));
    run(a);
    run(b);
    QTRY_VERIFY(SyncFixture::rewriteKeepingTime(a.root + u"/doc.txt"_s, "version A"));
    QVERIFY(writeFile(b.root + u"/doc.txt"_s, "B's edit"));
    run(b);
    QCOMPARE(readFile(cloudRoot() + u"/doc.txt"_s), "B's edit");
    run(a);
    QCOMPARE(a.engine->state(), SyncState::success());
    run(b);
    run(a);
    checkConverged({"B's edit", "version A"});
}

QProcessEnvironment TestSyncTwoComputers::cliEnvironment(const QString &computer) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString profile = m_dir->filePath(computer + u"-cli"_s);
    env.insert(u"HOME"_s, profile + u"/home"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, profile + u"/config"_s);
    env.insert(u"XDG_DATA_HOME"_s, profile + u"/data"_s);
    env.insert(u"NIMBREL_BASE_URL"_s, m_server->baseUrl().toString());
    env.insert(u"NIMBREL_TOKEN"_s, Token);
    env.remove(u"NIMBREL_CONFIG"_s);
    env.remove(u"NIMBREL_SETTINGS_DIR"_s);
    return env;
}

QStringList TestSyncTwoComputers::cliArguments(const QString &computer, bool propagateDeletes) const
{
    QStringList args{u"sync"_s, u"--once"_s, u"--folder"_s, cliRoot(computer), u"--mode"_s, u"everywhere"_s};
    if (propagateDeletes)
        args << u"--propagate-deletes"_s;
    return args;
}

QString TestSyncTwoComputers::cli(const QString &computer, bool propagateDeletes)
{
    QProcess process;
    process.setProcessEnvironment(cliEnvironment(computer));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationDirPath() + u"/../tools/cli/nimbrel-cli"_s,
                  cliArguments(computer, propagateDeletes));
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return u"did not finish"_s;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

void TestSyncTwoComputers::killedAtEachStepConverges_data()
{
    // A replaces doc.txt with its edit, or deletes it or the folder holding it (deletions on);
    // its run is killed with
    // SIGKILL while one request of the protocol is held, after the stand-in did its work and
    // before the answer came. Then B edits doc.txt and runs, and the runs that follow keep
    // every version that someone still has.
    QTest::addColumn<QString>("change"); // "replace", "delete", "delete folder"
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("before"); // requests of that route the run makes first
    const QString listing = u"GET /v1/disk/resources"_s;
    const QString move = u"POST /v1/disk/resources/move"_s;
    const QString removal = u"DELETE /v1/disk/resources"_s;
    QTest::newRow("replace: set aside") << u"replace"_s << move << 0;
    QTest::newRow("replace: the copy aside checked") << u"replace"_s << listing << 1;
    QTest::newRow("replace: the upload address") << u"replace"_s << u"GET /v1/disk/resources/upload"_s << 0;
    QTest::newRow("replace: the upload") << u"replace"_s << u"PUT /transfer/upload/*"_s << 0;
    QTest::newRow("replace: the upload checked") << u"replace"_s << listing << 2;
    QTest::newRow("replace: the copy aside removed") << u"replace"_s << removal << 0;
    QTest::newRow("delete: the hidden folder made") << u"delete"_s << u"PUT /v1/disk/resources"_s << 0;
    QTest::newRow("delete: moved into it") << u"delete"_s << move << 0;
    QTest::newRow("delete: checked there") << u"delete"_s << listing << 1;
    QTest::newRow("delete: sent to the trash") << u"delete"_s << removal << 0;
    QTest::newRow("delete: the hidden folder checked") << u"delete"_s << listing << 2;
    QTest::newRow("delete: the hidden folder removed") << u"delete"_s << removal << 1;
    // The folder's file goes first (as above), then the folder the same way.
    QTest::newRow("delete folder: moved into the hidden folder") << u"delete folder"_s << move << 1;
    QTest::newRow("delete folder: checked there") << u"delete folder"_s << listing << 4;
    QTest::newRow("delete folder: sent to the trash") << u"delete folder"_s << removal << 2;
}

void TestSyncTwoComputers::killedAtEachStepConverges()
{
    QFETCH(QString, change);
    const bool deletes = change != u"replace"_s;
    const QString doc = change == u"delete folder"_s ? u"/Folder/doc.txt"_s : u"/doc.txt"_s;
    QFETCH(QString, route);
    QFETCH(int, before);
    QVERIFY(writeFile(cloudRoot() + doc, "version 1"));
    QVERIFY(writeFile(cloudRoot() + u"/other.txt"_s, "other"));
    for (const QString &computer : {u"a"_s, u"b"_s}) {
        const QString out = cli(computer);
        QVERIFY2(out.endsWith(u"state\tsuccess\n"_s), qPrintable(out));
        QCOMPARE(readFile(cliRoot(computer) + doc), "version 1");
    }
    if (change == u"delete folder"_s)
        QVERIFY(QDir(cliRoot(u"a"_s) + u"/Folder"_s).removeRecursively());
    else if (deletes)
        QVERIFY(QFile::remove(cliRoot(u"a"_s) + doc));
    else
        QVERIFY(writeFile(cliRoot(u"a"_s) + doc, "A's edit"));

    // The request is carried out, and its answer never comes.
    DevServer::Fault asUsual;
    asUsual.delayMs = 1;
    for (int i = 0; i < before; ++i)
        m_server->addFault(route, asUsual);
    DevServer::Fault held;
    held.stall = true;
    m_server->addFault(route, held);
    m_server->clearRequests();
    QProcess run;
    run.setProcessEnvironment(cliEnvironment(u"a"_s));
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationDirPath() + u"/../tools/cli/nimbrel-cli"_s, cliArguments(u"a"_s, deletes));
    QVERIFY(run.waitForStarted());
    // An upload held is stored never; anything else is done once it is answered.
    const bool upload = route.startsWith(u"PUT /transfer"_s);
    QVERIFY2(QTest::qWaitFor([&] {
                 const QList<DevServer::RecordedRequest> seen = m_server->requests(route);
                 return run.state() != QProcess::Running
                     || (seen.size() > before && (upload || seen.at(before).status != 0));
             }, 30'000),
             qPrintable(route));
    QCOMPARE(run.state(), QProcess::Running);
    ::kill(pid_t(run.processId()), SIGKILL);
    QVERIFY(run.waitForFinished(10'000));
    QCOMPARE(run.exitStatus(), QProcess::CrashExit);
    m_server->clearFaults();

    // B's edit of the version it has; B runs first, then each in turn.
    QVERIFY(writeFile(cliRoot(u"b"_s) + doc, "B's edit, longer"));
    cli(u"b"_s);
    cli(u"a"_s, deletes);
    QCOMPARE(cli(u"b"_s).split(u'\n', Qt::SkipEmptyParts).last(), u"state\tsuccess"_s);
    QCOMPARE(cli(u"a"_s, deletes), u"state\tsuccess\n"_s);
    QList<QByteArray> expected{"B's edit, longer", "other"};
    if (!deletes)
        expected.prepend("A's edit");
    checkConverged(expected, {cliRoot(u"a"_s), cliRoot(u"b"_s)});
}

void TestSyncTwoComputers::kindChangeIsCarriedOver_data()
{
    QTest::addColumn<bool>("otherSideChanged");
    QTest::addColumn<bool>("meanwhile"); // B's edit of t1 lands after A's listing
    QTest::newRow("B left both alone: replaced") << false << false;
    QTest::newRow("B changed both: both kept") << true << false;
    QTest::newRow("B's edit of t1 lands after A's listing: both kept") << false << true;
}

void TestSyncTwoComputers::kindChangeIsCarriedOver()
{
    // A replaces the file t1 by a folder and the folder t2 by a file.
    QFETCH(bool, otherSideChanged);
    QFETCH(bool, meanwhile);
    QVERIFY(writeFile(cloudRoot() + u"/t1"_s, "file t1"));
    QVERIFY(writeFile(cloudRoot() + u"/t2/inner.txt"_s, "in folder t2"));
    run(a);
    run(b);
    QCOMPARE(readFile(b.root + u"/t2/inner.txt"_s), "in folder t2");
    if (otherSideChanged) {
        QVERIFY(writeFile(b.root + u"/t1"_s, "t1 edited on B"));
        QVERIFY(writeFile(b.root + u"/t2/new on B.txt"_s, "made on B"));
        run(b);
    }
    QVERIFY(QFile::remove(a.root + u"/t1"_s));
    QVERIFY(writeFile(a.root + u"/t1/made on A.txt"_s, "t1 is a folder on A"));
    QVERIFY(QDir(a.root + u"/t2"_s).removeRecursively());
    QVERIFY(writeFile(a.root + u"/t2"_s, "t2 is a file on A"));

    OtherRunsBefore before{SyncAction::replaceInCloud, u"/t1"_s, b.engine.get()};
    if (meanwhile) {
        QVERIFY(writeFile(b.root + u"/t1"_s, "t1 edited on B"));
        a.engine->setBeforeActionHook([&before](SyncRunStep step) { return otherRunsBefore(&before, std::move(step)); });
    }
    run(a);
    a.engine->setBeforeActionHook({});
    QCOMPARE(before.ran, meanwhile);
    if (!meanwhile)
        QCOMPARE(a.engine->state(), SyncState::success());
    run(b);
    QCOMPARE(b.engine->state(), SyncState::success());
    run(a);
    QCOMPARE(a.engine->state(), SyncState::success());
    if (meanwhile)
        run(b);
    QList<QByteArray> expected{"t1 is a folder on A", "t2 is a file on A"};
    if (meanwhile)
        expected << "t1 edited on B";
    if (otherSideChanged)
        expected << "in folder t2" << "made on B" << "t1 edited on B";
    else
        QCOMPARE(readFile(b.root + u"/t2"_s), "t2 is a file on A");
    std::sort(expected.begin(), expected.end());
    checkConverged(expected);
    // What was replaced is in the cloud trash, not lost.
    if (!otherSideChanged && !meanwhile)
        QCOMPARE(m_server->trashPaths().size(), 2);
}

void TestSyncTwoComputers::deletedFolderTreeGoesWhole_data()
{
    QTest::addColumn<bool>("inCloud"); // deleted in the cloud (else on A)
    QTest::addColumn<bool>("madeDeepOnB"); // meanwhile B made a file deep inside
    QTest::newRow("deleted on A") << false << false;
    QTest::newRow("deleted in the cloud") << true << false;
    QTest::newRow("deleted in the cloud, a new file deep inside on B") << true << true;
}

void TestSyncTwoComputers::deletedFolderTreeGoesWhole()
{
    // A folder with files, empty sub-folders and sub-folders of sub-folders, deletions on: once
    // deleted, nothing of it is left or made again anywhere.
    QFETCH(bool, inCloud);
    QFETCH(bool, madeDeepOnB);
    QVERIFY(writeFile(cloudRoot() + u"/D/f.txt"_s, "f"));
    QVERIFY(writeFile(cloudRoot() + u"/D/S1/g.txt"_s, "g"));
    QVERIFY(writeFile(cloudRoot() + u"/D/S5/S6/h.txt"_s, "h"));
    QVERIFY(QDir().mkpath(cloudRoot() + u"/D/S2"_s));
    QVERIFY(QDir().mkpath(cloudRoot() + u"/D/S3/S4"_s));
    QVERIFY(writeFile(cloudRoot() + u"/kept.txt"_s, "kept"));
    for (Computer *computer : {&a, &b}) {
        computer->engine->setPropagateDeletes(true);
        QTRY_VERIFY(!computer->engine->isRunning());
    }
    run(a);
    run(b);
    QVERIFY(QFileInfo(b.root + u"/D/S3/S4"_s).isDir());
    QVERIFY(QFileInfo(a.root + u"/D/S2"_s).isDir());

    if (inCloud) {
        QVERIFY(QDir(cloudRoot() + u"/D"_s).removeRecursively());
        m_server->rescan();
    } else {
        QVERIFY(QDir(a.root + u"/D"_s).removeRecursively());
    }
    if (madeDeepOnB)
        QVERIFY(writeFile(b.root + u"/D/S3/S4/new.txt"_s, "new on B"));
    for (Computer *computer : {&a, &b, &a, &b}) {
        run(*computer);
        QCOMPARE(computer->engine->state(), SyncState::success());
    }
    if (madeDeepOnB) {
        // What must stay makes its folders again; nothing else of the tree comes back.
        for (const QString &root : {cloudRoot(), a.root, b.root}) {
            QCOMPARE(QDir(root + u"/D"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"S3"_s});
            QCOMPARE(readFile(root + u"/D/S3/S4/new.txt"_s), "new on B");
        }
        checkConverged({"kept", "new on B"});
        return;
    }
    for (const QString &root : {cloudRoot(), a.root, b.root})
        QVERIFY2(!QFileInfo::exists(root + u"/D"_s), qPrintable(root));
    checkConverged({"kept"});
}

QTEST_GUILESS_MAIN(TestSyncTwoComputers)
#include "tst_synctwocomputers.moc"
