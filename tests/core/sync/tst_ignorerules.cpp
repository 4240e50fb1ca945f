// The exclusion patterns of the sync folder: one table of pattern, path, kind and answer.

#include "sync/ignorerules.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks how one exclusion pattern meets one path, and how a list of patterns decides for an entry
// and for what lies below a folder. Slots ending in _data fill rows, and Qt Test runs the slot of
// the same stem once per row. Single patterns go through the static matches() and matchesEntry(),
// lists through isExcluded(), which also takes the folders above the entry into account. Stored
// lists pass through a QSettings file in a temporary folder. The slots share no state, so their
// order is free.
class TestIgnoreRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void matches_data();
    void matches();
    void defaultsCatchTheUsualLitter_data();
    void defaultsCatchTheUsualLitter();
    void excludedFolderTakesItsContents();
    void storedListRoundTrips_data();
    void storedListRoundTrips();
    void patternProblems_data();
    void patternProblems();
    void longNamesStayCheap();
};

void TestIgnoreRules::matches_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isDir");
    QTest::addColumn<bool>("expected");

    // The glob forms.
    QTest::newRow("star any name") << u"*.part"_s << u"фильм.mkv.part"_s << false << true;
    QTest::newRow("star not other ext") << u"*.part"_s << u"фильм.mkv"_s << false << false;
    QTest::newRow("star empty run") << u"*.part"_s << u".part"_s << false << true;
    QTest::newRow("star at depth") << u"*.part"_s << u"Видео/2024/фильм.part"_s << false << true;
    // The anchored pattern is held against the whole path, so the star would have to cover
    // "/фильм". Without the leading slash the pattern would meet only the last name, and the row
    // would say nothing about slashes.
    QTest::newRow("star never crosses slash") << u"/Видео*"_s << u"Видео/фильм"_s << false << false;
    QTest::newRow("star in middle") << u"~$*"_s << u"~$Отчёт.docx"_s << false << true;
    QTest::newRow("tilde back-up") << u"*~"_s << u"файл~"_s << false << true;
    QTest::newRow("tilde not at end") << u"*~"_s << u"файл~.txt"_s << false << false;
    QTest::newRow("two stars") << u"a*b*c"_s << u"axxbyyc"_s << false << true;
    QTest::newRow("two stars fail") << u"a*b*c"_s << u"axxbyy"_s << false << false;
    QTest::newRow("question one char") << u"file?.txt"_s << u"file1.txt"_s << false << true;
    QTest::newRow("question not none") << u"file?.txt"_s << u"file.txt"_s << false << false;
    QTest::newRow("question one cyrillic") << u"?.txt"_s << u"ж.txt"_s << false << true;
    // The emoji is two UTF-16 units in a QString. A matcher that steps by QChar would spend the
    // question mark on the first half and then compare the second half with the dot.
    QTest::newRow("question one astral") << u"?.txt"_s << u"😀.txt"_s << false << true;
    QTest::newRow("set member") << u"[abc].txt"_s << u"b.txt"_s << false << true;
    QTest::newRow("set non-member") << u"[abc].txt"_s << u"d.txt"_s << false << false;
    QTest::newRow("set range") << u"log[0-9]"_s << u"log7"_s << false << true;
    QTest::newRow("set cyrillic range") << u"[а-я]*"_s << u"отчёт"_s << false << true;
    QTest::newRow("set negated !") << u"[!0-9]*"_s << u"7up"_s << false << false;
    // The set speaks for the first character only: "u" is no digit, and the star takes "p7", digit
    // included.
    QTest::newRow("set negated ^") << u"[^0-9]*"_s << u"up7"_s << false << true;
    QTest::newRow("set bracket member") << u"[]x]"_s << u"]"_s << false << true;
    QTest::newRow("unclosed bracket literal") << u"a[b"_s << u"a[b"_s << false << true;
    QTest::newRow("escaped star") << u"\\*"_s << u"*"_s << false << true;
    QTest::newRow("escaped star literal only") << u"\\*"_s << u"x"_s << false << false;
    QTest::newRow("whole name only") << u"Thumbs.db"_s << u"Thumbs.db.bak"_s << false << false;
    QTest::newRow("dot is literal") << u"a.b"_s << u"axb"_s << false << false;

    // Folders only.
    QTest::newRow("dir pattern on dir") << u"build/"_s << u"src/build"_s << true << true;
    // Same pattern and path as the row above, only the kind differs. The trailing slash limits the
    // pattern to folders but does not anchor it, since "src/build" matches below the root.
    QTest::newRow("dir pattern on file") << u"build/"_s << u"src/build"_s << false << false;
    QTest::newRow("plain pattern on dir") << u"build"_s << u"build"_s << true << true;

    // Anchoring.
    QTest::newRow("anchored at root") << u"/Черновики"_s << u"Черновики"_s << true << true;
    QTest::newRow("anchored not deeper") << u"/Черновики"_s << u"Работа/Черновики"_s << true << false;
    QTest::newRow("unanchored deeper") << u"Черновики"_s << u"Работа/Черновики"_s << true << true;
    QTest::newRow("inner slash anchors") << u"Работа/*.tmp"_s << u"Работа/a.tmp"_s << false << true;
    QTest::newRow("inner slash not deeper") << u"Работа/*.tmp"_s << u"X/Работа/a.tmp"_s << false << false;
    QTest::newRow("anchored dir only") << u"/Сборка/"_s << u"Сборка"_s << false << false;
    QTest::newRow("path given with slash") << u"/a.txt"_s << u"/a.txt"_s << false << true;
    QTest::newRow("path in service notation") << u"/a.txt"_s << u"disk:/a.txt"_s << false << true;

    // Case: exact unless "(?i)".
    QTest::newRow("case exact") << u"Thumbs.db"_s << u"thumbs.db"_s << false << false;
    QTest::newRow("case folded") << u"(?i)Thumbs.db"_s << u"THUMBS.DB"_s << false << true;
    QTest::newRow("case folded cyrillic") << u"(?i)*.ОТЧЁТ"_s << u"год.отчёт"_s << false << true;
    QTest::newRow("case exact cyrillic") << u"*.ОТЧЁТ"_s << u"год.отчёт"_s << false << false;
    // Full case folding would turn "ß" into "ss" and make the two equal. The expected answer is
    // false: folding goes character by character, and 6 letters cannot meet 7.
    QTest::newRow("case folded sharp s") << u"(?i)straße"_s << u"STRASSE"_s << false << false;

    // Unicode canonical equivalence: "й" composed and decomposed, either side.
    const QString composed = u"Мой.tmp"_s;
    // Here "й" is "и" plus the combining breve U+0306, which makes 8 UTF-16 units against 7 in the
    // composed form. The wildcard and set rows below need the pair to count as one character.
    const QString decomposed = u"Мои\u0306.tmp"_s;
    QTest::newRow("nfc pattern, nfd name") << u"Мой.*"_s << decomposed << false << true;
    QTest::newRow("nfd pattern, nfc name") << u"Мои\u0306.*"_s << composed << false << true;
    QTest::newRow("question over nfd char") << u"Мо?.tmp"_s << decomposed << false << true;
    QTest::newRow("set over nfd char") << u"Мо[й].tmp"_s << decomposed << false << true;
    QTest::newRow("e and ё differ") << u"елка"_s << u"ёлка"_s << false << false;

    // Nothing to match.
    QTest::newRow("comment") << u"#*"_s << u"#a"_s << false << false;
    QTest::newRow("empty pattern") << QString() << u"a"_s << false << false;
    // The star fits any name, but the root has none. A pattern can therefore not exclude the sync
    // folder as a whole.
    QTest::newRow("root never") << u"*"_s << u"/"_s << true << false;
}

