// The decision per entry: one row per case of the table (base, local, cloud, mode, settings).

#include "sync/syncdecision.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The base every row starts from: a file of 5 bytes, agreed on both sides.
BaseState fileBase()
{
    BaseState base;
    base.cloudSize = 5;
    base.md5 = u"aaaa"_s;
    base.cloudModified = u"m1"_s;
    base.localSize = 5;
    base.localMtimeNs = 100;
    base.localInode = 7;
    base.localCtimeNs = 50;
    return base;
}

// "-": none; "base": a file of 5 bytes; "oldrow": the same, recorded before change times were;
// "dir": a folder.
std::optional<BaseState> base(const QString &code)
{
    if (code == u"-")
        return std::nullopt;
    if (code == u"dir") {
        BaseState dir;
        dir.isDir = true;
        return dir;
    }
    BaseState file = fileBase();
    if (code == u"oldrow")
        file.localCtimeNs = 0;
    return file;
}

// "-": none; "same": as in the base; "edited": another size; "touched": same size, new time;
// "moved": same size and time, another inode; "rewritten": same size, time and inode, another
// change time (written in place, the old time put back); "fN": a file of N bytes; "dir"; "link".
std::optional<LocalState> local(const QString &code)
{
    if (code == u"-")
        return std::nullopt;
    LocalState state;
    state.size = 5;
    state.mtimeNs = 100;
    state.inode = 7;
    state.ctimeNs = 50;
    if (code == u"edited")
        state.size = 6;
    else if (code == u"touched")
        state.mtimeNs = 200;
    else if (code == u"moved")
        state.inode = 8;
    else if (code == u"rewritten")
        state.ctimeNs = 60;
    else if (code.startsWith(u'f'))
        state.size = code.mid(1).toLongLong();
    else if (code == u"dir")
        state.kind = LocalState::Kind::dir;
    else if (code == u"link")
        state.kind = LocalState::Kind::other;
    return state;
}

// "-": none; "same": as in the base; "edited": new md5 and size; "rewritten": same size, new
// md5; "renamedMeta": same md5 and size, new time; "fN": N bytes with md5 "cccc"; "fNnomd5":
// N bytes, no hash; "nomd5same": as in the base but without md5, same time; "dir".
std::optional<CloudState> cloud(const QString &code)
{
    if (code == u"-")
        return std::nullopt;
    CloudState state;
    state.size = 5;
    state.md5 = u"aaaa"_s;
    state.modified = u"m1"_s;
    if (code == u"edited") {
        // All three fields differ from the base here, while the branches below leave some of them
        // equal to show which one decides.
        state.size = 9;
        state.md5 = u"bbbb"_s;
        state.modified = u"m2"_s;
    } else if (code == u"rewritten") {
        // The size stays 5, so a comparison by size alone would miss this edit.
        state.md5 = u"bbbb"_s;
        state.modified = u"m2"_s;
    } else if (code == u"renamedMeta") {
        state.modified = u"m2"_s;
    } else if (code == u"nomd5same") {
        // Without a hash the modification time is what remains to compare: still "m1" here, "m2"
        // in "nomd5new".
        state.md5.clear();
    } else if (code == u"nomd5new") {
        state.md5.clear();
        state.modified = u"m2"_s;
    } else if (code.startsWith(u'f')) {
        const bool noHash = code.endsWith(u"nomd5");
        // Takes the digits between the "f" and the optional five-letter "nomd5": "f5nomd5" has 7
        // characters, 7 - 1 - 5 = 1, so mid(1, 1) gives "5"; "f12" gives 3 - 1 = 2 characters,
        // "12".
        state.size = code.mid(1, code.size() - 1 - (noHash ? 5 : 0)).toLongLong();
        // "cccc" differs from the base's "aaaa", but the time stays "m1". The rows use these codes
        // without a base, where neither has anything to be compared with.
        state.md5 = noHash ? QString() : u"cccc"_s;
    } else if (code == u"dir") {
        // Drops the file's size, hash and time set above, so a cloud folder has none of them,
        // unlike the local "dir".
        state = CloudState{};
        state.isDir = true;
    }
    return state;
}

} // namespace

