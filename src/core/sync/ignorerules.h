#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSettings;

// The names the sync engine leaves alone: a list of glob patterns, matched against entries of
// the sync folder by their path below it ("A/b.txt", no leading slash).
//
// Pattern forms (a pure function, no file system involved):
//   *        any run of characters except "/" (also none)
//   ?        exactly one character except "/"
//   [abc] [a-z] [!a-z] [^a-z]   one character of (or, with "!"/"^", not of) the set; "]" right
//            after the opening bracket (or its "!") is a member; an unclosed "[" is a plain "["
//   \x       the character x itself ("\*", "\[", "\\")
//   name/    a trailing "/": folders only
//   /name    a leading "/": anchored at the sync folder's root, compared with the whole path
//   a/b      a "/" inside: anchored as well (compared with the whole path)
//   other    compared with the entry's own name, at any depth
//   (?i)…    the rest of the pattern compares without regard to letter case
// Empty patterns and patterns beginning with "#" match nothing (comments in a list).
//
// Letter case: compared exactly by default, as the local file system and the cloud tell "a" and
// "A" apart; "(?i)" folds both sides for one pattern (simple Unicode case folding, so "ß" and
// "SS" stay apart). The default list uses it for the names that Windows writes with either case ("Thumbs.db", "desktop.ini").
// Unicode: pattern and name are both brought to canonical composition (NFC) first, so a name
// written decomposed ("й" as "и" + combining breve, as some systems store it) matches the
// pattern typed composed; "?" and each member of a set stand for one composed character.
//
// An entry inside an excluded folder is excluded too (isExcluded() looks at every folder on
// the way). Copyable value; empty by default (excludes nothing).
class IgnoreRules
{
public:
    // The settings key of the user's list; absent: defaultPatterns().
    static constexpr const char *settingsKey = "SyncExcludePatterns";

    IgnoreRules() = default;
    explicit IgnoreRules(QStringList patterns);

    // Temporary and system names: office lock files, unfinished downloads, editor back-ups,
    // thumbnail caches and folder settings of other systems.
    static QStringList defaultPatterns();

    // The user's list from settings ("SyncExcludePatterns"), or the defaults when none is kept
    // (an empty kept list is an empty list). Values of another type count as absent.
    static QStringList storedPatterns(const QSettings &settings);
    static void storePatterns(QSettings &settings, const QStringList &patterns);

    const QStringList &patterns() const { return m_patterns; }
    bool isEmpty() const { return m_compiled.empty(); }

    // relativePath: the entry's path below the sync folder, "/"-separated ("A/b.txt"); a
    // leading "/" and a "disk:" prefix are accepted and dropped. True when the entry or one of
    // the folders containing it matches a pattern. The containing folders count as folders.
    bool isExcluded(const QString &relativePath, bool isDir) const;
    // The same for one entry whose containing folders are known not to be excluded (the walk
    // asks per entry, going down): only the entry itself is compared.
    bool matchesEntry(const QString &relativePath, bool isDir) const;

    // One pattern against one entry (relativePath as for matchesEntry()). Pure.
    static bool matches(const QString &pattern, const QString &relativePath, bool isDir);
    // Glob of one path or name, no "/" handling of the pattern's ends ("*" and "?" never
    // match "/"). Both sides compared as given (callers normalise).
    static bool globMatch(const QString &glob, const QString &text);

    // A Russian text saying why a pattern the user typed cannot be used (empty, only "/",
    // a line break or NUL inside); nothing when it is fine.
    static std::optional<QString> patternProblem(const QString &pattern);

    bool operator==(const IgnoreRules &other) const { return m_patterns == other.m_patterns; }

private:
    struct Glob; // the pattern's elements, made once
    struct Compiled {
        std::shared_ptr<const Glob> glob; // of the NFC text (case-folded when foldCase)
        bool dirOnly = false;
        bool anchored = false;
        bool foldCase = false;
    };
    static std::optional<Compiled> compile(const QString &pattern);
    static bool matchCompiled(const Compiled &pattern, QStringView nfcPath, QStringView nfcName, bool isDir);

    QStringList m_patterns;
    QList<Compiled> m_compiled;
};
