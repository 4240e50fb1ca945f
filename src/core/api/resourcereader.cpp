#include "resourcereader.h"

#include <algorithm>
#include <bit>

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int MaxDepth = 16;
constexpr qsizetype MaxBody = 64 << 20;
// A list's room made ahead from the body's size is held to this many records.
constexpr qsizetype MaxGuessedChildren = 10'000;

// A string value as it stands in the body: its bytes between the quotes, whether it holds
// escapes (then it is decoded through unescape()), and its length in UTF-16 code units.
struct Text {
    // Both point into the body, so a Text is valid only as long as the bytes given to Reader.
    const char *begin = nullptr;
    const char *end = nullptr;
    bool escaped = false;
    // Counted by string(): a four-byte sequence counts 2, any other character or an escape 1.
    // utf8() sizes its buffer by it, so too small a count would make it write past the end.
    qsizetype utf16 = 0;

    QByteArrayView bytes() const { return QByteArrayView(begin, end - begin); }
};

class Reader
{
public:
    // The bytes are not copied, so the body must outlive the Reader. The end is known from m_end,
    // not from a terminating zero.
    explicit Reader(QByteArrayView body) : m_p(body.data()), m_end(body.data() + body.size()) {}

    std::optional<DiskResource> document()
    {
        DiskResource r;
        if (!resource(r, 0, nullptr))
            return std::nullopt;
        // Only whitespace may follow the object; any other trailing byte gives up the whole body.
        space();
        if (m_p != m_end)
            return std::nullopt;
        return r;
    }

private:
    // Media types repeat within a page: each distinct text is made once.
    struct Pool {
        // The views point into the body and are what pooled() compares; the QString beside each is
        // shared by the records that take it.
        std::vector<std::pair<QByteArrayView, QString>> texts;
    };

    void space()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // Whitespace is passed over even when c is not there. Nothing else is consumed then, so a
    // failed take() also serves as a test, as in the loops that run while take(',') succeeds.
    bool take(char c)
    {
        space();
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }

    bool peek(char c)
    {
        space();
        return m_p != m_end && *m_p == c;
    }

    bool literal(const char *word)
    {
        // What follows the word is not looked at: nullx passes here and fails in the caller, which
        // next wants a comma or a closing bracket.
        const size_t n = std::strlen(word);
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    // Steps past null when it stands next. Otherwise at most whitespace is consumed, so the caller
    // can go on and read the value itself.
    bool null()
    {
        space();
        return m_p != m_end && *m_p == 'n' && literal("null");
    }

    // A string: well-formed UTF-8 without control characters, noncharacters or surrogate
    // escapes; anything else gives up.
    bool string(Text &text)
    {
        if (!take('"'))
            return false;
        // Locals, so that the loop keeps them in registers.
        const char *p = m_p;
        const char *const end = m_end;
        qsizetype utf16 = 0;
        bool escaped = false;
        text.begin = p;
        for (;;) {
            p = plainRun(p, end, utf16);
            if (p == end)
                return false;
            const auto c = static_cast<unsigned char>(*p);
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                ++p;
                ++utf16;
                continue;
            }
            if (c >= 0xc2 && c <= 0xdf) { // two bytes: U+0080 to U+07FF, nothing to exclude
                if (end - p < 2 || (static_cast<unsigned char>(p[1]) & 0xc0) != 0x80)
                    return false;
                p += 2;
                ++utf16;
                continue;
            }
            if (c == '"') {
                text.end = p;
                text.escaped = escaped;
                text.utf16 = utf16;
                m_p = p + 1;
                return true;
            }
            if (c == '\\') {
                if (!escape(p))
                    return false;
                escaped = true;
                ++utf16;
                continue;
            }
            char32_t cp = 0;
            int extra = 0;
            if (c >= 0xe0 && c <= 0xef) {
                cp = c & 0x0f;
                extra = 2;
            } else if (c >= 0xf0 && c <= 0xf4) {
                cp = c & 0x07;
                extra = 3;
            } else {
                return false; // a control character, or not a lead byte
            }
            if (end - p <= extra)
                return false;
            for (int i = 1; i <= extra; ++i) {
                const auto cc = static_cast<unsigned char>(p[i]);
                if ((cc & 0xc0) != 0x80)
                    return false;
                cp = cp << 6 | (cc & 0x3f);
            }
            if (cp < (extra == 2 ? 0x800u : 0x10000u) || cp > 0x10ffff
                || (cp >= 0xd800 && cp <= 0xdfff) || (cp >= 0xfdd0 && cp <= 0xfdef)
                || (cp & 0xfffe) == 0xfffe)
                return false;
            p += extra + 1;
            utf16 += cp >= 0x10000 ? 2 : 1;
        }
    }