void TestIgnoreRules::matches()
{
    QFETCH(QString, pattern);
    QFETCH(QString, path);
    QFETCH(bool, isDir);
    QFETCH(bool, expected);
    QCOMPARE(IgnoreRules::matches(pattern, path, isDir), expected);
    // The list form says the same for one entry at the top of its own folders.
    QCOMPARE(IgnoreRules({pattern}).matchesEntry(path, isDir), expected);
}

void TestIgnoreRules::defaultsCatchTheUsualLitter_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isDir");
    QTest::addColumn<bool>("expected");
    QTest::newRow("office lock") << u"Документы/~$Отчёт.docx"_s << false << true;
    QTest::newRow("office suite lock") << u".~lock.Смета.ods#"_s << false << true;
    QTest::newRow("browser part") << u"фильм.mkv.part"_s << false << true;
    QTest::newRow("browser crdownload") << u"Загрузки/setup.exe.crdownload"_s << false << true;
    QTest::newRow("editor back-up") << u"файл~"_s << false << true;
    QTest::newRow("thumbnails") << u"Фото/Thumbs.db"_s << false << true;
    // Both spellings are expected, so the default list has to cover this name without regard to
    // case; a plain pattern is exact, as matches_data() shows.
    QTest::newRow("thumbnails lower") << u"Фото/thumbs.db"_s << false << true;
    QTest::newRow("folder settings") << u"desktop.ini"_s << false << true;
    QTest::newRow("folder settings capital") << u"Desktop.ini"_s << false << true;
    QTest::newRow("recycle bin") << u"$RECYCLE.BIN"_s << true << true;
    QTest::newRow("plain document") << u"Документы/Отчёт.docx"_s << false << false;
    QTest::newRow("plain video") << u"фильм.mkv"_s << false << false;
    QTest::newRow("name with tilde inside") << u"a~b.txt"_s << false << false;
}

