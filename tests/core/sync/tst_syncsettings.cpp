// The engine without a server: its settings, setters, guards, schedule and the mapping of
// cloud paths into the sync folder.

#include "sync/syncengine.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoroTask>

using namespace Qt::StringLiterals;

using Values = QMap<QString, QVariant>;
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(SyncMode)

class TestSyncSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // settings stored by another.
    void init();
    void startup_data();
    void startup();
    void settersStoreAndNotify();
    void overrideRemovalWaitsForNextSave();
    void guardsWithoutClient();
    void oneSchedule();
    void localURL_data();
    void localURL();
    void localURLRefusesLinks();

private:
    // Declared before m_settings because members are destroyed in reverse order: QSettings writes
    // pending changes in its destructor, and at that point the directory still has to exist.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
};

void TestSyncSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_settings = std::make_unique<QSettings>(m_dir->filePath(u"settings.ini"_s), QSettings::IniFormat);
}

// Each row pairs raw stored values with what an engine built on them must report. Rows with an
// unusable value expect the same result as "nothing stored": a bad entry falls back to its default
// and does not stop construction.
void TestSyncSettings::startup_data()
{
    QTest::addColumn<Values>("stored");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("folder"); // relative to home when not absolute
    QTest::addColumn<SyncMode>("globalMode");
    QTest::addColumn<int>("overrides");

    const QByteArray policy = R"({"globalMode":"everywhere","pathModes":{"disk:/A":"cloudOnly"}})";
    QTest::newRow("nothing stored") << Values{} << true << u"Nimbrel"_s << SyncMode::cloudOnly << 0;
    QTest::newRow("switched off") << Values{{u"SyncEnabled"_s, false}} << false << u"Nimbrel"_s
                                  << SyncMode::cloudOnly << 0;
    QTest::newRow("switch not a boolean") << Values{{u"SyncEnabled"_s, u"maybe"_s}} << true
                                          << u"Nimbrel"_s << SyncMode::cloudOnly << 0;
    QTest::newRow("empty folder keeps default") << Values{{u"SyncFolderPath"_s, QString()}} << true
                                                << u"Nimbrel"_s << SyncMode::cloudOnly << 0;
    // The trailing slash is dropped on load: "/srv/sync/" comes back as "/srv/sync". The folder is
    // only named here; building the engine does not create it.
    QTest::newRow("folder") << Values{{u"SyncFolderPath"_s, u"/srv/sync/"_s}} << true
                            << u"/srv/sync"_s << SyncMode::cloudOnly << 0;
    QTest::newRow("policy") << Values{{u"SyncPolicyStore"_s, policy}} << true << u"Nimbrel"_s
                            << SyncMode::everywhere << 1;
    // Without "pathModes" the whole policy is rejected. Its readable "everywhere" is not kept, so
    // the mode is cloudOnly, as with no policy at all.
    QTest::newRow("policy that does not decode")
        << Values{{u"SyncPolicyStore"_s, QByteArray(R"({"globalMode":"everywhere"})")}} << true
        << u"Nimbrel"_s << SyncMode::cloudOnly << 0;
}

void TestSyncSettings::startup()
{
    QFETCH(Values, stored);
    QFETCH(bool, enabled);
    QFETCH(QString, folder);
    QFETCH(SyncMode, globalMode);
    QFETCH(int, overrides);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        m_settings->setValue(it.key(), it.value());
    m_settings->sync(); // read back from the file, as at a real start

    QSettings settings(m_settings->fileName(), QSettings::IniFormat);
    SyncEngine engine(&settings);
    QCOMPARE(engine.isSyncEnabled(), enabled);
    // A relative expectation is placed under home, so "Nimbrel" is compared as the home path plus
    // "/Nimbrel", while "/srv/sync" is compared as it stands.
    QCOMPARE(engine.syncFolderPath(), QDir::isAbsolutePath(folder) ? folder : QDir::homePath() + u'/' + folder);
    QCOMPARE(engine.policy().globalMode, globalMode);
    QCOMPARE(engine.policy().pathModes.size(), overrides);
    // Construction only loads settings: it starts no run and no timer, even in the rows where sync
    // is enabled.
    QCOMPARE(engine.state(), SyncState::idle());
    QVERIFY(!engine.lastSyncDate().isValid());
    QVERIFY(engine.tasks().isEmpty());
    QVERIFY(!engine.isTimerActive());
}

