// The sync journal and the sync folder lock: what survives a reopen, a corrupt file and a
// process killed mid-write, and what a second process sees.
//
// The test binary doubles as its own helper process: "--journal-writer" and "--hold-lock"
// (see helperMain) run instead of the tests.

#include "sync/syncfolderlock.h"
#include "sync/syncjournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Both helper modes and the tests must agree on what names a journal. The writer process opens
// with accountA, the same account openJournal() uses by default, so parent and child meet at one
// file. accountB stands for a second account on the same folder.
const QString accountA = u"0123456789abcdef0123456789abcdef"_s;
const QString accountB = u"fedcba9876543210fedcba9876543210"_s;

// Same path and size give an equal entry, so a test can rebuild what another process wrote and
// compare whole rows. The two times are too large for a double to hold exactly, so storing them
// through floating point would show up as a mismatch. The md5 does not depend on the size; tests
// that search by content set their own.
JournalEntry fileEntry(const QString &path, qint64 size = 10)
{
    JournalEntry e;
    e.path = path;
    e.cloudSize = size;
    e.md5 = u"d41d8cd98f00b204e9800998ecf8427e"_s;
    e.cloudModified = u"2024-03-05T11:07:00+00:00"_s;
    e.localSize = size;
    e.localMtimeNs = 1'709'636'820'123'456'789;
    e.localInode = 42;
    e.localCtimeNs = 1'709'636'821'000'000'001;
    return e;
}

// Sizes, times, inode and hashes stay at their defaults, so comparing a stored folder with a fresh
// dirEntry() also checks that those defaults come back unchanged.
JournalEntry dirEntry(const QString &path)
{
    JournalEntry e;
    e.path = path;
    e.isDir = true;
    return e;
}

// The order is that of QString's comparison, by code unit: "/A/B" comes before "/A/x" because
// capitals sort first. Expected lists written by hand must follow it.
QStringList sortedPaths(const QList<JournalEntry> &entries)
{
    QStringList paths;
    for (const JournalEntry &e : entries)
        paths.append(e.path);
    paths.sort();
    return paths;
}

// QHash gives its keys in no stable order, so they are sorted before being compared with a list.
QStringList sortedKeys(const QHash<QString, JournalEntry> &entries)
{
    QStringList keys = entries.keys();
    keys.sort();
    return keys;
}

// Helper modes of this binary. Returns -1 when argv asks for none.
int helperMain(int argc, char **argv)
{
    // A mode needs its name, the data folder and the sync folder. An ordinary test run may also
    // have four or more arguments, for instance three test names; it passes this check, matches
    // neither mode and ends at the -1 below.
    if (argc < 4)
        return -1;
    const QByteArray mode = argv[1];
    const QString dataDir = QString::fromLocal8Bit(argv[2]);
    const QString folder = QString::fromLocal8Bit(argv[3]);
    if (mode == "--journal-writer") {
        // Writes entries one call at a time and prints the number of each after its call
        // returned, until it is killed.
        QCoreApplication app(argc, argv);
        auto journal = SyncJournal::open(dataDir, accountA, folder);
        if (!journal)
            return 2;
        // The loop has no end of its own. Entry i is stored under the number i with size i, so the
        // parent can work out from a printed number alone what the row must hold. The exit codes 2
        // and 3 tell a failed open from a failed write.
        for (int i = 0;; ++i) {
            if (!journal->put(fileEntry(u"/burst/f"_s + QString::number(i), i)))
                return 3;
            std::printf("%d\n", i);
            // Output to a pipe is buffered in blocks. Without the flush, numbers of finished
            // writes would sit in this process and be lost with SIGKILL, and the parent would wait
            // for lines that had not been sent.
            std::fflush(stdout);
        }
    }
    if (mode == "--hold-lock") {
        // Takes the lock, says "locked" or "busy", and holds it until its input closes.
        QCoreApplication app(argc, argv);
        SyncFolderLock lock(dataDir, folder);
        const bool locked = lock.tryLock();
        std::printf(locked ? "locked\n" : "busy\n");
        std::fflush(stdout);
        // A helper that finds the lock taken leaves at once with code 1 and does not wait for its
        // input. The parent relies on this: it waits for such a helper to finish without closing
        // its input.
        if (!locked)
            return 1;
        // What is read is thrown away; the read is there to block. It returns 0 once the parent
        // closes the pipe, or dies, and a negative value on an error, and both end the loop, so
        // the helper does not outlive the test run.
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) { }
        return 0;
    }
    return -1;
}

} // namespace

// QtTest runs the private slots as tests, and a slot ending in _data first fills the table for the
// slot of the same name, which then runs once per row. The other members are helpers that build
// paths inside the current temporary directory.
class TestSyncJournal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void roundTrip();
    void namesAreValues_data();
    void namesAreValues();
    void childrenAndRemoveOfTree();
    void childrenComeInSlices();
    void foldersReadAheadGiveTheirRows_data();
    void foldersReadAheadGiveTheirRows();
    void tooManyRowsTogetherAreReadOneByOne();
    void entriesFoundByInodeAndContent();
    void badJournalIsSetAside_data();
    void badJournalIsSetAside();
    void busyCodes_data();
    void busyCodes();
    void journalWithoutChangeTimesIsKept();
    void largeJournalCheckedOnWorker();
    void killedMidWriteKeepsCommittedEntries();
    void freshJournalPerFolderAndAccount();
    void noJournalInsideSyncFolder();
    void lockHeldByAnotherProcess();
    void leftLockFileHoldsNothing_data();
    void leftLockFileHoldsNothing();

