#include "ignorerules.h"

#include <QCoreApplication>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString kFoldCase = u"(?i)"_s;

// One element of a glob: a character, "?", "*" or a set.
struct Token {
    enum class Kind { literal, one, star, set };
    Kind kind = Kind::literal;
    uint ch = 0;
    bool negated = false;
    std::vector<std::pair<uint, uint>> ranges;

    bool accepts(uint c) const
    {
        switch (kind) {
        case Kind::literal:
            return c == ch;
        case Kind::one:
            return c != U'/';
        case Kind::star:
            return c != U'/';
        case Kind::set: {
            if (c == U'/')
                return false;
            bool in = false;
            for (const auto &[low, high] : ranges) {
                if (c >= low && c <= high) {
                    in = true;
                    break;
                }
            }
            return in != negated;
        }
        }
        return false;
    }
};

std::vector<Token> tokenize(const QList<uint> &glob)
{
    std::vector<Token> tokens;
    const qsizetype n = glob.size();
    for (qsizetype i = 0; i < n; ++i) {
        const uint c = glob[i];
        Token token;
        if (c == U'\\' && i + 1 < n) {
            token.ch = glob[++i];
        } else if (c == U'*') {
            token.kind = Token::Kind::star;
            if (!tokens.empty() && tokens.back().kind == Token::Kind::star)
                continue; // "**" is "*"
        } else if (c == U'?') {
            token.kind = Token::Kind::one;
        } else if (c == U'[') {
            // Find the closing bracket; "]" right after "[" or "[!" is a member.
            qsizetype j = i + 1;
            bool negated = false;
            if (j < n && (glob[j] == U'!' || glob[j] == U'^')) {
                negated = true;
                ++j;
            }
            const qsizetype first = j;
            std::vector<std::pair<uint, uint>> ranges;
            bool closed = false;
            while (j < n) {
                uint low = glob[j];
                if (low == U']' && j > first) {
                    closed = true;
                    break;
                }
                if (low == U'\\' && j + 1 < n)
                    low = glob[++j];
                uint high = low;
                if (j + 2 < n && glob[j + 1] == U'-' && glob[j + 2] != U']') {
                    high = glob[j + 2];
                    j += 2;
                    if (high == U'\\' && j + 1 < n)
                        high = glob[++j];
                }
                if (low <= high)
                    ranges.emplace_back(low, high);
                ++j;
            }
            if (!closed) {
                token.ch = c; // a plain "["
            } else {
                token.kind = Token::Kind::set;
                token.negated = negated;
                token.ranges = std::move(ranges);
                i = j;
            }
        } else {
            token.ch = c;
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// Classic dynamic programme over tokens x characters: no backtracking blow-up whatever the
// pattern (several stars against a long name cost tokens * length steps).
bool matchTokens(const std::vector<Token> &tokens, const QList<uint> &text)
{
    const size_t n = size_t(text.size());
    std::vector<char> row(n + 1, 0), next(n + 1, 0);
    row[0] = 1;
    for (const Token &token : tokens) {
        std::fill(next.begin(), next.end(), 0);
        if (token.kind == Token::Kind::star) {
            for (size_t k = 0; k <= n; ++k) {
                if (row[k] || (k > 0 && next[k - 1] && token.accepts(text[qsizetype(k - 1)])))
                    next[k] = 1;
            }
        } else {
            for (size_t k = 0; k < n; ++k) {
                if (row[k] && token.accepts(text[qsizetype(k)]))
                    next[k + 1] = 1;
            }
        }
        std::swap(row, next);
    }
    return row[n] != 0;
}

QString dropPrefix(QString path)
{
    if (path.startsWith(u"disk:"_s))
        path.remove(0, 5);
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

namespace {

bool hasSurrogate(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
}

} // namespace

struct IgnoreRules::Glob {
    std::vector<Token> tokens;
    // A pattern of plain characters with at most one "*" (most patterns are): compared as a
    // head and a tail of the text with no "/" between them, which gives what the programme over
    // the tokens gives without building the text's code points.
    bool plain = false;
    bool star = false;
    QString head; // the characters before the "*" (all of them without one)
    QString tail; // those after it

    // The plain pattern's answer. Code points and UTF-16 units compare alike here, except where
    // a lone surrogate would read as a replacement character: such a text goes the general way.
    std::optional<bool> matchPlain(QStringView text) const
    {
        if (hasSurrogate(text))
            return std::nullopt;
        if (!star)
            return text == head;
        if (text.size() < head.size() + tail.size() || !text.startsWith(head) || !text.endsWith(tail))
            return false;
        return !text.sliced(head.size(), text.size() - head.size() - tail.size()).contains(u'/');
    }
};

IgnoreRules::IgnoreRules(QStringList patterns)
    : m_patterns(std::move(patterns))
{
    for (const QString &pattern : std::as_const(m_patterns)) {
        if (std::optional<Compiled> compiled = compile(pattern))
            m_compiled.append(std::move(*compiled));
    }
}

QStringList IgnoreRules::defaultPatterns()
{
    return {
        u"~$*"_s,           // office lock files ("~$Отчёт.docx")
        u".~lock.*#"_s,     // office suite lock files
        u"~*.tmp"_s,        // office temporary files
        u"*.part"_s,        // unfinished downloads of browsers and other programs
        u"*.partial"_s,
        u"*.crdownload"_s,
        u"*.filepart"_s,
        u"*~"_s,            // editor back-ups ("файл~")
        u"*.swp"_s,         // editor swap files
        u"*.kate-swp"_s,
        u"(?i)Thumbs.db"_s, // thumbnail caches and folder settings of other systems
        u"(?i)ehthumbs.db"_s,
        u"(?i)desktop.ini"_s,
        u".DS_Store"_s,
        u"$RECYCLE.BIN/"_s,
        u"System Volume Information/"_s,
    };
}

QStringList IgnoreRules::storedPatterns(const QSettings &settings)
{
    const QString key = QString::fromLatin1(settingsKey);
    if (!settings.contains(key))
        return defaultPatterns();
    const QVariant value = settings.value(key);
    // An empty list may come back as an invalid or empty value, depending on the format.
    if (!value.isValid() || (value.typeId() == QMetaType::QString && value.toString().isEmpty()))
        return {};
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() == QMetaType::QString)
        return {value.toString()}; // one item read back by the INI format
    return defaultPatterns();
}

void IgnoreRules::storePatterns(QSettings &settings, const QStringList &patterns)
{
    settings.setValue(QString::fromLatin1(settingsKey), patterns);
}

std::optional<IgnoreRules::Compiled> IgnoreRules::compile(const QString &pattern)
{
    QString text = pattern;
    Compiled compiled;
    if (text.startsWith(kFoldCase)) {
        compiled.foldCase = true;
        text.remove(0, kFoldCase.size());
    }
    if (text.isEmpty() || text.startsWith(u'#'))
        return std::nullopt;
    if (text.endsWith(u'/')) {
        compiled.dirOnly = true;
        while (text.endsWith(u'/'))
            text.chop(1);
    }
    if (text.startsWith(u'/')) {
        compiled.anchored = true;
        while (text.startsWith(u'/'))
            text.remove(0, 1);
    }
    if (text.isEmpty())
        return std::nullopt;
    if (text.contains(u'/'))
        compiled.anchored = true;
    text = text.normalized(QString::NormalizationForm_C);
    if (compiled.foldCase)
        text = text.toCaseFolded();
    auto glob = std::make_shared<Glob>();
    glob->tokens = tokenize(text.toUcs4());
    glob->plain = true;
    QList<uint> head, tail;
    for (const Token &token : glob->tokens) {
        if (token.kind == Token::Kind::star && !glob->star)
            glob->star = true;
        else if (token.kind == Token::Kind::literal)
            (glob->star ? tail : head).append(token.ch);
        else
            glob->plain = false;
    }
    if (glob->plain) {
        glob->head = QString::fromUcs4(reinterpret_cast<const char32_t *>(head.constData()), head.size());
        glob->tail = QString::fromUcs4(reinterpret_cast<const char32_t *>(tail.constData()), tail.size());
        // A pattern character that UTF-16 cannot hold alone would not compare unit by unit.
        glob->plain = !hasSurrogate(glob->head) && !hasSurrogate(glob->tail);
    }
    compiled.glob = std::move(glob);
    return compiled;
}

bool IgnoreRules::matchCompiled(const Compiled &pattern, QStringView nfcPath, QStringView nfcName, bool isDir)
{
    if (pattern.dirOnly && !isDir)
        return false;
    const QStringView subject = pattern.anchored ? nfcPath : nfcName;
    QString folded;
    if (pattern.foldCase)
        folded = subject.toString().toCaseFolded();
    const QStringView text = pattern.foldCase ? QStringView(folded) : subject;
    if (pattern.glob->plain) {
        if (const std::optional<bool> plain = pattern.glob->matchPlain(text))
            return *plain;
    }
    return matchTokens(pattern.glob->tokens, text.toUcs4());
}

bool IgnoreRules::globMatch(const QString &glob, const QString &text)
{
    return matchTokens(tokenize(glob.toUcs4()), text.toUcs4());
}

bool IgnoreRules::matches(const QString &pattern, const QString &relativePath, bool isDir)
{
    const std::optional<Compiled> compiled = compile(pattern);
    if (!compiled)
        return false;
    const QString path = dropPrefix(relativePath).normalized(QString::NormalizationForm_C);
    if (path.isEmpty())
        return false;
    const QStringView name = QStringView(path).sliced(path.lastIndexOf(u'/') + 1);
    return matchCompiled(*compiled, path, name, isDir);
}

bool IgnoreRules::matchesEntry(const QString &relativePath, bool isDir) const
{
    if (m_compiled.isEmpty())
        return false;
    const QString path = dropPrefix(relativePath).normalized(QString::NormalizationForm_C);
    if (path.isEmpty())
        return false; // the sync folder itself is never excluded
    const QStringView name = QStringView(path).sliced(path.lastIndexOf(u'/') + 1);
    for (const Compiled &pattern : m_compiled) {
        if (matchCompiled(pattern, path, name, isDir))
            return true;
    }
    return false;
}

bool IgnoreRules::isExcluded(const QString &relativePath, bool isDir) const
{
    if (m_compiled.isEmpty())
        return false;
    const QString path = dropPrefix(relativePath);
    if (path.isEmpty())
        return false;
    // Every containing folder first: an excluded folder takes everything in it along.
    for (qsizetype slash = path.indexOf(u'/'); slash > 0; slash = path.indexOf(u'/', slash + 1)) {
        if (matchesEntry(path.left(slash), true))
            return true;
    }
    return matchesEntry(path, isDir);
}

std::optional<QString> IgnoreRules::patternProblem(const QString &pattern)
{
    QString text = pattern;
    if (text.startsWith(kFoldCase))
        text.remove(0, kFoldCase.size());
    if (text.trimmed().isEmpty())
        return QCoreApplication::translate("IgnoreRules", "Пустой шаблон ничего не исключает");
    if (text.contains(u'\n') || text.contains(u'\r') || text.contains(QChar(0)))
        return QCoreApplication::translate(
            "IgnoreRules", "Шаблон не может содержать перевод строки или нулевой символ");
    QString bare = text;
    while (bare.startsWith(u'/'))
        bare.remove(0, 1);
    while (bare.endsWith(u'/'))
        bare.chop(1);
    if (bare.isEmpty())
        return QCoreApplication::translate(
            "IgnoreRules", "Шаблон из одних «/» исключил бы всю папку синхронизации");
    return std::nullopt;
}