    // The bits set in a 16-bit mask (std::popcount is a library call without the POPCNT
    // instruction, which the baseline x86-64 lacks).
    static unsigned bitCount(unsigned x)
    {
        x = x - ((x >> 1) & 0x5555);
        x = (x & 0x3333) + ((x >> 2) & 0x3333);
        x = (x + (x >> 4)) & 0x0f0f;
        return (x + (x >> 8)) & 0x1f;
    }

    // Passes over the characters that need no look of their own (printable ASCII other than '"'
    // and the backslash, and two-byte sequences), sixteen bytes at a time, adding their UTF-16
    // length to utf16; stops at the first other byte, or where fewer than sixteen bytes are
    // left, for string() to judge one character at a time. It takes exactly the bytes string()'s
    // own checks take: each lead byte C2-DF followed by one continuation byte 80-BF, every
    // continuation byte right after such a lead byte.
    static const char *plainRun(const char *p, const char *end, qsizetype &utf16)
    {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i minusOne = _mm_set1_epi8(-1);
        const __m128i blank = _mm_set1_epi8(0x20);
        const __m128i leadLow = _mm_set1_epi8(char(0xc1));
        const __m128i leadHigh = _mm_set1_epi8(char(0xe0));
        const __m128i contHigh = _mm_set1_epi8(char(0xc0));
        while (end - p >= 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            // Signed compares: bytes 80-FF are negative.
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                _mm_and_si128(_mm_cmpgt_epi8(x, minusOne), _mm_cmplt_epi8(x, blank)));
            const unsigned specials = unsigned(_mm_movemask_epi8(special));
            const unsigned high = unsigned(_mm_movemask_epi8(x));
            if ((specials | high) == 0) {
                p += 16;
                utf16 += 16;
                continue;
            }
            const unsigned leads = unsigned(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpgt_epi8(x, leadLow), _mm_cmplt_epi8(x, leadHigh))));
            const unsigned conts = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(x, contHigh)));
            // The bytes before the first special one; a lead byte last among them is left with
            // its continuation for the next round.
            unsigned n = specials ? unsigned(std::countr_zero(specials)) : 16;
            if (n > 0 && (leads >> (n - 1) & 1))
                --n;
            const unsigned mask = (1u << n) - 1;
            const unsigned l = leads & mask;
            const unsigned c = conts & mask;
            if ((high & mask) != (l | c) || c != l << 1)
                break; // a byte of another kind: string() looks at it
            p += n;
            utf16 += n - bitCount(c);
            if (specials)
                break;
        }
#else
        Q_UNUSED(end);
        Q_UNUSED(utf16);