private:
    // The data folder and the sync folder are siblings, since a journal inside the sync folder is
    // refused. Neither is created here: a test that writes into the data folder by hand has to
    // make it first.
    QString dataDir() const { return m_dir->filePath(u"data"_s); }
    QString syncFolder() const { return m_dir->filePath(u"Nimbrel"_s); }
    // An empty folder stands for syncFolder(). A default argument cannot call a member function of
    // the object, so the choice is made in the body.
    std::unique_ptr<SyncJournal> openJournal(const QString &account = accountA, const QString &folder = {}) const
    {
        return SyncJournal::open(dataDir(), account, folder.isEmpty() ? syncFolder() : folder);
    }
    // As a run opens it: a large journal checked and counted on a worker thread.
    SyncJournal::Opened openChecked() const
    {
        // waitFor() runs an event loop until the coroutine is done, so the test reads like a plain
        // call. It needs the application object that main() creates.
        return QCoro::waitFor(SyncJournal::openChecked(dataDir(), accountA, syncFolder()));
    }
    // Adds files until the journal is checked on a worker thread when opened.
    static bool growBeyondCheckedHere(SyncJournal &journal)
    {
        // The size is that of the main file. With a write-ahead log new pages reach it when the
        // log is merged, so it can lag behind what was put. The batch number is part of each path,
        // so a batch adds rows instead of replacing earlier ones. Batches 0 to 100 may be written,
        // 101,000 files at most; if the file is still too small then, the helper gives up and
        // returns false instead of filling the disk.
        for (int batch = 0; QFileInfo(journal.filePath()).size() <= SyncJournal::CheckedHereBytes; ++batch) {
            QList<JournalEntry> entries;
            for (int i = 0; i < 1000; ++i)
                entries << fileEntry(u"/grown/%1-%2"_s.arg(batch).arg(i));
            if (batch > 100 || !journal.putMany(entries))
                return false;
        }
        return true;
    }
    // Folders are listed as well as files, because a folder found in the journal's place is set
    // aside too. entryList() sorts by name, so a set-aside log, named like its journal plus
    // "-wal", follows it; badJournalIsSetAside() depends on that order.
    QStringList setAsideFiles() const
    {
        return QDir(dataDir()).entryList({ u"*.broken-*"_s }, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

// QtTest calls this before each test function and each data row. Replacing the pointer destroys
// the former QTemporaryDir, which deletes its directory, so no row sees the journal or lock files
// of the one before.
void TestSyncJournal::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The inner block closes the first journal before the second is opened, so what is compared
// afterwards was read back from the file and not from memory.
void TestSyncJournal::roundTrip()
{
    JournalEntry file = fileEntry(u"/Документы/отчёт.txt"_s, 1234);
    file.sha256 = u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s;
    // SQLite integers are signed 64-bit, so this inode, 18364758544493064720, can only be stored
    // as -81985529216486896 and has to be turned back when read. An inode clipped or rejected at
    // the signed limit would fail the comparison below.
    file.localInode = 0xfedcba9876543210ULL; // above the signed 64-bit range
    file.localMtimeNs = -5; // before the epoch
    const JournalEntry folder = dirEntry(u"/Документы"_s);
    {
        auto journal = openJournal();
        QVERIFY(journal);
        QVERIFY(!journal->hadRecord());
        QVERIFY(!QFileInfo(journal->filePath()).absoluteFilePath().startsWith(syncFolder()));
        QVERIFY(journal->put(file));
        QVERIFY(journal->put(folder));
        // The second put() on the same path must replace the whole row: the count does not grow,
        // and the md5 that was cleared must overwrite the old one instead of leaving it.
        JournalEntry replaced = fileEntry(u"/b.txt"_s, 1);
        QVERIFY(journal->put(replaced));
        replaced.cloudSize = replaced.localSize = 2;
        replaced.md5.clear();
        QVERIFY(journal->put(replaced));
        // ignoreMessage() has to come before the call that logs. It also makes the test fail if
        // the warning does not come, so it checks the message as well as hiding it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"not absolute"_s));
        QVERIFY(!journal->put(fileEntry(u"relative.txt"_s)));
    }
    auto journal = openJournal();
    QVERIFY(journal);
    QVERIFY(journal->hadRecord());
    // Three rows: the report, its folder and b.txt, which was put twice. The refused relative path
    // added nothing. Two of the three are files.
    QCOMPARE(journal->entryCount(), 3);
    QCOMPARE(journal->fileCount(), 2);
    QCOMPARE(journal->entry(u"/Документы/отчёт.txt"_s), file);
    // The folder was stored without the closing slash and is looked up with one; both spellings
    // must reach the same row.
    QCOMPARE(journal->entry(u"/Документы/"_s), folder);
    QCOMPARE(journal->entry(u"/b.txt"_s)->cloudSize, 2);
    QCOMPARE(journal->entry(u"/b.txt"_s)->md5, QString());
    QVERIFY(!journal->entry(u"/missing"_s));
    const auto all = journal->allEntries();
    QCOMPARE(sortedKeys(all), QStringList({ u"/b.txt"_s, u"/Документы"_s, u"/Документы/отчёт.txt"_s }));
    QCOMPARE(all.value(u"/Документы/отчёт.txt"_s), file);

    // Opened as a run opens it (a small journal: checked here): the same record and counts.
    journal.reset();
    SyncJournal::Opened checked = openChecked();
    QVERIFY(checked.journal);
    QVERIFY(checked.journal->hadRecord());
    QCOMPARE(checked.entryCount, 3);
    QCOMPARE(checked.fileCount, 2);
    QCOMPARE(checked.journal->entry(u"/Документы/отчёт.txt"_s), file);
    QVERIFY(checked.journal->put(fileEntry(u"/c.txt"_s)));
    // The two files counted at opening plus c.txt: the count found by the check is carried on by
    // later writes.
    QCOMPARE(checked.journal->fileCount(), 3);
}

void TestSyncJournal::namesAreValues_data()
{
    QTest::addColumn<QString>("name");
    // Each name has a sibling that a pattern built from it would also match.
    QTest::addColumn<QString>("sibling");
    // In SQL's LIKE, "_" matches one character and "%" any run of them, so an unescaped pattern
    // made from the first two names would also take their siblings. The star row does the same for
    // GLOB, where "a\*" matches "a\b".
    QTest::newRow("underscore") << u"a_b"_s << u"aXb"_s;
    QTest::newRow("percent") << u"a%"_s << u"a%b"_s;
    QTest::newRow("quotes") << u"it's \"q\""_s << u"it's \"q\"x"_s;
    QTest::newRow("statement") << u"x'); DELETE FROM entries; --"_s << u"x"_s;
    QTest::newRow("backslash and star") << u"a\\*"_s << u"a\\b"_s;
    QTest::newRow("cyrillic") << u"Ёлка ёж"_s << u"Ёлка ёжик"_s;
    // "." sorts just before "/" and "0" just after it. A subtree read as a range of paths that
    // began at "/dir/A" would take in "/dir/A.txt", and one that included its upper end "/dir/A0"
    // would take in that sibling.
    QTest::newRow("prefix of sibling") << u"A"_s << u"A.txt"_s;
    QTest::newRow("character after slash") << u"A"_s << u"A0"_s;
}

void TestSyncJournal::namesAreValues()
{
    QFETCH(QString, name);
    QFETCH(QString, sibling);
    auto journal = openJournal();
    QVERIFY(journal);
    const QString path = u"/dir/"_s + name;
    const QString siblingPath = u"/dir/"_s + sibling;
    // Both the entry and its sibling get a child. A match that is too wide then shows up twice: in
    // the listing of children, and in what is left after the removal.
    QVERIFY(journal->putMany({ dirEntry(u"/dir"_s), dirEntry(path), fileEntry(path + u"/inner"_s),
                               fileEntry(siblingPath), fileEntry(siblingPath + u"/inner"_s) }));
    QCOMPARE(journal->entry(path)->path, path);
    QCOMPARE(sortedPaths(journal->children(path)), QStringList({ path + u"/inner"_s }));
    QStringList both { path, siblingPath };
    both.sort();
    QCOMPARE(sortedPaths(journal->children(u"/dir"_s)), both);

    // Removing a path takes its subtree along. Of the five rows, the entry and its inner file go;
    // the parent folder and the sibling with its own child stay.
    QVERIFY(journal->remove(path));
    QVERIFY(!journal->entry(path));
    QVERIFY(!journal->entry(path + u"/inner"_s));
    QCOMPARE(sortedKeys(journal->allEntries()), QStringList({ u"/dir"_s, siblingPath, siblingPath + u"/inner"_s }));
}

void TestSyncJournal::childrenAndRemoveOfTree()
{
    auto journal = openJournal();
    QVERIFY(journal);
    // "/AB" is here because it begins with the text "/A" without lying inside it; it must survive
    // the removal of "/A". Of the nine rows, x, y, z, w and top.txt are the five files.
    QVERIFY(journal->putMany({ dirEntry(u"/A"_s), fileEntry(u"/A/x"_s), dirEntry(u"/A/B"_s),
                               fileEntry(u"/A/B/y"_s), dirEntry(u"/A/B/C"_s), fileEntry(u"/A/B/C/z"_s),
                               dirEntry(u"/AB"_s), fileEntry(u"/AB/w"_s), fileEntry(u"/top.txt"_s) }));
    QCOMPARE(journal->fileCount(), 5);
    QCOMPARE(sortedPaths(journal->children(u"/"_s)), QStringList({ u"/A"_s, u"/AB"_s, u"/top.txt"_s }));
    QCOMPARE(sortedPaths(journal->children(u"/A"_s)), QStringList({ u"/A/B"_s, u"/A/x"_s }));
    QCOMPARE(sortedPaths(journal->children(u"/A/B/"_s)), QStringList({ u"/A/B/C"_s, u"/A/B/y"_s }));
    QVERIFY(journal->children(u"/top.txt"_s).isEmpty());

    // With the closing slash, the folder's own row goes as well as its contents: B, y, C and z are
    // removed, and x beside them stays.
    QVERIFY(journal->remove(u"/A/B/"_s));
    QCOMPARE(sortedKeys(journal->allEntries()),
             QStringList({ u"/A"_s, u"/A/x"_s, u"/AB"_s, u"/AB/w"_s, u"/top.txt"_s }));
    QVERIFY(journal->remove(u"/A"_s));
    QCOMPARE(sortedKeys(journal->allEntries()), QStringList({ u"/AB"_s, u"/AB/w"_s, u"/top.txt"_s }));
    // Removing what is not recorded counts as success, as the journal then already is as asked. A
    // relative path is refused instead, and "/AB" stays.
    QVERIFY(journal->remove(u"/nothing"_s));
    QVERIFY(!journal->remove(u"AB"_s));
    QCOMPARE(journal->entryCount(), 3);
    // The root has no row of its own, yet removing it must empty the journal.
    QVERIFY(journal->remove(u"/"_s));
    QCOMPARE(journal->entryCount(), 0);
}

// The walk reads a folder's records in slices, each after the last path of the one before:
// every child once, with every field as written, and nothing of the grandchildren or elsewhere.
void TestSyncJournal::childrenComeInSlices()
{
    auto journal = openJournal();
    QVERIFY(journal);
    JournalEntry report = fileEntry(u"/Документы/отчёт.txt"_s, 1234);
    report.sha256 = u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s;
    report.localInode = 0xfedcba9876543210ULL; // above the signed 64-bit range
    report.localMtimeNs = -5;
    // The children are put out of path order and mix files, a folder, an empty file and both
    // alphabets, so the slices depend on the journal's own ordering and not on the order of the
    // writes.
    const QList<JournalEntry> children{report, fileEntry(u"/Документы/b.txt"_s, 7), dirEntry(u"/Документы/Папка"_s),
                                       fileEntry(u"/Документы/z"_s, 0), fileEntry(u"/Документы/Я.txt"_s, 3)};
    QVERIFY(journal->putMany(children));
    QVERIFY(journal->put(fileEntry(u"/Документы/Папка/внутри.txt"_s)));
    QVERIFY(journal->put(fileEntry(u"/Другое/x"_s)));
    QVERIFY(journal->put(dirEntry(u"/Документы"_s)));

    QList<JournalEntry> read;
    QList<qsizetype> sizes;
    // The null "after" starts at the first child, and each round goes on from the last path it
    // got. That path must be left out of the next slice, or the child would be read twice and the
    // walk would not end. Five children in slices of two give 2, 2, 1 and then the empty slice
    // that stops the loop.
    for (QString after;;) {
        const QList<JournalEntry> slice = journal->childrenAfter(u"/Документы"_s, after, 2);
        sizes.append(slice.size());
        if (slice.isEmpty())
            break;
        read.append(slice);
        after = slice.last().path;
    }
    QCOMPARE(sizes, QList<qsizetype>({2, 2, 1, 0}));
    QCOMPARE(read.size(), children.size());
    for (const JournalEntry &child : children) {
        const auto found = std::find_if(read.cbegin(), read.cend(), [&](const JournalEntry &e) { return e.path == child.path; });
        QVERIFY2(found != read.cend(), qPrintable(child.path));
        QCOMPARE(*found, child);
    }
    QCOMPARE(sortedPaths(read), sortedPaths(journal->children(u"/Документы/"_s)));
    // A limit of 0 and a relative folder both give an empty list, which a caller that loops until
    // an empty slice sees as the end.
    QVERIFY(journal->childrenAfter(u"/Документы"_s, QString(), 0).isEmpty());
    QVERIFY(journal->childrenAfter(u"relative"_s, QString(), 5).isEmpty());
}

void TestSyncJournal::foldersReadAheadGiveTheirRows_data()
{
    // What happens between the read-ahead and the reads: nothing, or a write of each kind to a
    // folder read ahead; its reads must show the journal as it is then.
    QTest::addColumn<QString>("write");
    QTest::newRow("nothing") << QString();
    QTest::newRow("put") << u"put"_s;
    QTest::newRow("putMany") << u"putMany"_s;
    QTest::newRow("remove") << u"remove"_s;
    QTest::newRow("move") << u"move"_s;
}

void TestSyncJournal::foldersReadAheadGiveTheirRows()
{
    QFETCH(QString, write);
    auto journal = openJournal();
    QVERIFY(journal);
    // Small folders, an empty one, one nested in another, one past the read-ahead's count of
    // folders, and one larger than a slice.
    QStringList folders;
    QList<JournalEntry> entries;
    // Folder f gets f % 4 files, so the sizes run 0, 1, 2, 3, 0 and so on, and folders without
    // rows are among those read ahead. "/Папка 1" later gains a nested folder beside its one file.
    for (int f = 0; f < SyncJournal::ReadAheadFolders + 4; ++f) {
        const QString folder = u"/Папка %1"_s.arg(f);
        folders << folder;
        entries << dirEntry(folder);
        for (int i = 0; i < f % 4; ++i)
            entries << fileEntry(folder + u"/файл %1"_s.arg(i), i);
    }
    entries << dirEntry(u"/Папка 1/внутри"_s) << fileEntry(u"/Папка 1/внутри/глубже.txt"_s);
    const QString large = u"/Большая"_s;
    entries << dirEntry(large);
    for (int i = 0; i < 1500; ++i)
        entries << fileEntry(large + u"/%1"_s.arg(i));
    QVERIFY(journal->putMany(entries));
    // The large folder goes in as the third name, between small ones, so it meets the slice limit
    // in the middle of the first folders. It also shifts the later ones by one: index 3 is "/Папка
    // 2", with two files.
    folders.insert(2, large);

    // A slice shorter than 1000 ends the folder: the 1500 rows come as 1000 and then 500. A slice
    // that is too long gives back an empty list, which then fails the comparison with the expected
    // rows.
    const auto readAll = [&](const QString &folder) {
        QList<JournalEntry> rows;
        for (QString after;;) {
            const QList<JournalEntry> slice = journal->childrenAfter(folder, after, 1000);
            if (slice.size() > 1000)
                return QList<JournalEntry>(); // never more than a slice
            rows.append(slice);
            if (slice.size() < 1000)
                return rows;
            after = slice.last().path;
        }
    };
    // The expected rows are read before readAhead() is called, so they come from plain reads. Each
    // branch below then applies its own write to this copy as well.
    QHash<QString, QList<JournalEntry>> expected;
    for (const QString &folder : std::as_const(folders))
        expected.insert(folder, readAll(folder));
    QCOMPARE(expected.value(large).size(), 1500);

    journal->readAhead(folders);
    // This read has to come before the writes. Rows already held in memory at that moment are the
    // ones that could go stale, and the branches below change a folder among them.
    QCOMPARE(readAll(folders.at(0)), expected.value(folders.at(0))); // reads the first ones at once
    const QString changed = folders.at(3); // "/Папка 2", read ahead with the first
    if (write == u"put") {
        const JournalEntry added = fileEntry(changed + u"/новый"_s, 9);
        QVERIFY(journal->put(added));
        expected[changed].append(added);
    } else if (write == u"putMany") {
        // The same path with a new cloud size: the number of rows does not change, so only
        // comparing the fields can catch an old row being handed out. The second entry lies in the
        // root, outside the folders named.
        JournalEntry edited = expected.value(changed).first();
        edited.cloudSize = 77;
        QVERIFY(journal->putMany({edited, fileEntry(u"/elsewhere"_s)}));
        expected[changed].first() = edited;
    } else if (write == u"remove") {
        QVERIFY(journal->remove(expected.value(changed).first().path));
        expected[changed].removeFirst();
    } else if (write == u"move") {
        // "/Папка 1/файл 0" into the changed folder.
        QList<JournalEntry> &from = expected[folders.at(1)];
        // The nested folder sorts before the file in this list, so the first entry that is not a
        // folder is looked for. The move changes two folders that were both read ahead: the source
        // must lose the row and the target must gain it.
        const auto file = std::find_if(from.begin(), from.end(), [](const JournalEntry &e) { return !e.isDir; });
        QVERIFY(file != from.end());
        JournalEntry moved = *file;
        from.erase(file);
        QVERIFY(journal->move(moved.path, changed + u"/перенесён"_s));
        // Only the path of a moved entry changes; size, hashes, times and inode must come along as
        // they were.
        moved.path = changed + u"/перенесён"_s;
        expected[changed].append(moved);
    }
    // A folder not named is read as ever; the nested one in between too.
    QCOMPARE(sortedPaths(readAll(u"/Папка 1/внутри"_s)), QStringList{u"/Папка 1/внутри/глубже.txt"_s});
    // Folder 0 was already read above, so the walk goes on with the second, in the order in which
    // the names were given.
    for (qsizetype i = 1; i < folders.size(); ++i) {
        const QList<JournalEntry> rows = readAll(folders.at(i));
        // The comparison of fields below finds each expected row by its path, so the lists of
        // paths have to be equal first.
        QCOMPARE(sortedPaths(rows), sortedPaths(expected.value(folders.at(i))));
        for (const JournalEntry &row : rows)
            QCOMPARE(row, *std::find_if(expected.value(folders.at(i)).cbegin(), expected.value(folders.at(i)).cend(),
                                        [&](const JournalEntry &e) { return e.path == row.path; }));
    }
    // Read ahead again after everything was handed out: the journal as it is now.
    journal->readAhead(folders);
    QCOMPARE(sortedPaths(readAll(folders.at(3))), sortedPaths(expected.value(folders.at(3))));
}

void TestSyncJournal::tooManyRowsTogetherAreReadOneByOne()
{
    // More rows than a read-ahead holds among folders named together: each gives all its rows.
    auto journal = openJournal();
    QVERIFY(journal);
    const QStringList folders{u"/a"_s, u"/large"_s, u"/b"_s, u"/c"_s, u"/d"_s};
    // "/large" alone has four rows more than a read-ahead may hold, and stands between small
    // folders so that those before and after it are affected too. "/c" has no rows: its answer
    // must be 0 rows, whether or not it was held.
    const QList<int> counts{3, SyncJournal::ReadAheadRows + 4, 2, 0, 5};
    QList<JournalEntry> entries;
    for (qsizetype f = 0; f < folders.size(); ++f) {
        entries << dirEntry(folders.at(f));
        for (int i = 0; i < counts.at(f); ++i)
            entries << fileEntry(folders.at(f) + u"/%1"_s.arg(i));
    }
    QVERIFY(journal->putMany(entries));
    journal->readAhead(folders);
    for (qsizetype f = 0; f < folders.size(); ++f)
        QCOMPARE(journal->childrenAfter(folders.at(f), QString(), 10 * SyncJournal::ReadAheadRows).size(), counts.at(f));
}

void TestSyncJournal::entriesFoundByInodeAndContent()
{
    // Where an entry new at its name was recorded: by its inode here, by its bytes in the cloud.
    const QString bytes = u"11111111111111111111111111111111"_s;
    // The five records differ in one respect at a time: a and b share size and bytes but not the
    // inode, "/c" has the same bytes with another size, and "/u" has inode 0 and no md5. That last
    // one would be found if an unknown value were treated as equal to another unknown value.
    auto record = [&](const QString &path, quint64 inode, qint64 size, const QString &md5) {
        JournalEntry e = fileEntry(path, size);
        e.localInode = inode;
        e.md5 = md5;
        return e;
    };
    JournalEntry folder = dirEntry(u"/D"_s);
    folder.localInode = 10;
    auto journal = openJournal();
    QVERIFY(journal);
    QVERIFY(journal->putMany({ record(u"/A/a"_s, 7, 10, bytes), record(u"/B/b"_s, 8, 10, bytes),
                               record(u"/c"_s, 9, 11, bytes), folder, record(u"/u"_s, 0, 10, QString()) }));
    // The second argument limits how many entries come back. Asking for two would reveal a second
    // entry with the same inode, where a limit of one would hide it.
    QCOMPARE(sortedPaths(journal->withInode(7, 2)), QStringList({ u"/A/a"_s }));
    QCOMPARE(sortedPaths(journal->withInode(10, 2)), QStringList({ u"/D"_s }));
    QVERIFY(journal->withInode(0, 2).isEmpty()); // unknown inodes are no evidence
    QVERIFY(journal->withInode(99, 2).isEmpty());
    QCOMPARE(sortedPaths(journal->withContent(10, bytes, 5)), QStringList({ u"/A/a"_s, u"/B/b"_s }));
    QCOMPARE(journal->withContent(10, bytes, 1).size(), 1);
    QVERIFY(journal->withContent(10, QString(), 5).isEmpty()); // nor are unknown bytes
    // "/A" has no row of its own, only "/A/a" below it. The move must still rename that row, and
    // the search by inode must find it under the new path.
    QVERIFY(journal->move(u"/A"_s, u"/Z"_s));
    QCOMPARE(sortedPaths(journal->withInode(7, 2)), QStringList({ u"/Z/a"_s }));
}

void TestSyncJournal::journalWithoutChangeTimesIsKept()
{
    // A journal written before local change times were kept: its rows stay, without one.
    const QString path = QDir(dataDir()).filePath(SyncJournal::fileNameFor(accountA, syncFolder()));
    QVERIFY(QDir().mkpath(dataDir()));
    {
        // The connection and the query live in this inner block because removeDatabase() must be
        // called after both are gone; Qt warns otherwise that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"old-journal"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // The table lacks the column for the change time, and user_version is 1. The account and
        // folder in meta must match the ones it is opened with, or it would count as another
        // folder's journal and be set aside.
        for (const QString &sql : {
                 u"PRAGMA journal_mode=WAL"_s,
                 u"CREATE TABLE meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID"_s,
                 u"CREATE TABLE entries (path TEXT PRIMARY KEY NOT NULL, parent TEXT NOT NULL, "
                 "is_dir INTEGER NOT NULL, cloud_size INTEGER NOT NULL, md5 TEXT NOT NULL, "
                 "sha256 TEXT NOT NULL, cloud_modified TEXT NOT NULL, local_size INTEGER NOT NULL, "
                 "local_mtime_ns INTEGER NOT NULL, local_inode INTEGER NOT NULL) WITHOUT ROWID"_s,
                 u"CREATE INDEX entries_parent ON entries (parent)"_s,
                 u"INSERT INTO meta VALUES ('account', '%1')"_s.arg(accountA),
                 u"INSERT INTO meta VALUES ('folder', '%1')"_s.arg(SyncJournal::cleanFolderPath(syncFolder())),
                 u"INSERT INTO entries VALUES ('/a.txt', '/', 0, 10, 'abc', '', 'm1', 10, 77, 42)"_s,
                 u"PRAGMA user_version = 1"_s })
            QVERIFY2(q.exec(sql), qPrintable(sql));
    }
    QSqlDatabase::removeDatabase(u"old-journal"_s);

    // The first round opens the old file, finds the change time 0 and records 5. The second must
    // read that 5 back, which shows that the file was brought up to date for good and that opening
    // it again does not reset the column.
    for (int reopen = 0; reopen < 2; ++reopen) {
        auto journal = openJournal();
        QVERIFY(journal);
        QVERIFY(journal->hadRecord());
        const std::optional<JournalEntry> entry = journal->entry(u"/a.txt"_s);
        QVERIFY(entry);
        QCOMPARE(entry->localMtimeNs, 77);
        QCOMPARE(entry->localInode, 42u);
        QCOMPARE(entry->md5, u"abc"_s);
        QCOMPARE(entry->localCtimeNs, reopen == 0 ? 0 : 5);
        if (reopen == 0) {
            JournalEntry recorded = *entry;
            recorded.localCtimeNs = 5;
            QVERIFY(journal->put(recorded));
        }
    }
    QVERIFY(setAsideFiles().isEmpty());
}

void TestSyncJournal::badJournalIsSetAside_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("checkedOnWorker"); // opened as a run opens it
    for (const bool onWorker : { false, true }) {
        const char *how = onWorker ? ", checked on a worker" : "";
        QTest::addRow("garbage%s", how) << u"garbage"_s << onWorker;
        QTest::addRow("cut short%s", how) << u"truncate"_s << onWorker;
        QTest::addRow("a page overwritten%s", how) << u"page"_s << onWorker;
        QTest::addRow("other database%s", how) << u"foreign"_s << onWorker;
        QTest::addRow("a folder in its place%s", how) << u"folder"_s << onWorker;
        // What a process killed while it wrote leaves: the log of writes not yet merged.
        QTest::addRow("a folder in its place, beside its log%s", how) << u"folder+log"_s << onWorker;
    }
}

// Each row builds a sound journal, closes it, damages it on disk and opens it again. The opening
// must succeed with an empty journal, and the damaged one must be kept under another name.
void TestSyncJournal::badJournalIsSetAside()
{
    QFETCH(QString, damage);
    QFETCH(bool, checkedOnWorker);
    QString filePath;
    {
        auto journal = openJournal();
        QVERIFY(journal);
        filePath = journal->filePath();
        for (int i = 0; i < 200; ++i)
            QVERIFY(journal->put(fileEntry(u"/f"_s + QString::number(i))));
        if (checkedOnWorker)
            QVERIFY(growBeyondCheckedHere(*journal));
        // The log is copied while the journal is still open: SQLite merges and deletes it when the
        // last connection closes, so after this block there would be nothing left to copy.
        if (damage.endsWith(u"+log"_s))
            QVERIFY(QFile::copy(filePath + u"-wal"_s, m_dir->filePath(u"kept-wal"_s)));
    }
    QByteArray content;
    if (damage.startsWith(u"folder"_s)) {
        QVERIFY(QFile::remove(filePath));
        QVERIFY(QDir().mkpath(filePath));
        if (damage.endsWith(u"+log"_s))
            QVERIFY(QFile::rename(m_dir->filePath(u"kept-wal"_s), filePath + u"-wal"_s));
    } else if (damage == u"foreign"_s) {
        // A sound SQLite file that is no journal of this folder: another folder's journal.
        auto other = openJournal(accountA, m_dir->filePath(u"Other"_s));
        // The other journal is closed before it is copied, so its writes are merged and the single
        // file is complete. Only the folder recorded inside it is then wrong.
        QVERIFY(other->put(fileEntry(u"/other"_s)));
        const QString otherPath = other->filePath();
        other.reset();
        QVERIFY(QFile::remove(filePath));
        QVERIFY(QFile::copy(otherPath, filePath));
    } else {
        QFile file(filePath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == u"truncate"_s) {
            QVERIFY(file.resize(file.size() / 3));
        } else if (damage == u"page"_s) {
            // Only reading every row finds it: the header and the meta data are whole.
            constexpr qint64 Page = 4096;
            QVERIFY(file.size() >= 8 * Page);
            // Integer division keeps the offset on a page boundary: for 11 pages of 4096 bytes it
            // gives 11 / 2 = 5, so 5 * 4096 = 20480. Exactly one page in the middle is
            // overwritten.
            QVERIFY(file.seek(file.size() / Page / 2 * Page));
            file.write(QByteArray(Page, '\x5a'));
        } else {
            QVERIFY(file.resize(0));
            file.write(QByteArray("this is not a database\n").repeated(500));
        }
        file.close();
        // The damaged bytes are read back so that the set-aside file can be compared with them
        // later. For a folder and for the other database this stays empty and that comparison is
        // skipped.
        QVERIFY(file.open(QIODevice::ReadOnly));
        content = file.readAll();
    }

    // The expected warnings differ: a file that cannot be used is reported before it is set aside,
    // while for a folder in its place only the setting aside is expected.
    if (!damage.startsWith(u"folder"_s))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"cannot use the sync journal"_s));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"set aside as"_s));
    std::unique_ptr<SyncJournal> journal;
    if (checkedOnWorker) {
        SyncJournal::Opened opened = openChecked();
        QCOMPARE(opened.entryCount, 0);
        QCOMPARE(opened.fileCount, 0);
        journal = std::move(opened.journal);
    } else {
        journal = openJournal();
    }
    QVERIFY(journal);
    QVERIFY(!journal->hadRecord());
    QCOMPARE(journal->entryCount(), 0);
    const QStringList aside = setAsideFiles();
    // The log has to move together with the folder. Left behind under the old name, it would lie
    // beside the fresh journal as if it were that journal's own.
    if (damage.endsWith(u"+log"_s)) { // set aside with it, never read into the fresh journal
        QCOMPARE(aside.size(), 2);
        QCOMPARE(aside.at(1), aside.at(0) + u"-wal"_s);
    } else {
        QCOMPARE(aside.size(), 1);
    }
    if (!content.isEmpty()) {
        QFile old(QDir(dataDir()).filePath(aside.first()));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), content);
    }
    QVERIFY(journal->put(fileEntry(u"/new"_s)));
    journal.reset();

    // Opened once more, the fresh journal is a normal one: it has its record, holds the one new
    // row and causes nothing further to be set aside.
    journal = openJournal();
    QVERIFY(journal->hadRecord());
    QCOMPARE(sortedKeys(journal->allEntries()), QStringList({ u"/new"_s }));
    QCOMPARE(setAsideFiles(), aside);
}

