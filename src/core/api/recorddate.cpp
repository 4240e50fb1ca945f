#include "recorddate.h"

#include <QHash>

#include <cstdlib>

namespace {

constexpr qint64 MsPerDay = 86'400'000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (valid for every year).
qint64 daysFromCivil(qint64 y, int m, int d)
{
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
    if (text.size() < Base + 1 || text.size() > Base + 4 + 6)
        return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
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
    p.msecs = daysFromCivil(year, month, day) * MsPerDay
        + ((hour * 60 + minute - p.offset) * 60 + second) * qint64(1000) + millis;
    return p;
}

} // namespace

RecordDate::RecordDate(QStringView text)
{
    if (const std::optional<Parsed> p = parse(text)) {
        m_msecs = p->msecs;
        m_offset = qint16(p->offset);
        m_fraction = quint8(p->fraction);
        m_zone = p->zone == u'Z' ? Utc : p->zone == u'+' ? Ahead : Behind;
    } else {
        m_text = new QString(text.toString());
        m_zone = Text;
    }
}

RecordDate::RecordDate(const RecordDate &other)
    : m_offset(other.m_offset)
    , m_zone(other.m_zone)
    , m_fraction(other.m_fraction)
{
    if (m_zone == Text)
        m_text = new QString(*other.m_text);
    else
        m_msecs = other.m_msecs;
}

RecordDate::RecordDate(RecordDate &&other) noexcept
    : m_offset(other.m_offset)
    , m_zone(other.m_zone)
    , m_fraction(other.m_fraction)
{
    if (m_zone == Text)
        m_text = other.m_text;
    else
        m_msecs = other.m_msecs;
    other.becomeEpoch();
}

RecordDate &RecordDate::operator=(const RecordDate &other)
{
    if (this != &other) {
        RecordDate copy(other);
        *this = std::move(copy);
    }
    return *this;
}

RecordDate &RecordDate::operator=(RecordDate &&other) noexcept
{
    if (this == &other)
        return *this;
    if (m_zone == Text && other.m_zone == Text) {
        std::swap(m_text, other.m_text);
        return *this;
    }
    if (m_zone == Text)
        delete m_text;
    m_offset = other.m_offset;
    m_zone = other.m_zone;
    m_fraction = other.m_fraction;
    if (m_zone == Text)
        m_text = other.m_text;
    else
        m_msecs = other.m_msecs;
    other.becomeEpoch();
    return *this;
}

// A moved-from date: 1970-01-01T00:00:00Z, owning nothing.
void RecordDate::becomeEpoch() noexcept
{
    m_msecs = 0;
    m_offset = 0;
    m_zone = Utc;
    m_fraction = 0;
}

RecordDate::~RecordDate()
{
    if (m_zone == Text)
        delete m_text;
}

QString RecordDate::text() const
{
    if (m_zone == Text)
        return *m_text;
    const qint64 local = m_msecs + qint64(m_offset) * 60'000;
    qint64 days = local / MsPerDay;
    qint64 inDay = local % MsPerDay;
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
    if (m_fraction > 0) {
        static constexpr int scale[] = {1000, 100, 10, 1};
        out.append(u'.');
        appendDigits(out, inDay % 1000 / scale[m_fraction], m_fraction);
    }
    if (m_zone == Utc) {
        out.append(u'Z');
    } else {
        const int offset = std::abs(int(m_offset));
        out.append(m_zone == Ahead ? u'+' : u'-');
        appendDigits(out, offset / 60, 2);
        out.append(u':');
        appendDigits(out, offset % 60, 2);
    }
    return out;
}

std::optional<qint64> RecordDate::msecsSinceEpoch() const
{
    if (m_zone == Text)
        return std::nullopt;
    return m_msecs;
}

std::optional<int> RecordDate::offsetMinutes() const
{
    if (m_zone == Text)
        return std::nullopt;
    return m_offset;
}

bool RecordDate::operator==(const RecordDate &other) const
{
    if (m_zone != other.m_zone)
        return false;
    if (m_zone == Text)
        return *m_text == *other.m_text;
    return m_msecs == other.m_msecs && m_offset == other.m_offset && m_fraction == other.m_fraction;
}

size_t qHash(const RecordDate &date, size_t seed)
{
    if (date.m_zone == RecordDate::Text)
        return qHash(*date.m_text, seed);
    return qHashMulti(seed, date.m_msecs, date.m_offset, date.m_zone, date.m_fraction);
}

QString dateText(const std::optional<RecordDate> &date)
{
    return date ? date->text() : QString();
}

std::optional<QString> optionalText(const std::optional<RecordDate> &date)
{
    return date ? std::optional<QString>(date->text()) : std::nullopt;
}
