#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// A date as the service sends it ("created", "modified"), kept without its text where that can be
// done exactly. An internet date-time of the form yyyy-MM-ddTHH:mm:ss, an optional fraction of
// one to three digits and a zone (Z or ±HH:MM) is held as milliseconds since the epoch, the
// zone's offset and the form of the text; text() rebuilds the very characters received. Any
// other text (another form, an impossible date, a leap second, more fraction digits) is kept as
// it came. Equality and hashing follow the text: two dates are equal exactly when their texts
// are.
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
    enum Zone : quint8 { Text, Utc, Ahead, Behind }; // Utc: "Z"; Ahead: '+', Behind: '-'

    void becomeEpoch() noexcept;

    union {
        qint64 m_msecs;       // Utc, Ahead, Behind
        const QString *m_text; // Text: owned
    };
    qint16 m_offset = 0;     // minutes east of UTC
    quint8 m_zone = Text;
    quint8 m_fraction = 0;   // fraction digits shown, 0 to 3
};

size_t qHash(const RecordDate &date, size_t seed = 0);

// The text of an optional date, or an empty text when it is absent.
QString dateText(const std::optional<RecordDate> &date);
// The text of an optional date, absent when it is.
std::optional<QString> optionalText(const std::optional<RecordDate> &date);