void TestSyncJournal::busyCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("busy");
    // SQLite's extended codes keep the primary code in the low byte: 517 is 2 * 256 + 5, so still
    // busy, and 262 is 256 + 6, so still locked. 779 is 3 * 256 + 11, which is corrupt. Comparing
    // the full number with 5 and 6 would miss the extended ones and set aside a journal that is
    // merely in use.
    QTest::newRow("busy") << 5 << true;
    QTest::newRow("locked") << 6 << true;
    QTest::newRow("busy during recovery") << 261 << true;
    QTest::newRow("busy, stale snapshot") << 517 << true;
    QTest::newRow("busy, timed out") << 773 << true;
    QTest::newRow("locked, shared cache") << 262 << true;
    QTest::newRow("corrupt") << 11 << false;
    QTest::newRow("not a database") << 26 << false;
    QTest::newRow("cannot open") << 14 << false;
    QTest::newRow("corrupt index") << 779 << false;
}

void TestSyncJournal::busyCodes()
{
    // Only "in use" leaves a journal as it is; every other failure sets it aside.
    QFETCH(int, code);
    QFETCH(bool, busy);
    QCOMPARE(SyncJournal::isBusyCode(code), busy);
}

void TestSyncJournal::largeJournalCheckedOnWorker()
{
    qint64 files = 0;
    {
        // The two folders are the only rows that are not files, so the entry count must exceed the
        // file count by exactly two, both here and in what the worker counted.
        auto journal = openJournal();
        QVERIFY(journal->put(dirEntry(u"/A"_s)));
        QVERIFY(journal->put(dirEntry(u"/A/B"_s)));
        QVERIFY(growBeyondCheckedHere(*journal));
        files = journal->fileCount();
        QCOMPARE(journal->entryCount(), files + 2);
    }
    SyncJournal::Opened opened = openChecked();
    QVERIFY(opened.journal);
    QVERIFY(opened.journal->hadRecord());
    QCOMPARE(opened.fileCount, files);
    QCOMPARE(opened.entryCount, files + 2);
    QCOMPARE(opened.journal->entry(u"/A/B"_s), dirEntry(u"/A/B"_s));
    QVERIFY(opened.journal->put(fileEntry(u"/A/B/c.txt"_s)));
    QCOMPARE(opened.journal->fileCount(), files + 1);
}