void TestSyncSettings::settersStoreAndNotify()
{
    SyncEngine engine(m_settings.get());
    QSignalSpy enabledSpy(&engine, &SyncEngine::syncEnabledChanged);
    QSignalSpy folderSpy(&engine, &SyncEngine::syncFolderPathChanged);
    QSignalSpy policySpy(&engine, &SyncEngine::policyChanged);

    engine.setSyncEnabled(false);
    // Nothing is stored at the start, so the engine begins enabled. The first call is a change and
    // the repeat is not, which leaves one signal.
    engine.setSyncEnabled(false);
    QCOMPARE(enabledSpy.size(), 1);

    const QString folder = m_dir->filePath(u"a/b/Sync"_s);
    engine.setSyncFolder(folder);
    // The path is normalised before it is compared with the current one, so the same folder with a
    // slash at the end counts as no change.
    engine.setSyncFolder(folder + u'/');
    QCOMPARE(folderSpy.size(), 1);
    QVERIFY(QFileInfo(folder).isDir()); // created with its parents

    engine.setGlobalMode(SyncMode::everywhere);
    engine.setGlobalMode(SyncMode::everywhere);
    engine.setMode(SyncMode::computerOnly, u"disk:/Фото"_s);
    // Three calls, two signals: the repeated global mode is silent, while the first change of mode
    // and the new override each announce themselves.
    QCOMPARE(policySpy.size(), 2);

    m_settings->sync();
    QSettings reread(m_settings->fileName(), QSettings::IniFormat);
    SyncEngine again(&reread);
    QCOMPARE(again.isSyncEnabled(), false);
    QCOMPARE(again.syncFolderPath(), folder);
    QCOMPARE(again.policy(), engine.policy());
    QCOMPARE(again.policy().pathModes.keys(), QStringList{u"disk:/Фото"_s}); // key as given

    // A folder that cannot be created stays chosen and stored.
    QFile blocker(m_dir->filePath(u"file"_s));
    // A plain file now stands where a parent directory would be needed, so creating "file/Sync"
    // fails whatever the user's permissions are.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    engine.setSyncFolder(m_dir->filePath(u"file/Sync"_s));
    QCOMPARE(engine.syncFolderPath(), m_dir->filePath(u"file/Sync"_s));
    QCOMPARE(m_settings->value(u"SyncFolderPath"_s).toString(), m_dir->filePath(u"file/Sync"_s));
}

// Removing an override changes the policy in memory and notifies, but the stored JSON keeps it
// until another setter saves. That save writes the whole policy, so the removal reaches the
// settings with it.
void TestSyncSettings::overrideRemovalWaitsForNextSave()
{
    SyncEngine engine(m_settings.get());
    engine.setMode(SyncMode::everywhere, u"/A"_s);
    const QByteArray saved = m_settings->value(u"SyncPolicyStore"_s).toByteArray();
    QSignalSpy policySpy(&engine, &SyncEngine::policyChanged);
    engine.removeOverride(u"/A"_s);
    // An unknown path is ignored without a signal, so the count below stays at one for the two
    // calls.
    engine.removeOverride(u"/missing"_s);
    QCOMPARE(policySpy.size(), 1);
    QVERIFY(engine.policy().pathModes.isEmpty());
    QCOMPARE(m_settings->value(u"SyncPolicyStore"_s).toByteArray(), saved);
    engine.setGlobalMode(SyncMode::computerOnly);
    const auto stored = SyncPolicyStore::fromJson(m_settings->value(u"SyncPolicyStore"_s).toByteArray());
    QVERIFY(stored && stored->pathModes.isEmpty());
}

void TestSyncSettings::guardsWithoutClient()
{
    // Construction and refused runs create nothing.
    const QString folder = m_dir->filePath(u"Sync"_s);
    // Stored directly, because setSyncFolder() would create the folder and spoil the last check of
    // this test.
    m_settings->setValue(u"SyncFolderPath"_s, folder);
    SyncEngine engine(m_settings.get());
    QSignalSpy stateSpy(&engine, &SyncEngine::stateChanged);
    // waitFor() runs an event loop until the coroutine ends, so the checks below see the finished,
    // refused run and not one still pending.
    QCoro::waitFor(engine.syncNow());
    engine.setSyncEnabled(true);
    QCOMPARE(stateSpy.size(), 0);
    QVERIFY(!engine.lastSyncDate().isValid());
    QVERIFY(!engine.isRunning());
    QVERIFY(!QFileInfo::exists(folder));
}

