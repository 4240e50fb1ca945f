/*
 * Packs a date text into one 64-bit word when that word can give the same characters back, and
 * otherwise keeps an owned copy of the text. The constructor runs parse(), which checks the layout
 * and yields the instant, offset, fraction length and zone sign; text() reverses this through
 * civilFromDays(). Bit 0 of m_bits tells which form is held, so the accessors, copying, comparison
 * and release() test isText() before reading the rest.
 */
#include "recorddate.h"

#include <QHash>

#include <cstdlib>
#include <utility>

namespace {

constexpr qint64 MsPerDay = 86'400'000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (valid for every year).
constexpr qint64 daysFromCivil(qint64 y, int m, int d)
{
    // January and February count as months of the year before, which puts the leap day last in the
    // year. For 1970-01-01 that gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 *
    // 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(qint64 z, qint64 &y, int &m, int &d)
{
    z += 719468;
    // Integer division truncates toward zero, so negative days are shifted first; era must round
    // down for doe to stay within 0 to 146096.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

int daysInMonth(qint64 y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Reads count ASCII digits at text[at]; -1 when any is not one.
int digits(QStringView text, qsizetype at, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[at + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool isAt(QStringView text, qsizetype at, char16_t c)
{
    return text[at].unicode() == c;
}

void appendDigits(QString &out, qint64 value, int count)
{
    char16_t buffer[8];
    for (int i = count - 1; i >= 0; --i) {
        buffer[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    out.append(QStringView(buffer, count));
}

struct Parsed {
    qint64 msecs = 0;
    int offset = 0;
    int fraction = 0;
    char16_t zone = 0; // 'Z', '+' or '-'
};

// The compact form: yyyy-MM-ddTHH:mm:ss[.f{1,3}](Z|±HH:mm), every field in its range.
std::optional<Parsed> parse(QStringView text)
{
    constexpr qsizetype Base = 19; // up to the seconds
    // The lower bound covers every fixed position read below, since digits() and isAt() do not
    // check the length themselves.
    if (text.size() < Base + 1 || text.size() > Base + 4 + 6)
        return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    // daysInMonth() comes last because it indexes its table by month, which must already be known
    // to be 1 to 12.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0
        || minute > 59 || second < 0 || second > 59 || !isAt(text, 4, u'-') || !isAt(text, 7, u'-')
        || !isAt(text, 10, u'T') || !isAt(text, 13, u':') || !isAt(text, 16, u':')
        || day > daysInMonth(year, month))
        return std::nullopt;
    Parsed p;
    qsizetype at = Base;
    int millis = 0;
    if (isAt(text, at, u'.')) {
        ++at;
        while (at < text.size() && p.fraction < 4 && digits(text, at, 1) >= 0) {
            millis = millis * 10 + digits(text, at, 1);
            ++p.fraction;
            ++at;
        }
        if (p.fraction == 0 || p.fraction > 3)
            return std::nullopt;
        // Scales to milliseconds: ".5" reads as 5 and becomes 500, while p.fraction stays 1 so
        // that text() shows one digit again.
        for (int i = p.fraction; i < 3; ++i)
            millis *= 10;
    }
    if (at >= text.size())
        return std::nullopt;
    p.zone = text[at].unicode();
    if (p.zone == u'Z') {
        if (at + 1 != text.size())
            return std::nullopt;
    } else if (p.zone == u'+' || p.zone == u'-') {
        if (at + 6 != text.size() || !isAt(text, at + 3, u':'))
            return std::nullopt;
        const int oh = digits(text, at + 1, 2);
        const int om = digits(text, at + 4, 2);
        if (oh < 0 || oh > 23 || om < 0 || om > 59)
            return std::nullopt;
        p.offset = (oh * 60 + om) * (p.zone == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // The offset is taken off to reach UTC: 12:00 at +05:30 has offset 330 and gives 720 - 330 =
    // 390 minutes, or 06:30.
    p.msecs = daysFromCivil(year, month, day) * MsPerDay
        + ((hour * 60 + minute - p.offset) * 60 + second) * qint64(1000) + millis;
    return p;
}

} // namespace

namespace {

// Milliseconds since the epoch of the day before 0000-01-01, where compact dates count from.
constexpr qint64 CompactBase = (daysFromCivil(0, 1, 1) - 1) * MsPerDay;
constexpr int CountShift = 16;
constexpr quint64 CountLimit = quint64(1) << (64 - CountShift);

} // namespace

RecordDate::RecordDate(QStringView text)
{
    const std::optional<Parsed> p = parse(text);
    // A text that did not parse counts as -1 and takes the same branch as a date too late for 48
    // bits. The extra day in CompactBase keeps 0000-01-01T00:00:00+23:59, an instant before year
    // 0, from going negative.
    const qint64 count = p ? p->msecs - CompactBase : -1;
    if (count >= 0 && quint64(count) < CountLimit) {
        const quint64 zone = p->zone == u'Z' ? Utc : p->zone == u'+' ? Ahead : Behind;
        m_bits = 1 | zone << 1 | quint64(p->fraction) << 3 | quint64(std::abs(p->offset)) << 5
            | quint64(count) << CountShift;
    } else {
        // The address of a heap QString is even, so bit 0 stays clear and marks this form; the
        // string belongs to this date until release().
        m_bits = reinterpret_cast<quintptr>(new QString(text.toString()));
    }
}

RecordDate::RecordDate(const RecordDate &other)
    : m_bits(other.isText() ? reinterpret_cast<quintptr>(new QString(other.heldText()))
                            : other.m_bits)
{
}

// The source is left with the epoch so that its destructor does not delete the text just handed
// over.
RecordDate::RecordDate(RecordDate &&other) noexcept : m_bits(std::exchange(other.m_bits, epochBits()))
{
}

RecordDate &RecordDate::operator=(const RecordDate &other)
{
    if (this != &other) {
        // The copy is made before anything is released, so a failed allocation leaves this date
        // unchanged.
        RecordDate copy(other);
        *this = std::move(copy);
    }
    return *this;
}

RecordDate &RecordDate::operator=(RecordDate &&other) noexcept
{
    // Without this test a self-move would delete the text and then keep its address.
    if (this != &other) {
        release();
        m_bits = std::exchange(other.m_bits, epochBits());
    }
    return *this;
}

RecordDate::~RecordDate()
{
    release();
}

void RecordDate::release()
{
    if (isText())
        delete &heldText();
}

// What a moved-from date holds: 1970-01-01T00:00:00Z, owning nothing.
quint64 RecordDate::epochBits()
{
    return 1 | quint64(Utc) << 1 | quint64(-CompactBase) << CountShift;
}

QString RecordDate::text() const
{
    if (isText())
        return heldText();
    const int offset = *offsetMinutes();
    const qint64 local = *msecsSinceEpoch() + qint64(offset) * 60'000;
    qint64 days = local / MsPerDay;
    qint64 inDay = local % MsPerDay;
    // Before 1970 the remainder is negative and the day must be rounded down: -1 ms gives day 0
    // and -1, corrected to day -1 and 86399999, the last millisecond of 1969-12-31.
    if (inDay < 0) {
        inDay += MsPerDay;
        --days;
    }
    qint64 year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    QString out;
    out.reserve(29);
    appendDigits(out, year, 4);
    out.append(u'-');
    appendDigits(out, month, 2);
    out.append(u'-');
    appendDigits(out, day, 2);
    out.append(u'T');
    appendDigits(out, inDay / 3'600'000, 2);
    out.append(u':');
    appendDigits(out, inDay / 60'000 % 60, 2);
    out.append(u':');
    appendDigits(out, inDay / 1000 % 60, 2);
    const int fraction = int(m_bits >> 3 & 3);
    if (fraction > 0) {
        static constexpr int scale[] = {1000, 100, 10, 1};
        out.append(u'.');
        appendDigits(out, inDay % 1000 / scale[fraction], fraction);
    }
    const auto zone = Zone(m_bits >> 1 & 3);
    if (zone == Utc) {
        out.append(u'Z');
    } else {
        out.append(zone == Ahead ? u'+' : u'-');
        appendDigits(out, std::abs(offset) / 60, 2);
        out.append(u':');
        appendDigits(out, std::abs(offset) % 60, 2);
    }
    return out;
}

std::optional<qint64> RecordDate::msecsSinceEpoch() const
{
    if (isText())
        return std::nullopt;
    return qint64(m_bits >> CountShift) + CompactBase;
}

std::optional<int> RecordDate::offsetMinutes() const
{
    if (isText())
        return std::nullopt;
    const int minutes = int(m_bits >> 5 & 0x7ff);
    return Zone(m_bits >> 1 & 3) == Behind ? -minutes : minutes;
}

bool RecordDate::operator==(const RecordDate &other) const
{
    // The constructor picks the form from the text alone, so a held text and a packed date never
    // stand for the same text.
    if (isText() || other.isText())
        return isText() && other.isText() && heldText() == other.heldText();
    // Zone and fraction length are in the word too, so Z and +00:00 differ although the instant is
    // the same.
    return m_bits == other.m_bits;
}

size_t qHash(const RecordDate &date, size_t seed)
{
    return date.isText() ? qHash(date.heldText(), seed) : qHash(date.m_bits, seed);
}

QString dateText(const std::optional<RecordDate> &date)
{
    return date ? date->text() : QString();
}

std::optional<QString> optionalText(const std::optional<RecordDate> &date)
{
    return date ? std::optional<QString>(date->text()) : std::nullopt;
}
