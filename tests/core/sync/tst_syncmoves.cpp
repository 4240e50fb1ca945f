// The evidence that an entry new at its name moved there from a place the journal recorded: one
// row per case, what is a move and what is left to the walk as a new entry.

#include "sync/syncmoves.h"

#include <QTest>

using namespace Qt::StringLiterals;

// QTest data columns move their values by meta-type, so the evidence type is declared here before
// addColumn and QFETCH use it.
Q_DECLARE_METATYPE(LocalMoveEvidence)
Q_DECLARE_METATYPE(QList<DiskResource>)
Q_DECLARE_METATYPE(QList<CloudMoveCandidate>)

namespace {

// Three different texts of 32 hex digits. The rows only need them to be well formed for
// Md5Sum::fromHex and unequal to each other; M1 is the default on both the journal and the cloud
// side.
const QString M1 = u"11111111111111111111111111111111"_s;
const QString M2 = u"22222222222222222222222222222222"_s;
const QString M3 = u"33333333333333333333333333333333"_s;

// The defaults here agree with those of file() and cloudFile(): size 5, time 100 and M1. A row
// that passes only an inode therefore describes an unchanged file, and a row that must fail
// departs from that in the one value it is about. The one size goes into both cloudSize and
// localSize, so such a record describes two sides in agreement.
JournalEntry fileRecord(const QString &path, quint64 inode, qint64 size = 5, const QString &md5 = M1)
{
    JournalEntry e;
    e.path = path;
    e.cloudSize = size;
    e.md5 = md5;
    e.localSize = size;
    e.localMtimeNs = 100;
    e.localInode = inode;
    return e;
}

// Sizes, md5 and time keep their defaults: for a folder the inode is what ties the record to
// something on the disk.
JournalEntry dirRecord(const QString &path, quint64 inode)
{
    JournalEntry e;
    e.path = path;
    e.isDir = true;
    e.localInode = inode;
    return e;
}

// The time of 100 ns equals localMtimeNs in fileRecord(), so file(7) is exactly what a record with
// inode 7 remembers.
LocalState file(quint64 inode, qint64 size = 5, qint64 mtimeNs = 100)
{
    return LocalState{LocalState::Kind::file, size, mtimeNs, inode};
}

LocalState dir(quint64 inode)
{
    return LocalState{LocalState::Kind::dir, 0, 0, inode};
}

// The path gets the "disk:" prefix the service uses, while records and keys stay plain, so the
// cloud rows also cover matching across the two notations.
DiskResource cloudFile(const QString &path, qint64 size = 5, const QString &md5 = M1)
{
    DiskResource r;
    r.path = u"disk:"_s + path;
    r.name = path.section(u'/', -1);
    r.type = ResourceType::File;
    r.size = size;
    // An empty text leaves r.md5 unset, which stands for a listing that came without a checksum.
    if (!md5.isEmpty())
        r.md5 = Md5Sum::fromHex(md5);
    return r;
}

DiskResource cloudDir(const QString &path)
{
    DiskResource r;
    r.path = u"disk:"_s + path;
    r.name = path.section(u'/', -1);
    r.type = ResourceType::Dir;
    return r;
}

// Covers what a file row needs. The folder rows set entries and recordedEmpty on the result
// themselves.
LocalMoveEvidence localEvidence(LocalState entry, QList<JournalEntry> sameInode, bool placeEmpty = true)
{
    LocalMoveEvidence e;
    e.entry = entry;
    e.sameInode = std::move(sameInode);
    e.recordedPlaceEmpty = placeEmpty;
    return e;
}

// An empty here means that nothing stands at the recorded place on the computer. The defaults
// describe the favourable case, a record whose place in the cloud is now empty; children matter
// for folder records.
CloudMoveCandidate candidate(JournalEntry record, std::optional<LocalState> here, bool gone = true,
                             QList<JournalEntry> children = {})
{
    CloudMoveCandidate c;
    c.record = std::move(record);
    c.here = here;
    c.goneFromCloud = gone;
    c.recordedChildren = std::move(children);
    return c;
}

} // namespace

class TestSyncMoves : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void localMove_data();
    void localMove();
    void cloudMove_data();
    void cloudMove();
};

