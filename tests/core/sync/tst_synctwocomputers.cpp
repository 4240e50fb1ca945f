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

private:
    void makeComputer(Computer &computer, const QString &name);
    void run(Computer &computer) { runTask(computer.engine->syncNow()); }
    QString cloudRoot() const { return m_dir->filePath(u"cloud"_s); }
    // Both computers and the cloud hold the same files, with exactly these contents, and no
    // copy set aside is left anywhere.
    void checkConverged(const QList<QByteArray> &expected);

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

void TestSyncTwoComputers::checkConverged(const QList<QByteArray> &expected)
{
    const QMap<QString, QByteArray> cloud = filesBelow(cloudRoot());
    QCOMPARE(filesBelow(a.root), cloud);
    QCOMPARE(filesBelow(b.root), cloud);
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

QTEST_GUILESS_MAIN(TestSyncTwoComputers)
#include "tst_synctwocomputers.moc"