void TestSyncSettings::oneSchedule()
{
    SyncEngine engine(m_settings.get());
    engine.setSyncInterval(60'000);
    engine.startTimer();
    engine.startTimer();
    // The timer is a child of the engine, which lets the test count it: the second startTimer()
    // must reuse the first timer, or each tick would come twice.
    QCOMPARE(engine.findChildren<QTimer *>().size(), 1);
    QVERIFY(engine.isTimerActive());
    QCOMPARE(engine.findChild<QTimer *>()->interval(), 60'000);
    engine.detach();
    QVERIFY(!engine.isTimerActive());
    QCOMPARE(engine.state(), SyncState::idle());
}

void TestSyncSettings::localURL_data()
{
    QTest::addColumn<QString>("cloudPath");
    QTest::addColumn<QString>("local"); // relative to the sync folder; "-" for none
    QTest::newRow("root") << u"/"_s << QString();
    QTest::newRow("service root") << u"disk:/"_s << QString();
    QTest::newRow("service file") << u"disk:/Photos/2024/a.jpg"_s << u"Photos/2024/a.jpg"_s;
    QTest::newRow("plain file") << u"/Photos/2024/a.jpg"_s << u"Photos/2024/a.jpg"_s;
    QTest::newRow("doubled slashes") << u"disk://a//b"_s << u"a/b"_s;
    QTest::newRow("dot component") << u"/a/./b"_s << u"a/b"_s;
    // Refused although it would resolve to "b" inside the folder: a ".." component rules a path
    // out wherever it leads, while "." and empty components are just skipped.
    QTest::newRow("dot-dot inside") << u"disk:/a/../b"_s << u"-"_s;
    QTest::newRow("dot-dot escaping") << u"/../outside"_s << u"-"_s;
    QTest::newRow("dot-dot alone") << u"disk:/.."_s << u"-"_s;
    QTest::newRow("trash") << u"trash:/a"_s << u"-"_s;
    // Dots matter only when they make up a whole component, so "a..b" and "...c" are ordinary
    // names.
    QTest::newRow("dots in a name") << u"/a..b/...c"_s << u"a..b/...c"_s;
}

void TestSyncSettings::localURL()
{
    QFETCH(QString, cloudPath);
    QFETCH(QString, local);
    SyncEngine engine(m_settings.get());
    engine.setSyncFolder(m_dir->filePath(u"Sync"_s));
    const QString root = engine.syncFolderPath();
    // "-" expects an empty result, an empty column the sync folder itself, and "a/b" the root
    // followed by "/a/b".
    const QString expected = local == u"-" ? QString() : local.isEmpty() ? root : root + u'/' + local;
    QCOMPARE(engine.localURL(cloudPath), expected);
}

void TestSyncSettings::localURLRefusesLinks()
{
    SyncEngine engine(m_settings.get());
    engine.setSyncFolder(m_dir->filePath(u"Sync"_s));
    const QString root = engine.syncFolderPath();
    QVERIFY(QDir().mkpath(m_dir->filePath(u"outside"_s)));
    QVERIFY(QDir().mkpath(root + u"/inside"_s));
    // Three kinds of link: to a directory outside the sync folder, to one inside it, and to a
    // target that does not exist.
    QVERIFY(QFile::link(m_dir->filePath(u"outside"_s), root + u"/out"_s));
    QVERIFY(QFile::link(root + u"/inside"_s, root + u"/alias"_s));
    QVERIFY(QFile::link(m_dir->filePath(u"missing"_s), root + u"/dangling"_s));

    // A link is refused as the last component and also on the way to a file, even when its target
    // lies inside the folder.
    for (const QString &path : {u"/out"_s, u"disk:/out/x.txt"_s, u"/alias/x"_s, u"/dangling"_s})
        QVERIFY2(engine.localURL(path).isEmpty(), qPrintable(path));
    // The file "x" does not exist either, yet its path maps: the refusals above come from the
    // links, not from missing files.
    QCOMPARE(engine.localURL(u"/inside/x"_s), root + u"/inside/x"_s);
}

// The guiless main provides a QCoreApplication, enough for timers and coroutines, so the test
// needs no display.
QTEST_GUILESS_MAIN(TestSyncSettings)
#include "tst_syncsettings.moc"