void TestSyncMoves::localMove_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<LocalMoveEvidence>("evidence");
    QTest::addColumn<QString>("source"); // empty: no move, a new entry

    const JournalEntry a = fileRecord(u"/A/a"_s, 7);
    QTest::newRow("file renamed") << u"/A/b"_s << localEvidence(file(7), {a}) << u"/A/a"_s;
    QTest::newRow("file moved to another folder") << u"/B/a"_s << localEvidence(file(7), {a}) << u"/A/a"_s;
    // The inode still matches, but the size is 6 against the recorded 5. The inode alone is not
    // enough: a file whose content may differ has to go through the walk as new.
    QTest::newRow("file edited as it moved") << u"/A/b"_s << localEvidence(file(7, 6), {a}) << QString();
    // Size and inode agree and the time differs by one nanosecond, 101 against 100. That is enough
    // to refuse the move, so times are compared without rounding.
    QTest::newRow("file written as it moved, same size") << u"/A/b"_s << localEvidence(file(7, 5, 101), {a})
                                                         << QString();
    QTest::newRow("old name still here (a hard link)") << u"/A/b"_s << localEvidence(file(7), {a}, false)
                                                       << QString();
    // Both records claim inode 7, so either could be the source. Ambiguity gives no move rather
    // than the first match.
    QTest::newRow("two records of the inode") << u"/A/b"_s
                                              << localEvidence(file(7), {a, fileRecord(u"/A/c"_s, 7)}) << QString();
    QTest::newRow("no record of the inode") << u"/A/b"_s << localEvidence(file(7), {}) << QString();
    QTest::newRow("a folder's record for a file") << u"/A/b"_s << localEvidence(file(7), {dirRecord(u"/A/a"_s, 7)})
                                                  << QString();
    QTest::newRow("the same place") << u"/A/a"_s << localEvidence(file(7), {a}) << QString();

    const JournalEntry f = dirRecord(u"/A/F"_s, 9);
    LocalMoveEvidence folder = localEvidence(dir(9), {f});
    // Each pair is an entry now in the folder and the record, if there is one, for its old place.
    // file(12) has no record, but file(11) carries the recorded inode 11; one such entry is enough
    // to vouch for the folder.
    folder.entries = {{file(12), std::nullopt}, {file(11), fileRecord(u"/A/F/x"_s, 11)}};
    QTest::newRow("folder renamed (one entry of its own)") << u"/A/G"_s << folder << u"/A/F"_s;
    // The evidence is the same as in the row above; only the key differs. /A/F/Sub/F lies below
    // the source /A/F, and a folder cannot be moved into itself.
    QTest::newRow("folder moved into itself") << u"/A/F/Sub/F"_s << folder << QString();
    LocalMoveEvidence afresh = localEvidence(dir(9), {f});
    // The recorded x had inode 11 and the one found has 13, so no entry vouches for the folder. A
    // matching folder inode 9 then only shows that the number was used again.
    afresh.entries = {{file(12), std::nullopt}, {file(13), fileRecord(u"/A/F/x"_s, 11)}};
    QTest::newRow("folder made afresh on an inode used before") << u"/A/G"_s << afresh << QString();
    LocalMoveEvidence empty = localEvidence(dir(9), {f});
    // An empty folder has no entries to vouch for it, so the answer rests on whether the journal
    // also knew it as empty. The row stores a copy of the evidence, which is why the same variable
    // can be changed for the next row.
    empty.recordedEmpty = true;
    QTest::newRow("empty folder renamed") << u"/A/G"_s << empty << u"/A/F"_s;
    empty.recordedEmpty = false;
    QTest::newRow("empty folder where files were recorded") << u"/A/G"_s << empty << QString();
    QTest::newRow("a file's record for a folder") << u"/A/G"_s << localEvidence(dir(7), {a}) << QString();
}

void TestSyncMoves::localMove()
{
    QFETCH(QString, key);
    QFETCH(LocalMoveEvidence, evidence);
    QFETCH(QString, source);
    const std::optional<JournalEntry> found = localMoveSource(key, evidence);
    // No move becomes a null QString, equal to the empty source of the rows that expect a new
    // entry.
    QCOMPARE(found ? found->path : QString(), source);
}

