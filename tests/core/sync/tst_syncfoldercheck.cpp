// The sync folder is a folder of the person's own: the root, the home folder, system folders,
// relative paths and pseudo file systems are refused by the check, by the engine's setter and by
// every run, and the walk never enters a pseudo file system mounted inside the folder.

#include "syncfixture.h"

#include "sync/syncfoldercheck.h"
#include "sync/synclocalfolder.h"

#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Checks which folders may be used for syncing and how their contents are read. The path tests
// call SyncFolderCheck directly, first on plain text with a made-up home, then on real links and
// open descriptors. The setter and run tests put the same bad paths through a whole engine and
// look for side effects: a changed setting, a signal, a request, a stray folder. The remaining
// tests drive LocalFolder and its Reader, called until readSome() returns false, and the rule for
// names that can be stored.
class TestSyncFolderCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pathProblem_data();
    void pathProblem();
    void linksAreResolved();
    void pseudoFileSystems_data();
    void pseudoFileSystems();
    void walkNeverEntersPseudoFileSystems();
    void setterRefuses_data();
    void setterRefuses();
    void runRefusesStoredFolder_data();
    void runRefusesStoredFolder();
    void holdsEntries();
    void readerLeavesOutNamesItCannotNameAgain_data();
    void readerLeavesOutNamesItCannotNameAgain();
    void readerReadsALargeFolderWhole();
    void storableNames_data();
    void storableNames();
};

void TestSyncFolderCheck::pathProblem_data()
{
    // The home folder is a column of its own, so the rows do not depend on the account that runs
    // the tests.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("problem"); // a part of the text; empty: accepted

    const QString home = u"/home/anna"_s;
    QTest::newRow("a folder in home") << u"/home/anna/Nimbrel"_s << home << QString();
    QTest::newRow("deep in home") << u"/home/anna/Документы/Облако"_s << home << QString();
    QTest::newRow("trailing slash") << u"/home/anna/Nimbrel/"_s << home << QString();
    QTest::newRow("a disk under /media") << u"/media/anna/usb/Nimbrel"_s << home << QString();
    QTest::newRow("under /mnt") << u"/mnt/data/Nimbrel"_s << home << QString();
    QTest::newRow("under /tmp") << u"/tmp/work/Nimbrel"_s << home << QString();
    // Home wins over the system list: /var is refused further down, but a home that lies inside it
    // is not.
    QTest::newRow("home under /var") << u"/var/home/anna/Nimbrel"_s << u"/var/home/anna"_s << QString();
    QTest::newRow("empty") << QString() << home << u"не указана"_s;
    QTest::newRow("blank") << u"  "_s << home << u"не указана"_s;
    QTest::newRow("relative") << u"Nimbrel"_s << home << u"полным путём"_s;
    QTest::newRow("dot relative") << u"./Nimbrel"_s << home << u"полным путём"_s;
    // The tilde is shell syntax and is not expanded, so this counts as a relative path.
    QTest::newRow("tilde") << u"~/Nimbrel"_s << home << u"полным путём"_s;
    QTest::newRow("root") << u"/"_s << home << u"Корень"_s;
    QTest::newRow("root twice") << u"//"_s << home << u"Корень"_s;
    QTest::newRow("root by dots") << u"/home/.."_s << home << u"Корень"_s;
    QTest::newRow("home") << u"/home/anna"_s << home << u"Домашнюю папку"_s;
    QTest::newRow("home with slash") << u"/home/anna/"_s << home << u"Домашнюю папку"_s;
    QTest::newRow("home by dots") << u"/home/anna/Nimbrel/.."_s << home << u"Домашнюю папку"_s;
    // Syncing a parent would take in the whole home folder, so folders above home are refused as
    // well.
    QTest::newRow("above home") << u"/home"_s << home << u"домашняя папка"_s;
    // The text starts with the home path but cleans up to /etc. Comparing prefixes before
    // resolving the dots would accept it.
    QTest::newRow("out of home by dots") << u"/home/anna/../../etc"_s << home << u"«/etc»"_s;
    // Only the folder itself is refused; /media/anna/usb/Nimbrel above is accepted. The same holds
    // for /tmp.
    QTest::newRow("another's home root") << u"/media"_s << home << u"«/media»"_s;
    QTest::newRow("tmp itself") << u"/tmp"_s << home << u"«/tmp»"_s;
    for (const char *system : {"/etc", "/usr", "/var", "/proc", "/sys", "/dev", "/run", "/boot", "/bin",
                               "/lib64", "/opt", "/root", "/srv"}) {
        QTest::addRow("system %s", system) << QString::fromLatin1(system) << home
                                           << u"«"_s + QString::fromLatin1(system) + u"»"_s;
    }
    QTest::newRow("below a system folder") << u"/usr/local/share/sync"_s << home << u"«/usr»"_s;
    QTest::newRow("proc of a process") << u"/proc/self/cwd"_s << home << u"«/proc»"_s;
    // Shares its first letters with /etc, so the comparison must go by whole path components and
    // not by characters.
    QTest::newRow("a name only like a system one") << u"/etcetera/sync"_s << home << QString();
    QTest::newRow("no home: root still refused") << u"/"_s << QString() << u"Корень"_s;
    // With "/" as home every absolute path lies inside home, so being inside it must not excuse a
    // system folder.
    QTest::newRow("home is root: system still refused") << u"/etc"_s << u"/"_s << u"«/etc»"_s;
    QTest::newRow("home is root: own folder") << u"/data/sync"_s << u"/"_s << QString();
}