void TestSyncJournal::killedMidWriteKeepsCommittedEntries()
{
    // A journal with a record already, so the writer's killing hits writes, not the creation.
    QVERIFY(openJournal()->put(dirEntry(u"/burst"_s)));

    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The helper is this same binary, so the writer uses the same journal code as the tests.
    writer.start(QCoreApplication::applicationFilePath(),
                 { u"--journal-writer"_s, dataDir(), syncFolder() });
    QVERIFY(writer.waitForStarted());
    QByteArray output;
    // Each call drains the pipe into output and counts whole lines, so it can be called again and
    // again while waiting without losing any.
    auto confirmed = [&] {
        output += writer.readAllStandardOutput();
        return output.count('\n');
    };
    // The wait also ends when the writer has stopped, so a helper that failed to open or write is
    // reported by the next check at once and not after a minute.
    QTRY_VERIFY_WITH_TIMEOUT(confirmed() >= 150 || writer.state() == QProcess::NotRunning, 60'000);
    QCOMPARE(writer.state(), QProcess::Running);
    ::kill(pid_t(writer.processId()), SIGKILL);
    QVERIFY(writer.waitForFinished());
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    // Lines that were in the pipe when the writer died are collected after it has finished. They
    // count too: each was printed after its put() had returned.
    output += writer.readAllStandardOutput();
    // The text after the last line break is dropped, as the kill may have cut a number short:
    // "148\n149\n15" gives 149, not 15. With 150 lines, numbered from 0, the last is at least 149.
    const int last = output.left(output.lastIndexOf('\n')).split('\n').last().toInt();
    QVERIFY(last >= 149);

    auto journal = openJournal();
    QVERIFY(journal);
    QVERIFY(journal->hadRecord());
    QVERIFY(setAsideFiles().isEmpty());
    // With last = 149 the journal must hold 150 files and the folder "/burst", 151 rows. One more
    // is allowed, for a write that was committed before its number could be printed.
    const auto all = journal->allEntries();
    for (int i = 0; i <= last; ++i) {
        const QString path = u"/burst/f"_s + QString::number(i);
        QCOMPARE(all.value(path), fileEntry(path, i));
    }
    // At most the one write whose confirmation the kill cut off.
    QVERIFY(all.size() == last + 2 || all.size() == last + 3);
    QVERIFY(journal->put(fileEntry(u"/after"_s)));
}

void TestSyncJournal::freshJournalPerFolderAndAccount()
{
    QString first;
    {
        auto journal = openJournal();
        QVERIFY(journal->put(fileEntry(u"/kept"_s)));
        first = journal->filePath();
    }
    const QString otherFolder = m_dir->filePath(u"Другая папка"_s);
    // Another account on the same folder, another folder with the same account, and a folder whose
    // path merely begins with the first one's. Each must get a file of its own.
    for (const auto &[account, folder] : { std::pair { accountB, syncFolder() },
                                           std::pair { accountA, otherFolder },
                                           std::pair { accountA, QString(syncFolder() + u"2"_s) } }) {
        auto journal = openJournal(account, folder);
        QVERIFY(journal);
        QVERIFY(!journal->hadRecord());
        QCOMPARE(journal->entryCount(), 0);
        QVERIFY(journal->filePath() != first);
    }
    // The same folder spelled another way is the same journal.
    auto same = openJournal(accountA, syncFolder() + u"/sub/../"_s);
    QVERIFY(same->hadRecord());
    QCOMPARE(same->filePath(), first);
    QVERIFY(same->entry(u"/kept"_s));
    QVERIFY(setAsideFiles().isEmpty());
}

void TestSyncJournal::noJournalInsideSyncFolder()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"inside the sync folder"_s));
    QVERIFY(!SyncJournal::open(syncFolder() + u"/.data"_s, accountA, syncFolder()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"without a data folder"_s));
    QVERIFY(!SyncJournal::open(dataDir(), QString(), syncFolder()));
    // The first open named a data folder inside the sync folder. Had it been created before the
    // refusal, the sync folder would exist now.
    QVERIFY(!QFileInfo::exists(syncFolder()));
    // A data folder beside it whose name starts with the folder's name is fine.
    QVERIFY(SyncJournal::open(syncFolder() + u"-data"_s, accountA, syncFolder()));
}