void TestSyncMoves::cloudMove_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<DiskResource>("item");
    QTest::addColumn<QList<DiskResource>>("items"); // a folder's listing
    QTest::addColumn<QList<CloudMoveCandidate>>("candidates");
    QTest::addColumn<QString>("source");

    const JournalEntry a = fileRecord(u"/A/a"_s, 7);
    const DiskResource b = cloudFile(u"/A/b"_s);
    QTest::newRow("file renamed") << u"/A/b"_s << b << QList<DiskResource>{}
                                  << QList{candidate(a, file(7))} << u"/A/a"_s;
    QTest::newRow("still in the cloud at its place (a copy)")
        << u"/A/b"_s << b << QList<DiskResource>{} << QList{candidate(a, file(7), false)} << QString();
    // The local file has size 6 where the record says 5. The bytes on the computer are no longer
    // known to be those of the cloud's new file, so it is not a move.
    QTest::newRow("changed here since the record") << u"/A/b"_s << b << QList<DiskResource>{}
                                                   << QList{candidate(a, file(7, 6))} << QString();
    QTest::newRow("gone here too") << u"/A/b"_s << b << QList<DiskResource>{}
                                   << QList{candidate(a, std::nullopt)} << QString();
    // The sizes are equal at 5, so only the md5, M2 against M1, tells the two apart.
    QTest::newRow("other bytes") << u"/A/b"_s << cloudFile(u"/A/b"_s, 5, M2) << QList<DiskResource>{}
                                 << QList{candidate(a, file(7))} << QString();
    QTest::newRow("no md5 in the listing") << u"/A/b"_s << cloudFile(u"/A/b"_s, 5, QString())
                                           << QList<DiskResource>{} << QList{candidate(a, file(7))} << QString();
    // Size 0 and the md5 agree on both sides, yet no move is expected: every empty file has the
    // same content, so a match is no evidence of where this one came from.
    const JournalEntry emptyFile = fileRecord(u"/A/e"_s, 8, 0, u"d41d8cd98f00b204e9800998ecf8427e"_s);
    QTest::newRow("empty file") << u"/A/b"_s << cloudFile(u"/A/b"_s, 0, emptyFile.md5) << QList<DiskResource>{}
                                << QList{candidate(emptyFile, file(8, 0))} << QString();
    const JournalEntry c = fileRecord(u"/C/a"_s, 17);
    // Both records fit the new file and both places are empty in the cloud, so the source cannot
    // be told. In the next row the second is still in the cloud and drops out, which leaves /A/a
    // as the single answer.
    QTest::newRow("two of the same bytes gone") << u"/A/b"_s << b << QList<DiskResource>{}
                                                << QList{candidate(a, file(7)), candidate(c, file(17))} << QString();
    QTest::newRow("two of the same bytes, one gone")
        << u"/A/b"_s << b << QList<DiskResource>{} << QList{candidate(a, file(7)), candidate(c, file(17), false)}
        << u"/A/a"_s;

    const JournalEntry f = dirRecord(u"/A/F"_s, 9);
    // A folder has no checksum of its own. It is recognised by its recorded children, here the
    // file x and the folder Sub, which must all be in the new listing under the same names and
    // with the same kinds.
    const QList<JournalEntry> children{fileRecord(u"/A/F/x"_s, 11), dirRecord(u"/A/F/Sub"_s, 12)};
    const DiskResource g = cloudDir(u"/A/G"_s);
    const QList<DiskResource> listing{cloudFile(u"/A/G/x"_s), cloudDir(u"/A/G/Sub"_s)};
    QTest::newRow("folder renamed") << u"/A/G"_s << g << listing << QList{candidate(f, dir(9), true, children)}
                                    << u"/A/F"_s;
    // x now has size 9 and md5 M3, and "new" was never recorded. Neither spoils the match, since
    // the children's content is not compared and additions are allowed.
    QTest::newRow("folder renamed, a file added and one edited")
        << u"/A/G"_s << g
        << QList{cloudFile(u"/A/G/x"_s, 9, M3), cloudDir(u"/A/G/Sub"_s), cloudFile(u"/A/G/new"_s)}
        << QList{candidate(f, dir(9), true, children)} << u"/A/F"_s;
    QTest::newRow("folder without one of its entries")
        << u"/A/G"_s << g << QList{cloudFile(u"/A/G/x"_s)} << QList{candidate(f, dir(9), true, children)} << QString();
    QTest::newRow("folder with an entry of another kind")
        << u"/A/G"_s << g << QList{cloudFile(u"/A/G/x"_s), cloudFile(u"/A/G/Sub"_s)}
        << QList{candidate(f, dir(9), true, children)} << QString();
    // The folder now at the recorded place has inode 10, not the recorded 9, so it is not the one
    // the journal knew and must not be moved.
    QTest::newRow("folder replaced here by another") << u"/A/G"_s << g << listing
                                                     << QList{candidate(f, dir(10), true, children)} << QString();
    QTest::newRow("folder still in the cloud (a copy)") << u"/A/G"_s << g << listing
                                                        << QList{candidate(f, dir(9), false, children)} << QString();
    QTest::newRow("folder moved into itself") << u"/A/F/G"_s << cloudDir(u"/A/F/G"_s) << listing
                                              << QList{candidate(f, dir(9), true, children)} << QString();
}

void TestSyncMoves::cloudMove()
{
    QFETCH(QString, key);
    QFETCH(DiskResource, item);
    QFETCH(QList<DiskResource>, items);
    QFETCH(QList<CloudMoveCandidate>, candidates);
    QFETCH(QString, source);
    const std::optional<CloudMoveCandidate> found = cloudMoveSource(key, item, items, candidates);
    QCOMPARE(found ? found->record.path : QString(), source);
}

QTEST_GUILESS_MAIN(TestSyncMoves)
#include "tst_syncmoves.moc"