void TestSyncFolderCheck::pathProblem()
{
    QFETCH(QString, path);
    QFETCH(QString, home);
    QFETCH(QString, problem);
    const std::optional<QString> text = SyncFolderCheck::pathProblem(path, home);
    if (problem.isEmpty()) {
        // When a path is refused by mistake, the reason is printed; value_or() is needed because
        // the message is built even when there is none.
        QVERIFY2(!text, qPrintable(text.value_or(QString())));
        return;
    }
    // Must come before the next line, which dereferences the optional.
    QVERIFY(text);
    QVERIFY2(text->contains(problem), qPrintable(*text));
}

void TestSyncFolderCheck::linksAreResolved()
{
    // This folder plays the part of home in the checks below, so the links can be made without
    // touching the real one.
    QTemporaryDir home(QDir::homePath() + u"/check-XXXXXX"_s);
    QVERIFY(home.isValid());
    QVERIFY(QFile::link(u"/"_s, home.filePath(u"to-root"_s)));
    QVERIFY(QFile::link(u"/etc"_s, home.filePath(u"to-etc"_s)));
    QVERIFY(QFile::link(home.path(), home.filePath(u"to-home"_s)));
    QVERIFY(QDir().mkpath(home.filePath(u"real"_s)));
    QVERIFY(QFile::link(home.filePath(u"real"_s), home.filePath(u"to-real"_s)));

    const auto problem = [&](const QString &name) { return SyncFolderCheck::problem(home.filePath(name), home.path()); };
    QVERIFY(problem(u"to-root"_s).value_or(QString()).contains(u"Корень"_s));
    // The link is in the middle of the path and the last part need not exist, so resolving only
    // complete, existing paths would miss it.
    QVERIFY(problem(u"to-etc/sync"_s).value_or(QString()).contains(u"«/etc»"_s));
    QVERIFY(problem(u"to-home"_s).value_or(QString()).contains(u"Домашнюю папку"_s));
    QVERIFY(!problem(u"real"_s));
    // A link is not refused for being a link; what counts is where it leads.
    QVERIFY(!problem(u"to-real"_s));
    QVERIFY(!problem(u"not/made/yet"_s)); // made by the first run
}

void TestSyncFolderCheck::pseudoFileSystems_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("type"); // empty: a file system of files
    QTest::newRow("proc") << u"/proc"_s << u"proc"_s;
    QTest::newRow("sysfs") << u"/sys"_s << u"sysfs"_s;
    QTest::newRow("home") << QDir::homePath() << QString();
    QTest::newRow("tmp") << QDir::tempPath() << QString();
}

void TestSyncFolderCheck::pseudoFileSystems()
{
    QFETCH(QString, path);
    QFETCH(QString, type);
    // The check works on an open descriptor, so it judges the folder actually opened and not
    // whatever the path may name later.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        QSKIP("the folder cannot be opened here");
    const std::optional<QString> found = SyncFolderCheck::pseudoFileSystem(fd);
    ::close(fd);
    // No value is turned into an empty string, which is what the rows for ordinary file systems
    // expect.
    QCOMPARE(found.value_or(QString()), type);
}