// Both tests are data driven: Qt Test calls the _data() function first, then the test once per row
// it made. A new case needs just a new row.
class TestSyncDecision : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void table_data();
    void table();
    void conflictNames_data();
    void conflictNames();
};

void TestSyncDecision::table_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("cloud");
    QTest::addColumn<QString>("mode");
    // p: deletions on; i: incomplete listing; h: hidden name; x: excluded by the ignore rules
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("overwrite");

    const QString e = u"everywhere"_s, c = u"computerOnly"_s, o = u"cloudOnly"_s;
    auto row = [](const char *name, const QString &b, const QString &l, const QString &cl, const QString &m,
                  const QString &f, const QString &a, bool ow = false) {
        QTest::newRow(name) << b << l << cl << m << f << a << ow;
    };
    // With a base: the journal's table.
    row("unchanged both", u"base"_s, u"same"_s, u"same"_s, e, {}, u"nothing"_s);
    row("cloud renamed metadata only, same md5", u"base"_s, u"same"_s, u"renamedMeta"_s, e, {}, u"nothing"_s);
    row("local edited: upload over", u"base"_s, u"edited"_s, u"same"_s, e, {}, u"upload"_s, true);
    row("local touched: upload over", u"base"_s, u"touched"_s, u"same"_s, e, {}, u"upload"_s, true);
    row("local replaced by another inode", u"base"_s, u"moved"_s, u"same"_s, e, {}, u"upload"_s, true);
    // The run has already let the content decide where only metadata moved: what reaches the
    // table as moved holds other bytes than the base.
    row("local rewritten in place, old time put back: upload over", u"base"_s, u"rewritten"_s, u"same"_s, e, {}, u"upload"_s, true);
    row("local rewritten in place, cloud edited: both kept", u"base"_s, u"rewritten"_s, u"edited"_s, e, {}, u"conflict"_s);
    row("a row without change time: only size, time and inode count", u"oldrow"_s, u"rewritten"_s, u"same"_s, e, {}, u"nothing"_s);
    row("cloud edited: download", u"base"_s, u"same"_s, u"edited"_s, e, {}, u"download"_s);
    row("cloud rewritten, same size: download", u"base"_s, u"same"_s, u"rewritten"_s, e, {}, u"download"_s);
    row("cloud without md5, same time: nothing", u"base"_s, u"same"_s, u"nomd5same"_s, e, {}, u"nothing"_s);
    row("cloud without md5, new time: download", u"base"_s, u"same"_s, u"nomd5new"_s, e, {}, u"download"_s);
    row("both edited: same bytes recorded, else the local one kept as a copy, the cloud's comes down", u"base"_s, u"edited"_s, u"edited"_s, e, {}, u"conflict"_s);
    row("deleted here, deletions off: download", u"base"_s, u"-"_s, u"same"_s, e, {}, u"download"_s);
    row("deleted here, deletions on: delete there", u"base"_s, u"-"_s, u"same"_s, e, u"p"_s, u"deleteCloud"_s);
    row("deleted here, cloud edited: download", u"base"_s, u"-"_s, u"edited"_s, e, u"p"_s, u"download"_s);
    row("deleted there, deletions off: upload", u"base"_s, u"same"_s, u"-"_s, e, {}, u"upload"_s, false);
    row("deleted there, deletions on: delete here", u"base"_s, u"same"_s, u"-"_s, e, u"p"_s, u"deleteLocal"_s);
    row("deleted there, local edited: upload", u"base"_s, u"edited"_s, u"-"_s, e, u"p"_s, u"upload"_s, false);
    row("deleted on both sides: forget", u"base"_s, u"-"_s, u"-"_s, e, u"p"_s, u"forget"_s);
    row("stale local side after a torn upload", u"base"_s, u"f5"_s, u"same"_s, e, {}, u"nothing"_s);
    // computerOnly never replaces or removes a local file.
    row("computerOnly: local edited uploads", u"base"_s, u"edited"_s, u"same"_s, c, {}, u"upload"_s, true);
    row("computerOnly: cloud edited kept here", u"base"_s, u"same"_s, u"edited"_s, c, {}, u"nothing"_s);
    row("computerOnly: both edited, the local one goes up, the cloud's kept as a copy", u"base"_s, u"edited"_s, u"edited"_s, c, {}, u"conflictKeepLocal"_s);
    row("computerOnly: deleted there uploads", u"base"_s, u"same"_s, u"-"_s, c, u"p"_s, u"upload"_s, false);
    row("computerOnly: deleted here downloads", u"base"_s, u"-"_s, u"same"_s, c, {}, u"download"_s);
    // Without a base: the first run's rules.
    row("no base: cloud only downloads", u"-"_s, u"-"_s, u"f5"_s, e, {}, u"download"_s);
    row("no base: local only uploads new", u"-"_s, u"f5"_s, u"-"_s, e, {}, u"upload"_s, false);
    row("no base: hidden local stays", u"-"_s, u"f5"_s, u"-"_s, e, u"h"_s, u"nothing"_s);
    // A first meeting keeps both: nothing goes to a trash, nothing stays on one side.
    row("no base: smaller local, both kept", u"-"_s, u"f3"_s, u"f5"_s, e, {}, u"conflict"_s);
    row("no base: larger local, both kept", u"-"_s, u"f9"_s, u"f5"_s, e, {}, u"conflict"_s);
    row("no base: same size, same bytes recorded, else both kept", u"-"_s, u"f5"_s, u"f5"_s, e, {}, u"conflict"_s);
    row("no base: same size, no hash, both kept", u"-"_s, u"f5"_s, u"f5nomd5"_s, e, {}, u"conflict"_s);
    row("no base computerOnly: the local one goes up, the cloud's kept as a copy", u"-"_s, u"f3"_s, u"f5"_s, c, {}, u"conflictKeepLocal"_s);
    row("no base computerOnly: local only uploads", u"-"_s, u"f5"_s, u"-"_s, c, {}, u"upload"_s, false);
    // An incomplete listing deletes, removes and overwrites nothing.
    row("incomplete: absent from it means nothing", u"base"_s, u"same"_s, u"-"_s, e, u"pi"_s, u"nothing"_s);
    row("incomplete: local edit not uploaded over", u"base"_s, u"edited"_s, u"same"_s, e, u"i"_s, u"nothing"_s);
    row("incomplete: deletion held", u"base"_s, u"-"_s, u"same"_s, e, u"pi"_s, u"nothing"_s);
    row("incomplete: local name absent from it not uploaded", u"-"_s, u"f5"_s, u"-"_s, e, u"i"_s, u"nothing"_s);
    row("incomplete: cloud edit still downloads", u"base"_s, u"same"_s, u"edited"_s, e, u"i"_s, u"download"_s);
    row("incomplete: cloudOnly keeps the copy", u"-"_s, u"f5"_s, u"f5"_s, o, u"i"_s, u"nothing"_s);
    // Absent from an incomplete listing is no absence: the record stays, so that a deletion
    // here is still carried over (not undone) once a whole listing shows the entry.
    row("incomplete: file deleted here and unlisted, record kept", u"base"_s, u"-"_s, u"-"_s, e, u"pi"_s, u"nothing"_s);
    row("incomplete: folder deleted here and unlisted, record kept", u"dir"_s, u"-"_s, u"-"_s, e, u"pi"_s, u"nothing"_s);
    // cloudOnly frees local copies, never by a base alone.
    row("cloudOnly: both hold it", u"base"_s, u"same"_s, u"same"_s, o, {}, u"removeLocalCopy"_s);
    row("cloudOnly: local only stays", u"-"_s, u"f5"_s, u"-"_s, o, {}, u"nothing"_s);
    row("cloudOnly: base forgotten", u"base"_s, u"-"_s, u"same"_s, o, {}, u"forget"_s);
    // Kinds.
    // A file on one side, a folder on the other: a kind changed on one side since the base is
    // carried over (the other side's item goes only while unchanged since the base: a folder's
    // entries are checked when acted on); otherwise one takes a copy's name and both go over.
    row("no base, local file, cloud folder: both kept", u"-"_s, u"f5"_s, u"dir"_s, e, {}, u"keepBothKinds"_s);
    row("no base, local folder, cloud file: both kept", u"-"_s, u"dir"_s, u"f5"_s, e, {}, u"keepBothKinds"_s);
    row("file became a folder here: the cloud's file goes, the folder goes up", u"base"_s, u"dir"_s, u"same"_s, e, {}, u"replaceInCloud"_s);
    row("file became a folder here, cloud file edited: both kept", u"base"_s, u"dir"_s, u"edited"_s, e, {}, u"keepBothKinds"_s);
    row("folder became a file here: the cloud's folder goes if unchanged, the file goes up", u"dir"_s, u"f5"_s, u"dir"_s, e, {}, u"replaceInCloud"_s);
    row("file became a folder in the cloud: the local file goes, the folder comes down", u"base"_s, u"same"_s, u"dir"_s, e, {}, u"replaceLocally"_s);
    row("file became a folder in the cloud, local file edited: both kept", u"base"_s, u"edited"_s, u"dir"_s, e, {}, u"keepBothKinds"_s);
    row("folder became a file in the cloud: the local folder goes if unchanged, the file comes down", u"dir"_s, u"dir"_s, u"f5"_s, e, {}, u"replaceLocally"_s);
    row("computerOnly: kind changed in the cloud, both kept", u"base"_s, u"same"_s, u"dir"_s, c, {}, u"keepBothKinds"_s);
    row("computerOnly: kind changed here, carried over", u"dir"_s, u"f5"_s, u"dir"_s, c, {}, u"replaceInCloud"_s);
    row("kind clash in a partial listing: nothing", u"base"_s, u"dir"_s, u"same"_s, e, u"i"_s, u"nothing"_s);
    row("a link is never touched", u"-"_s, u"link"_s, u"f5"_s, e, {}, u"nothing"_s);
    row("cloudOnly clash: nothing", u"-"_s, u"f5"_s, u"dir"_s, o, {}, u"nothing"_s);
    // Folders.
    row("folder on both sides entered", u"-"_s, u"dir"_s, u"dir"_s, e, {}, u"enterFolder"_s);
    row("cloud folder made here", u"-"_s, u"-"_s, u"dir"_s, e, {}, u"createLocalFolder"_s);
    row("local folder made there", u"-"_s, u"dir"_s, u"-"_s, e, {}, u"createCloudFolder"_s);
    row("hidden local folder stays", u"-"_s, u"dir"_s, u"-"_s, e, u"h"_s, u"nothing"_s);
    row("folder deleted here, deletions off: made again", u"dir"_s, u"-"_s, u"dir"_s, e, {}, u"createLocalFolder"_s);
    row("folder deleted here, deletions on: followed", u"dir"_s, u"-"_s, u"dir"_s, e, u"p"_s, u"enterDeletedLocally"_s);
    row("folder deleted there, deletions on: followed", u"dir"_s, u"dir"_s, u"-"_s, e, u"p"_s, u"enterDeletedInCloud"_s);
    row("folder deleted there, computerOnly: made again", u"dir"_s, u"dir"_s, u"-"_s, c, u"p"_s, u"createCloudFolder"_s);
    row("folder deleted there, incomplete: nothing", u"dir"_s, u"dir"_s, u"-"_s, e, u"pi"_s, u"nothing"_s);
    row("folder gone on both sides: forget", u"dir"_s, u"-"_s, u"-"_s, e, {}, u"forget"_s);
    row("cloudOnly folder: local copy freed", u"dir"_s, u"dir"_s, u"dir"_s, o, {}, u"removeLocalCopy"_s);
    // Excluded names: neither side is touched, whatever the mode or the journal says; the
    // journal forgets them (the executor drops a base, and everything below a folder's).
    row("excluded: local only not uploaded", u"-"_s, u"f5"_s, u"-"_s, e, u"x"_s, u"exclude"_s);
    row("excluded: cloud only not downloaded", u"-"_s, u"-"_s, u"f5"_s, e, u"x"_s, u"exclude"_s);
    row("excluded: local edit not uploaded", u"base"_s, u"edited"_s, u"same"_s, e, u"x"_s, u"exclude"_s);
    row("excluded: cloud edit not downloaded", u"base"_s, u"same"_s, u"edited"_s, e, u"x"_s, u"exclude"_s);
    row("excluded: deleted here, not deleted there", u"base"_s, u"-"_s, u"same"_s, e, u"px"_s, u"exclude"_s);
    row("excluded: deleted there, not deleted here", u"base"_s, u"same"_s, u"-"_s, e, u"px"_s, u"exclude"_s);
    row("excluded: cloudOnly keeps the local copy", u"base"_s, u"same"_s, u"same"_s, o, u"x"_s, u"exclude"_s);
    row("excluded: computerOnly uploads nothing", u"-"_s, u"f5"_s, u"-"_s, c, u"x"_s, u"exclude"_s);
    row("excluded folder: not made there", u"-"_s, u"dir"_s, u"-"_s, e, u"x"_s, u"exclude"_s);
    row("excluded folder: not made here", u"-"_s, u"-"_s, u"dir"_s, e, u"x"_s, u"exclude"_s);
    row("excluded folder: deleted here, not followed", u"dir"_s, u"-"_s, u"dir"_s, e, u"px"_s, u"exclude"_s);
    row("excluded folder: kind clash is no failure", u"-"_s, u"dir"_s, u"f5"_s, e, u"x"_s, u"exclude"_s);
}