void TestSyncJournal::lockHeldByAnotherProcess()
{
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QCoreApplication::applicationFilePath(), { u"--hold-lock"_s, dataDir(), syncFolder() });
    QVERIFY(holder.waitForStarted());
    // canReadLine() waits for the whole line, so the helper has tried the lock before this process
    // does. A helper that exits early ends the wait as well.
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || holder.state() == QProcess::NotRunning, 30'000);
    QCOMPARE(holder.readLine(), QByteArray("locked\n"));

    // The closing slash must not make this a different lock from the one the helper took. A
    // different folder in the same data folder, below, must.
    SyncFolderLock lock(dataDir(), syncFolder() + u"/"_s);
    QVERIFY(!lock.tryLock());
    QVERIFY(lock.isHeldElsewhere());
    QVERIFY(!lock.isLocked());
    SyncFolderLock otherFolder(dataDir(), m_dir->filePath(u"Other"_s));
    QVERIFY(otherFolder.tryLock());

    // Its owner killed, the lock is stale and taken over at once.
    ::kill(pid_t(holder.processId()), SIGKILL);
    // The kernel drops a process's locks when it ends, so the test waits for that before trying
    // again. The same lock object that was refused above is used for the second attempt.
    QVERIFY(holder.waitForFinished());
    QVERIFY(lock.tryLock());
    QVERIFY(lock.isLocked());

    QProcess second;
    second.start(QCoreApplication::applicationFilePath(), { u"--hold-lock"_s, dataDir(), syncFolder() });
    QVERIFY(second.waitForFinished(30'000));
    QCOMPARE(second.readAllStandardOutput(), QByteArray("busy\n"));
    QCOMPARE(second.exitCode(), 1);

    lock.unlock();
    QVERIFY(!lock.isLocked());
    QProcess third;
    third.start(QCoreApplication::applicationFilePath(), { u"--hold-lock"_s, dataDir(), syncFolder() });
    QTRY_VERIFY_WITH_TIMEOUT(third.canReadLine() || third.state() == QProcess::NotRunning, 30'000);
    QCOMPARE(third.readLine(), QByteArray("locked\n"));
    // Closing the pipe ends the helper's read loop, so it leaves with code 0. That it said
    // "locked" shows that unlock() freed the lock for other processes, not just in this object.
    third.closeWriteChannel();
    QVERIFY(third.waitForFinished(30'000));
    QCOMPARE(third.exitCode(), 0);
}

void TestSyncJournal::leftLockFileHoldsNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    // A power cut can leave the file without its bytes; a crash leaves the dead owner's words,
    // which may name a process id alive again by now (here: this one's).
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a live process id") << QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                                             + QCoreApplication::applicationName().toUtf8() + "\n\n";
}

void TestSyncJournal::leftLockFileHoldsNothing()
{
    QFETCH(QByteArray, content);
    // The lock object is made first only to learn the file's path; making it takes nothing. The
    // file is then written by hand, which is why the data folder has to be created here.
    SyncFolderLock lock(dataDir(), syncFolder());
    QVERIFY(QDir().mkpath(dataDir()));
    QFile left(lock.filePath());
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.write(content);
    left.close();

    QVERIFY(lock.tryLock());
    // Two lock objects in one process must exclude each other as well. POSIX record locks belong
    // to the process and would let the second one in.
    SyncFolderLock second(dataDir(), syncFolder());
    QVERIFY(!second.tryLock());
    QVERIFY(second.isHeldElsewhere());
    lock.unlock();
    // Unlocking removes the file, so the second lock has to create it anew when it takes its turn.
    QVERIFY(!QFileInfo::exists(lock.filePath()));
    QVERIFY(second.tryLock());
}

int main(int argc, char **argv)
{
    // This comes before the application object because the helper modes create their own, and a
    // process may have just one. Any result from 0 up is the helper's exit code.
    if (const int helper = helperMain(argc, argv); helper >= 0)
        return helper;
    QCoreApplication app(argc, argv);
    TestSyncJournal test;
    // qExec() returns the number of failed tests, so the process exits with 0 when all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_syncjournal.moc"