void TestSyncFolderCheck::walkNeverEntersPseudoFileSystems()
{
    // "/" holds mounts of proc and sysfs: the reader shows them as entries that are no folder,
    // so the walk neither enters nor uploads them; opening one by name is refused too.
    const LocalFolder root = LocalFolder::openRoot(u"/"_s);
    // LocalFolder itself opens "/" without complaint; refusing the root as a sync folder is up to
    // SyncFolderCheck.
    QVERIFY(root.isOpen());
    LocalFolder::Reader reader(root);
    QList<std::pair<QString, LocalState>> entries;
    // Each call adds to the same list, so the loop needs no body.
    while (reader.readSome(64, entries)) {
    }
    QMap<QString, LocalState::Kind> kinds;
    for (const auto &[name, state] : std::as_const(entries))
        kinds.insert(name, state.kind);
    // The default is a kind that would fail the comparison, so an entry missing from the listing
    // is caught too, not only one of the wrong kind.
    QCOMPARE(kinds.value(u"proc"_s, LocalState::Kind::file), LocalState::Kind::other);
    QCOMPARE(kinds.value(u"sys"_s, LocalState::Kind::file), LocalState::Kind::other);
    QCOMPARE(kinds.value(u"etc"_s, LocalState::Kind::file), LocalState::Kind::dir);
    const LocalFolder proc = root.openChild(u"proc"_s);
    QVERIFY(!proc.isOpen());
    // EXDEV is the error for crossing between file systems. It tells a refused mount from a
    // missing folder (ENOENT) or a denied one (EACCES).
    QCOMPARE(proc.openError(), EXDEV);
    QVERIFY(root.openChild(u"etc"_s).isOpen());
}

void TestSyncFolderCheck::setterRefuses_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("root") << u"/"_s;
    QTest::newRow("home") << QDir::homePath();
    QTest::newRow("etc") << u"/etc"_s;
    QTest::newRow("below proc") << u"/proc/self"_s;
    QTest::newRow("relative") << u"sync-here"_s;
}

void TestSyncFolderCheck::setterRefuses()
{
    QFETCH(QString, path);
    SyncFixture f;
    QVERIFY(f.start());
    // The fixture's own folder, already accepted and stored, is what a refused change must leave
    // in place.
    const QString before = f.engine->syncFolderPath();
    QSignalSpy changed(f.engine.get(), &SyncEngine::syncFolderPathChanged);
    const std::optional<QString> problem = f.engine->setSyncFolder(path);
    QVERIFY(problem);
    // A refusal changes nothing: the engine keeps its path, the stored setting stays the same and
    // no signal goes out.
    QCOMPARE(f.engine->syncFolderPath(), before);
    QCOMPARE(f.settings->value(u"SyncFolderPath"_s).toString(), before);
    QCOMPARE(changed.count(), 0);
    // The relative row would show up here if the setter had created its folder before checking it.
    QVERIFY(!QFileInfo::exists(QDir::current().filePath(u"sync-here"_s)));
}

void TestSyncFolderCheck::runRefusesStoredFolder_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("problem");
    QTest::newRow("relative") << u"sync-here"_s << u"полным путём"_s;
    QTest::newRow("root") << u"/"_s << u"Корень"_s;
    QTest::newRow("home") << QDir::homePath() << u"Домашнюю папку"_s;
    QTest::newRow("system") << u"/usr"_s << u"«/usr»"_s;
}