void TestIgnoreRules::defaultsCatchTheUsualLitter()
{
    QFETCH(QString, path);
    QFETCH(bool, isDir);
    QFETCH(bool, expected);
    QCOMPARE(IgnoreRules(IgnoreRules::defaultPatterns()).isExcluded(path, isDir), expected);
}

void TestIgnoreRules::excludedFolderTakesItsContents()
{
    const IgnoreRules rules({u"node_modules/"_s, u"/Черновики"_s});
    // "app" does not match, "app/node_modules" does as a folder, and that settles it for the file
    // two levels further down. The isDir argument describes the last name only; the names before
    // it are folders by position.
    QVERIFY(rules.isExcluded(u"app/node_modules/lib/index.js"_s, false));
    QVERIFY(rules.isExcluded(u"Черновики/глава 1.odt"_s, false));
    QVERIFY(!rules.isExcluded(u"Работа/Черновики/глава 1.odt"_s, false));
    // A file named like the folders-only pattern is not excluded, nor what merely shares a prefix.
    QVERIFY(!rules.isExcluded(u"app/node_modules"_s, false));
    QVERIFY(!rules.isExcluded(u"app/node_modules2/x.js"_s, false));
    // The per-entry check looks at the entry only.
    QVERIFY(!rules.matchesEntry(u"app/node_modules/lib"_s, true));
}

void TestIgnoreRules::storedListRoundTrips_data()
{
    QTest::addColumn<QStringList>("patterns");
    // An empty list is a choice of its own: it has to come back empty and not as the defaults that
    // are returned while nothing is stored.
    QTest::newRow("empty") << QStringList();
    QTest::newRow("one") << QStringList{u"*.part"_s};
    // The INI format separates list items with commas, so a comma inside a pattern has to survive
    // quoted, or one pattern would come back as two.
    QTest::newRow("several, unicode, commas") << QStringList{u"~$*"_s, u"Мой, файл"_s, u"/Сборка/"_s};
}

void TestIgnoreRules::storedListRoundTrips()
{
    QFETCH(QStringList, patterns);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"s.conf"_s);
    {
        // The scope ends the writer before the file is opened again: the QSettings destructor
        // writes pending changes to disk.
        QSettings settings(file, QSettings::IniFormat);
        QCOMPARE(IgnoreRules::storedPatterns(settings), IgnoreRules::defaultPatterns());
        IgnoreRules::storePatterns(settings, patterns);
    }
    const QSettings settings(file, QSettings::IniFormat);
    QCOMPARE(IgnoreRules::storedPatterns(settings), patterns);
}

void TestIgnoreRules::patternProblems_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("refused");
    QTest::newRow("fine") << u"*.part"_s << false;
    QTest::newRow("fine folded") << u"(?i)thumbs.db"_s << false;
    QTest::newRow("blank") << u"  "_s << true;
    // The prefix is only a switch. With it taken off nothing is left to match, so this counts as
    // blank.
    QTest::newRow("folded blank") << u"(?i)"_s << true;
    QTest::newRow("only slashes") << u"//"_s << true;
    QTest::newRow("line break") << u"a\nb"_s << true;
    QTest::newRow("nul") << (u"a"_s + QChar(0)) << true;
}

void TestIgnoreRules::patternProblems()
{
    QFETCH(QString, pattern);
    QFETCH(bool, refused);
    QCOMPARE(IgnoreRules::patternProblem(pattern).has_value(), refused);
}

void TestIgnoreRules::longNamesStayCheap()
{
    // Many stars against a long name that almost matches: linear in stars times length.
    const QString name = QString(250, u'a');
    // The name holds no "b", so the match has to fail. No time is measured: a matcher that tried
    // every way to share 250 letters among the stars would show itself by running into the test
    // timeout.
    QVERIFY(!IgnoreRules::matches(u"*a*a*a*a*a*a*a*a*a*a*a*b"_s, name, false));
    QVERIFY(IgnoreRules::matches(u"*a*a*a*a*a*a*a*a*a*a*a*"_s, name, false));
}

QTEST_GUILESS_MAIN(TestIgnoreRules)
#include "tst_ignorerules.moc"