#endif
        return p;
    }

    // One escape at p (the backslash), passed over; \u only outside the surrogates and the
    // noncharacters.
    bool escape(const char *&p) const
    {
        if (m_end - p < 2)
            return false;
        const char e = p[1];
        // strchr() also finds the terminating zero of its list, so a zero byte after the backslash
        // has to be ruled out first.
        if (e != 0 && std::strchr("\"\\/bfnrt", e)) {
            p += 2;
            return true;
        }
        if (e != 'u' || m_end - p < 6)
            return false;
        const int cp = hex4(p + 2);
        if (cp < 0 || (cp >= 0xd800 && cp <= 0xdfff) || (cp >= 0xfdd0 && cp <= 0xfdef) || cp >= 0xfffe)
            return false;
        p += 6;
        return true;
    }

    // Four hex digits of either case as a number, or -1 if one of them is not a hex digit: 00e9
    // gives 14 * 16 + 9 = 233. It checks no bounds, so the caller must know that four bytes are
    // there.
    static int hex4(const char *s)
    {
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s[i];
            const int d = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'         ? c - 'a' + 10
                : c >= 'A' && c <= 'F'         ? c - 'A' + 10
                                               : -1;
            if (d < 0)
                return -1;
            v = v << 4 | d;
        }
        return v;
    }

    // The characters of well-formed UTF-8 (as string() checked it), in a text of exactly their
    // length: a general conversion would keep room for as many characters as there are bytes.
    static QString utf8(const char *p, const char *end, qsizetype utf16)
    {
        QString out(utf16, Qt::Uninitialized);
        auto *o = reinterpret_cast<char16_t *>(out.data());
        const auto byte = [&](int i) { return char32_t(static_cast<unsigned char>(p[i]) & 0x3f); };
        while (p != end) {
#if defined(__SSE2__)
            if (end - p >= 16) {
                // Sixteen bytes at a time while they are ASCII; else the ASCII ones before the
                // first that is not.
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const unsigned high = unsigned(_mm_movemask_epi8(x));
                if (high == 0) {
                    const __m128i zero = _mm_setzero_si128();
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(x, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(x, zero));
                    p += 16;
                    o += 16;
                    continue;
                }
                for (const char *ascii = p + std::countr_zero(high); p != ascii;)
                    *o++ = static_cast<unsigned char>(*p++);
            }
#endif
            const auto c = static_cast<unsigned char>(*p);
            if (c < 0x80) {
                *o++ = c;
                p += 1;
            } else if (c < 0xe0) {
                *o++ = char16_t((c & 0x1f) << 6 | byte(1));
                p += 2;
            } else if (c < 0xf0) {
                *o++ = char16_t((c & 0x0f) << 12 | byte(1) << 6 | byte(2));
                p += 3;
            } else {
                const char32_t cp = char32_t(c & 0x07) << 18 | byte(1) << 12 | byte(2) << 6 | byte(3);
                *o++ = QChar::highSurrogate(cp);
                *o++ = QChar::lowSurrogate(cp);
                p += 4;
            }
        }
        return out;
    }

    // With escapes, the stretches between them are converted as runs and each escape is replaced
    // by its one character: a\nb becomes the run a, a line feed and the run b. The text must have
    // passed string(), since escapes are not checked again here.
    static QString decode(const Text &text)
    {
        if (!text.escaped)
            return utf8(text.begin, text.end, text.utf16);
        QString out;
        out.reserve(text.utf16);
        const char *p = text.begin;
        // The first byte not yet converted. The stretch after the last escape is added once the
        // loop is over.
        const char *run = p;
        while (p != text.end) {
            if (*p != '\\') {
                ++p;
                continue;
            }
            out += QString::fromUtf8(QByteArrayView(run, p - run));
            const char e = p[1];
            static const char from[] = "\"\\/bfnrt";
            // Keeps the same order as from, whose index is used here: n stands at 5, and to[5] is
            // the line feed.
            static const char16_t to[] = u"\"\\/\b\f\n\r\t";
            if (e == 'u') {
                out += QChar(char16_t(hex4(p + 2)));
                p += 6;
            } else {
                out += QChar(to[std::strchr(from, e) - from]);
                p += 2;
            }
            run = p;
        }
        out += QString::fromUtf8(QByteArrayView(run, p - run));
        return out;
    }

    // A key: plain text only, so that it is compared as it stands. The service's keys are short
    // printable ASCII, passed over byte by byte; any other goes through string().
    bool key(QByteArrayView &out)
    {
        space();
        if (m_p != m_end && *m_p == '"') {
            const char *const begin = m_p + 1;
            for (const char *p = begin; p != m_end; ++p) {
                const auto c = static_cast<unsigned char>(*p);
                if (c == '"') {
                    out = QByteArrayView(begin, p - begin);
                    m_p = p + 1;
                    return take(':');
                }
                if (c < 0x20 || c >= 0x80 || c == '\\')
                    break;
            }
        }
        Text text;
        if (!string(text) || text.escaped || !take(':'))
            return false;
        out = text.bytes();
        return true;
    }

    // A whole number of up to 18 digits that is not followed by a fraction or an exponent.
    bool integer(qint64 &out)
    {
        space();
        const bool negative = m_p != m_end && *m_p == '-';
        const char *digits = m_p + (negative ? 1 : 0);
        const char *p = digits;
        qint64 value = 0;
        // Eighteen digits make at most 999999999999999999, which fits a qint64, so value cannot
        // overflow. A nineteenth digit stops the loop and is refused below.
        while (p != m_end && *p >= '0' && *p <= '9' && p - digits < 18)
            value = value * 10 + (*p++ - '0');
        const qsizetype count = p - digits;
        // Refuses a missing digit, a leading zero as in 07, and -0.
        if (count == 0 || (count > 1 && *digits == '0') || (negative && value == 0))
            return false;
        if (p != m_end && (*p == '.' || *p == 'e' || *p == 'E' || (*p >= '0' && *p <= '9')))
            return false;
        m_p = p;
        out = negative ? -value : value;
        return true;
    }

    bool optionalInteger(std::optional<qint64> &out)
    {
        // null counts as read and leaves out as it was.
        if (null())
            return true;
        qint64 value = 0;
        if (!integer(value))
            return false;
        out = value;
        return true;
    }

    // Any JSON value, checked and passed over.
    bool skip(int depth)
    {
        // Tested for plain values too: an array at depth 16 passes only when it is empty, since
        // its elements would be at 17.
        if (depth > MaxDepth)
            return false;
        space();
        if (m_p == m_end)
            return false;
        Text text;
        switch (*m_p) {
        case '"':
            return string(text);
        case '{':
            ++m_p;
            if (take('}'))
                return true;
            do {
                // Keys are neither compared nor collected here, so they may hold escapes and may
                // repeat. After a comma another key must come, so {"a":1,} fails in string().
                if (!string(text) || !take(':') || !skip(depth + 1))
                    return false;
            } while (take(','));
            return take('}');
        case '[':
            ++m_p;
            if (take(']'))
                return true;
            do {
                if (!skip(depth + 1))
                    return false;
            } while (take(','));
            return take(']');
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            // Any other character ends up here, and number() refuses it unless a number starts
            // there.
            return number();
        }
    }

    // A number by the JSON grammar that the toolkit also reads as a double (none that overflows).
    bool number()
    {
        const char *p = m_p;
        auto digitsAt = [&] {
            const char *start = p;
            while (p != m_end && *p >= '0' && *p <= '9')
                ++p;
            return p - start;
        };
        if (p != m_end && *p == '-')
            ++p;
        if (p == m_end || *p < '0' || *p > '9')
            return false;
        // A leading zero is the whole integer part: in 012 the number stops after the 0, and the
        // caller then fails on the 1.
        if (*p == '0')
            ++p;
        else
            digitsAt();
        if (p != m_end && *p == '.') {
            ++p;
            if (digitsAt() == 0)
                return false;
        }
        if (p != m_end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p != m_end && (*p == '+' || *p == '-'))
                ++p;
            if (digitsAt() == 0)
                return false;
        }
        bool ok = false;
        // fromRawData() makes no copy of the digits. ok turns false for a value too large for a
        // double, such as 1e999.
        QByteArray::fromRawData(m_p, p - m_p).toDouble(&ok);
        if (!ok)
            return false;
        m_p = p;
        return true;
    }

    // A string or null for an optional text field.
    bool optionalText(std::optional<Text> &out)
    {
        if (null())
            return true;
        Text text;
        if (!string(text))
            return false;
        out = text;
        return true;
    }

    // Compares raw bytes with the texts already met in the same items array and returns the
    // QString made for them, which shares its buffer. The top resource has no pool, and escaped
    // texts bypass it; both are simply decoded.
    QString pooled(const Text &text, Pool *pool)
    {
        if (!pool || text.escaped)
            return decode(text);
        for (const auto &[bytes, value] : pool->texts) {
            if (bytes == text.bytes())
                return value;
        }
        QString value = decode(text);
        // Past 64 distinct texts, new ones are decoded each time, which keeps the linear search
        // above short.
        if (pool->texts.size() < 64)
            pool->texts.emplace_back(text.bytes(), value);
        return value;
    }

    // A short ASCII text (a date, a checksum) as UTF-16 without a heap allocation.
    template<typename Use>
    static auto widened(const Text &text, Use use)
    {
        constexpr qsizetype Room = 64;
        const QByteArrayView bytes = text.bytes();
        if (!text.escaped && bytes.size() <= Room) {
            char16_t wide[Room];
            unsigned char any = 0;
            for (qsizetype i = 0; i < bytes.size(); ++i) {
                const auto c = static_cast<unsigned char>(bytes[i]);
                any |= c;
                wide[i] = c;
            }
            if (any < 0x80)
                return use(QStringView(wide, bytes.size()));
        }
        const QString decoded = decode(text);
        return use(QStringView(decoded));
    }

    // One bit for each known key, so that resource() can collect them in seen. Other is 0 and
    // therefore never counts as repeated: unknown keys may come twice.
    enum Field : unsigned {
        Other = 0, Name = 1 << 0, Created = 1 << 1, Modified = 1 << 2, Path = 1 << 3,
        Type = 1 << 4, Md5 = 1 << 5, Size = 1 << 6, Mime = 1 << 7, Preview = 1 << 8,
        PublicKey = 1 << 9, PublicUrl = 1 << 10, OriginPath = 1 << 11, Embedded = 1 << 12,
    };

    static Field fieldOf(QByteArrayView k)
    {
        // The one key of its length (and first letter) that it can be, then compared whole.
        Field candidate = Other;
        const char *word = nullptr;
        switch (k.size()) {
        case 3:
            candidate = Md5, word = "md5";
            break;
        case 4:
            if (k[0] == 'n')
                candidate = Name, word = "name";
            else if (k[0] == 'p')
                candidate = Path, word = "path";
            else if (k[0] == 't')
                candidate = Type, word = "type";
            else if (k[0] == 's')
                candidate = Size, word = "size";
            break;
        case 7:
            if (k[0] == 'c')
                candidate = Created, word = "created";
            else if (k[0] == 'p')
                candidate = Preview, word = "preview";
            break;
        case 8:
            candidate = Modified, word = "modified";
            break;
        case 9:
            if (k[0] == 'm')
                candidate = Mime, word = "mime_type";
            else if (k[0] == '_')
                candidate = Embedded, word = "_embedded";
            break;
        case 10:
            if (k[7] == 'k')
                candidate = PublicKey, word = "public_key";
            else if (k[7] == 'u')
                candidate = PublicUrl, word = "public_url";
            break;
        case 11:
            candidate = OriginPath, word = "origin_path";
            break;
        default:
            break;
        }
        return word && std::memcmp(word, k.data(), size_t(k.size())) == 0 ? candidate : Other;
    }

    // Reads one object into r. The name and path are held as Text until the closing brace, because
    // keys come in any order and nameOf() needs both. depth is the level of this object itself,
    // and pool is null for the top resource.
    bool resource(DiskResource &r, int depth, Pool *pool)
    {
        if (depth > MaxDepth || !take('{'))
            return false;
        unsigned seen = 0;
        std::optional<Text> name;
        std::optional<Text> path;
        std::optional<Text> text;
        if (!take('}')) {
            do {
                QByteArrayView k;
                if (!key(k))
                    return false;
                const Field field = k.isEmpty() ? Other : fieldOf(k);
                // optionalText() leaves its argument alone on null. Without this reset, a null
                // preview after an md5 would take over the text of the md5.
                text.reset();
                switch (field) {
                case Name:
                    if (!optionalText(name))
                        return false;
                    break;
                case Path:
                    // A null path gives up here, a missing one after the loop.
                    if (!optionalText(path) || !path)
                        return false;
                    break;
                case Created:
                case Modified:
                    if (!optionalText(text))
                        return false;
                    if (text)
                        (field == Created ? r.created : r.modified) =
                            widened(*text, [](QStringView v) { return RecordDate(v); });
                    break;
                case Type:
                    if (!optionalText(text))
                        return false;
                    if (text) {
                        // Compared undecoded, so a type written with escapes gives up, as does any
                        // value other than these two.
                        if (text->bytes() == "file")
                            r.type = ResourceType::File;
                        else if (text->bytes() == "dir")
                            r.type = ResourceType::Dir;
                        else
                            return false;
                    }
                    break;
                case Md5:
                    if (!optionalText(text))
                        return false;
                    if (text) {
                        r.md5 = widened(*text, [](QStringView v) { return Md5Sum::fromHex(v); });
                        // A string that fromHex() yields nothing for gives up the whole body,
                        // whereas null only leaves the field as it was.
                        if (!r.md5)
                            return false;
                    }
                    break;
                case Size:
                    if (!optionalInteger(r.size))
                        return false;
                    break;
                case Mime:
                    if (!optionalText(text))
                        return false;
                    if (text)
                        r.mimeType = pooled(*text, pool);
                    break;
                case Preview:
                case PublicKey:
                case PublicUrl:
                case OriginPath:
                    if (!optionalText(text))
                        return false;
                    if (text)
                        (field == Preview     ? r.preview
                         : field == PublicKey ? r.publicKey
                         : field == PublicUrl ? r.publicUrl
                                              : r.originPath) = decode(*text);
                    break;
                case Embedded:
                    if (!null()) {
                        ResourceList list;
                        if (!resourceList(list, depth + 1))
                            return false;
                        r.embedded = std::move(list);
                    }
                    break;
                case Other:
                    if (!skip(depth + 1))
                        return false;
                    break;
                }
                // The second value may already have replaced the first in r by now, but r is
                // dropped along with the failure.
                if (seen & field)
                    return false; // a key twice: left to the general reading
                seen |= field;
            } while (take(','));
            if (!take('}'))
                return false;
        }
        if (!path)
            return false;
        r.path = decode(*path);
        if (name)
            r.name = nameOf(*name, *path, r.path);
        return true;
    }

    // The name, as a view of the path's text when it is the path's last component.
    static QString nameOf(const Text &name, const Text &pathText, const QString &path)
    {
        const QByteArrayView n = name.bytes();
        const QByteArrayView p = pathText.bytes();
        // The path must end in a slash and then the name. For /docs/a.txt and a.txt the sizes are
        // 11 and 5, so p[5] has to be the slash. Escapes are excluded because raw bytes are
        // compared, and a path without a buffer of its own has nothing to share.
        if (name.escaped || pathText.escaped || n.isEmpty() || p.size() <= n.size()
            || p[p.size() - n.size() - 1] != '/' || p.last(n.size()) != n
            || path.data_ptr().d == nullptr || name.utf16 >= path.size())
            return decode(name);
        QString::DataPointer view = path.data_ptr(); // shares the buffer
        // The offset is in UTF-16 units, not bytes: 11 - 5 = 6 in the example above. The view runs
        // to the end of the path, so it also ends where the path's text ends, and it keeps the
        // whole path buffer alive.
        view.ptr += path.size() - name.utf16;
        view.size = name.utf16;
        return QString(std::move(view));
    }

    // An empty object is a valid list with nothing filled in, and a null value leaves its field as
    // it was.
    bool resourceList(ResourceList &list, int depth)
    {
        if (depth > MaxDepth || !take('{'))
            return false;
        enum Seen : unsigned { Items = 1, Limit = 2, Offset = 4, ListPath = 8, Total = 16 };
        unsigned seen = 0;
        if (take('}'))
            return true;
        do {
            QByteArrayView k;
            if (!key(k))
                return false;
            // Stays 0 for a key not listed below, so the test on seen does not stop repeated
            // unknown keys.
            unsigned field = 0;
            if (k == "items") {
                field = Items;
                if (!null() && !items(list, depth + 1))
                    return false;
            } else if (k == "limit") {
                field = Limit;
                if (!optionalInteger(list.limit))
                    return false;
            } else if (k == "offset") {
                field = Offset;
                if (!optionalInteger(list.offset))
                    return false;
            } else if (k == "total") {
                field = Total;
                if (!optionalInteger(list.total))
                    return false;
            } else if (k == "path") {
                field = ListPath;
                std::optional<Text> text;
                if (!optionalText(text))
                    return false;
                if (text)
                    list.path = decode(*text);
            } else if (!skip(depth + 1)) {
                return false;
            }
            if (seen & field)
                return false;
            seen |= field;
        } while (take(','));
        return take('}');
    }

    bool items(ResourceList &list, int depth)
    {
        if (!take('['))
            return false;
        QList<DiskResource> children;
        Pool pool;
        if (!take(']')) {
            const char *const start = m_p;
            do {
                // Read in its place in the list: no record moved and destroyed per child.
                DiskResource &child = children.emplace_back();
                if (!resource(child, depth + 1, &pool))
                    return false;
                if (children.size() == 1) {
                    // Room for as many more children as the rest of the body holds at the first
                    // one's size (within the page's bound), rather than growing the list again
                    // and again.
                    const qsizetype first = std::max<qsizetype>(1, m_p - start);
                    children.reserve(1 + std::min<qsizetype>((m_end - m_p) / first, MaxGuessedChildren));
                }
            } while (take(','));
            if (!take(']'))
                return false;
        }
        list.items = std::move(children);
        return true;
    }

    // The next byte to read; m_end stands one past the last, and the two are equal once the body
    // is used up.
    const char *m_p;
    const char *m_end;
};

} // namespace

std::optional<DiskResource> ResourceReader::read(QByteArrayView body)
{
    if (body.size() > MaxBody)
        return std::nullopt;
    return Reader(body).document();
}