void TestSyncFolderCheck::runRefusesStoredFolder()
{
    QFETCH(QString, stored);
    QFETCH(QString, problem);
    // The setting edited by hand, read back at start: the engine shows it, and every run ends
    // in error before it touches anything (not even the working folder for a relative path).
    SyncFixture f;
    QVERIFY(f.start());
    QVERIFY(f.cloudFile(u"a.txt"_s, "cloud"));
    // An empty working folder makes anything created through the relative path visible at the end.
    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));
    // Written straight into the settings because setSyncFolder() would refuse these values.
    f.settings->setValue(u"SyncFolderPath"_s, stored);
    // The engine reads the setting when it is built, so it has to be replaced after the change.
    // The new one starts bare and needs its journal folder, account key and client again.
    f.engine = std::make_unique<SyncEngine>(f.settings.get());
    f.engine->setJournalFolder(f.journalFolder());
    f.engine->setAccountKey(u"test-account"_s);
    f.engine->setApi(f.api);
    QCOMPARE(f.engine->syncFolderPath(), stored == u"/" ? stored : QDir::cleanPath(stored));
    // With a refused folder no local address is handed out, so a cloud path cannot be opened
    // somewhere under "/" or the home folder.
    QVERIFY(f.engine->localURL(u"/a.txt"_s).isEmpty());
    // Leaves only this run's requests for the count below.
    f.server->clearRequests();
    f.run();
    // Goes back before the checks, since a failing check returns at once and would leave the later
    // tests in a folder about to be deleted.
    QDir::setCurrent(previous);
    QCOMPARE(f.engine->state().kind(), SyncState::Kind::error);
    QVERIFY2(f.engine->state().message().contains(problem), qPrintable(f.engine->state().message()));
    QCOMPARE(f.server->requests().size(), 0);
    QVERIFY(QDir(cwd.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TestSyncFolderCheck::holdsEntries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A missing folder counts as empty rather than as an error.
    QVERIFY(!SyncFolderCheck::holdsEntries(dir.filePath(u"missing"_s)));
    QVERIFY(QDir().mkpath(dir.filePath(u"empty"_s)));
    QVERIFY(!SyncFolderCheck::holdsEntries(dir.filePath(u"empty"_s)));
    // One hidden file is enough for the folder to count as holding something.
    QVERIFY(SyncFixture::write(dir.filePath(u"hidden/.profile"_s), "x"));
    QVERIFY(SyncFolderCheck::holdsEntries(dir.filePath(u"hidden"_s)));
}

void TestSyncFolderCheck::readerLeavesOutNamesItCannotNameAgain_data()
{
    QTest::addColumn<QByteArray>("raw");   // the name as the file system holds it
    QTest::addColumn<QString>("expected"); // the name read; empty: left out

    QTest::newRow("plain") << QByteArray("plain.txt") << u"plain.txt"_s;
    QTest::newRow("cyrillic") << QString(u"документ.txt"_s).toUtf8() << u"документ.txt"_s;
    // Outside the basic plane, so this one character takes two units in a QString.
    QTest::newRow("four-byte character") << QByteArray("\xf0\x9f\x93\x84.txt") << QString::fromUtf8("\xf0\x9f\x93\x84.txt");
    // Many decoders drop an initial byte order mark. The name would then read as "bom.txt", which
    // is a different file.
    QTest::newRow("initial byte order mark kept") << QByteArray("\xef\xbb\xbf" "bom.txt") << (QChar(0xfeff) + u"bom.txt"_s);
    // In UTF-8 the byte e9 opens a three-byte sequence, but a dot follows it, so the name cannot
    // be decoded.
    QTest::newRow("latin-1 byte") << QByteArray("caf\xe9.txt") << QString();
    QTest::newRow("stray continuation byte") << QByteArray("\x80.txt") << QString();
    // c0 af is a two-byte spelling of "/", which UTF-8 forbids. A lenient decoder would turn this
    // one name into a path. The literal is split so that the "b" is not read as part of the hex
    // escape.
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf" "b") << QString();
    // These bytes would decode to d800, half of a surrogate pair, which is not a character on its
    // own.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80.txt") << QString();
    // d0 announces a second byte that never comes.
    QTest::newRow("cut short") << QByteArray("a\xd0") << QString();
}

void TestSyncFolderCheck::readerLeavesOutNamesItCannotNameAgain()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A valid neighbour shows that the reader carries on past a name it leaves out.
    QVERIFY(SyncFixture::write(dir.filePath(u"beside.txt"_s), "x"));
    // Joined as bytes, because a QString could not carry the invalid names to the file system
    // unchanged.
    const QByteArray path = QFile::encodeName(dir.path()) + '/' + raw;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    // A file system that accepts only valid UTF-8 names would stop the test here.
    QVERIFY(fd >= 0);
    ::close(fd);

    const LocalFolder folder = LocalFolder::openRoot(dir.path());
    LocalFolder::Reader reader(folder);
    QList<std::pair<QString, LocalState>> entries;
    // Reading one at a time also covers a step in which the only entry at hand is left out: that
    // must not look like the end.
    while (reader.readSome(1, entries)) {
    }
    // Leaving a name out is not a read error.
    QVERIFY(!reader.failed());
    QStringList names;
    for (const auto &[name, state] : std::as_const(entries))
        names << name;
    names.sort();
    QStringList wanted{u"beside.txt"_s};
    if (!expected.isEmpty())
        wanted << expected;
    wanted.sort();
    QCOMPARE(names, wanted);
    if (!expected.isEmpty()) // what is read names the file again
        QVERIFY(folder.stat(expected).has_value());
}

