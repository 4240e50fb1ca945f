#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// A date as the service sends it ("created", "modified"), kept without its text where that can be
// done exactly. An internet date-time of the form yyyy-MM-ddTHH:mm:ss, an optional fraction of
// one to three digits and a zone (Z or ±HH:MM) is held as milliseconds since the epoch, the
// zone's offset and the form of the text, all in one machine word; text() rebuilds the very
// characters received. Any other text (another form, an impossible date, a leap second, more
// fraction digits, a year after 8900) is kept as it came. Equality and hashing follow the text:
// two dates are equal exactly when their texts are.
class RecordDate
{
public:
    explicit RecordDate(QStringView text);
    RecordDate(const RecordDate &other);
    RecordDate(RecordDate &&other) noexcept;
    RecordDate &operator=(const RecordDate &other);
    RecordDate &operator=(RecordDate &&other) noexcept;
    ~RecordDate();

    // The text exactly as received.
    QString text() const;
    // The instant, for dates held without their text; absent for the others.
    std::optional<qint64> msecsSinceEpoch() const;
    // The zone's offset from UTC in minutes, for dates held without their text.
    std::optional<int> offsetMinutes() const;

    bool operator==(const RecordDate &other) const;
    friend size_t qHash(const RecordDate &date, size_t seed);

private:
    enum Zone : quint8 { Utc = 1, Ahead, Behind }; // "Z", '+', '-'

    bool isText() const { return (m_bits & 1) == 0; }
    const QString &heldText() const { return *reinterpret_cast<const QString *>(m_bits); }
    void release();
    static quint64 epochBits();

    // Bit 0 set: a compact date. Bits 1-2 the zone, 3-4 the fraction digits shown (0 to 3), 5-15
    // the offset's minutes, 16-63 the milliseconds since the start of year 0 (less one day, for
    // eastern zones), enough for years 0 to 8900; other dates are held as text. Bit 0 clear: the
    // address of the owned text.
    quint64 m_bits;
};

size_t qHash(const RecordDate &date, size_t seed = 0);

// The text of an optional date, or an empty text when it is absent.
QString dateText(const std::optional<RecordDate> &date);
// The text of an optional date, absent when it is.
std::optional<QString> optionalText(const std::optional<RecordDate> &date);