void TestSyncDecision::table()
{
    QFETCH(QString, base);
    QFETCH(QString, local);
    QFETCH(QString, cloud);
    QFETCH(QString, mode);
    QFETCH(QString, flags);
    QFETCH(QString, action);
    QFETCH(bool, overwrite);

    DecisionInput in;
    in.base = ::base(base);
    in.local = ::local(local);
    in.cloud = ::cloud(cloud);
    in.mode = *syncModeFromRawValue(mode);
    in.hidden = flags.contains(u'h');
    in.excluded = flags.contains(u'x');
    DecisionSettings settings;
    settings.propagateDeletes = flags.contains(u'p');
    settings.listingComplete = !flags.contains(u'i');
    const SyncDecision decision = decide(in, settings);
    QCOMPARE(rawValue(decision.action), action);
    if (decision.action == SyncAction::upload)
        QCOMPARE(decision.overwrite, overwrite);
    if (decision.action == SyncAction::fail)
        QVERIFY(!decision.reason.isEmpty());
}

void TestSyncDecision::conflictNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("extension") << u"report.txt"_s << u"report (конфликт 2026-03-04 05-06-07).txt"_s;
    QTest::newRow("last dot") << u"a.tar.gz"_s << u"a.tar (конфликт 2026-03-04 05-06-07).gz"_s;
    QTest::newRow("none") << u"Makefile"_s << u"Makefile (конфликт 2026-03-04 05-06-07)"_s;
    QTest::newRow("leading dot") << u".profile"_s << u".profile (конфликт 2026-03-04 05-06-07)"_s;
    // Names near the limit: cut between characters so that the copy's name fits 255 bytes.
    const QString suffix = u" (конфликт 2026-03-04 05-06-07)"_s; // 39 bytes
    QTest::newRow("255 bytes of ascii") << QString(251, u'a') + u".txt"_s
                                        << QString(212, u'a') + suffix + u".txt"_s;
    QTest::newRow("cyrillic, 2 bytes each") << QString(125, u'я') + u".txt"_s
                                             << QString(106, u'я') + suffix + u".txt"_s;
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s; // one character, 18 bytes
    QString emoji;
    for (int i = 0; i < 13; ++i)
        emoji += family;
    QTest::newRow("emoji kept whole") << emoji + u".md"_s << emoji.left(11 * family.size()) + suffix + u".md"_s;
    QTest::newRow("no room for the extension") << u"a."_s + QString(240, u'b')
                                               << QString(u"a."_s + QString(240, u'b')).left(216) + suffix;
}

void TestSyncDecision::conflictNames()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString copy = conflictName(name, when);
    QCOMPARE(copy, expected);
    QVERIFY(copy.toUtf8().size() <= 255);
}

// No application object is created: these tests call plain functions and need no event loop.
QTEST_APPLESS_MAIN(TestSyncDecision)
#include "tst_syncdecision.moc"