void TestSyncFolderCheck::readerReadsALargeFolderWhole()
{
    // Far more entries than one read of the folder's list holds, read a few at a time: every
    // one comes once, with its state.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList written;
    // Each name takes 123 to 126 bytes in UTF-8, so the names alone come to more than 180 KB.
    for (int i = 0; i < 1500; ++i) {
        const QString name = u"длинное имя файла, чтобы список папки не уместился в одно чтение %1.txt"_s.arg(i);
        // The content is the number itself, so sizes run from 1 to 4 bytes and a state paired with
        // the wrong name can show up below.
        QVERIFY(SyncFixture::write(dir.filePath(name), QByteArray::number(i)));
        written << name;
    }
    QVERIFY(QDir().mkpath(dir.filePath(u"папка"_s)));
    written << u"папка"_s;
    const LocalFolder folder = LocalFolder::openRoot(dir.path());
    LocalFolder::Reader reader(folder);
    QList<std::pair<QString, LocalState>> entries;
    // There are 1501 entries, which is 214 sevens and 3 over, so the list does not end on a full
    // batch.
    while (reader.readSome(7, entries)) {
    }
    QVERIFY(!reader.failed());
    QVERIFY(!reader.readSome(7, entries)); // stays at its end
    QStringList names;
    for (const auto &[name, state] : std::as_const(entries)) {
        names << name;
        QCOMPARE(state.isDir(), name == u"папка");
        if (!state.isDir())
            QCOMPARE(state.size, QFileInfo(dir.filePath(name)).size());
    }
    // Folder order is unspecified, so both lists are sorted. Comparing whole lists catches
    // duplicates as well as gaps.
    names.sort();
    written.sort();
    QCOMPARE(names, written);
}

void TestSyncFolderCheck::storableNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("storable");

    QTest::newRow("short") << u"a.txt"_s << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("dot") << u"."_s << false;
    QTest::newRow("dot dot") << u".."_s << false;
    QTest::newRow("slash") << u"a/b"_s << false;
    QTest::newRow("NUL") << (u"a"_s + QChar(0) + u"b"_s) << false;
    // The limit is 255 bytes of UTF-8, not characters: these two rows sit on either side of it
    // with one byte per letter.
    QTest::newRow("255 ascii bytes") << QString(255, u'a') << true;
    QTest::newRow("256 ascii bytes") << QString(256, u'a') << false;
    QTest::newRow("85 cyrillic letters, 170 bytes") << QString(85, u'ж') << true;
    // 127 × 2 + 1 = 255, exactly at the limit, with only 128 characters.
    QTest::newRow("127 cyrillic letters and one, 255 bytes") << QString(127, u'ж') + u'a' << true;
    QTest::newRow("128 cyrillic letters, 256 bytes") << QString(128, u'ж') << false;
    // 85 × 3 = 255 fits, and one more character makes 258.
    QTest::newRow("85 three-byte characters, 255 bytes") << QString(85, QChar(0x20ac)) << true;
    QTest::newRow("86 three-byte characters, 258 bytes") << QString(86, QChar(0x20ac)) << false;
    const QString pageFacingUp = QString::fromUtf8("\xf0\x9f\x93\x84"); // 2 units, 4 bytes
    QTest::newRow("63 four-byte characters, 252 bytes") << pageFacingUp.repeated(63) << true;
    // 64 × 4 = 256 bytes but only 128 QString units, so a check that counted units would let it
    // through.
    QTest::newRow("64 four-byte characters, 256 bytes") << pageFacingUp.repeated(64) << false;
}

void TestSyncFolderCheck::storableNames()
{
    QFETCH(QString, name);
    QFETCH(bool, storable);
    QCOMPARE(isStorableName(name), storable);
}

// No window system is needed, but the engine runs still depend on the event loop of the core
// application made here.
QTEST_GUILESS_MAIN(TestSyncFolderCheck)
#include "tst_syncfoldercheck.moc"
