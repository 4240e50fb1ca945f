#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// A content checksum as the service gives it ("md5"), held as its 16 bytes. The service sends 32
// hexadecimal digits, or an empty text when it has no checksum for the file; fromHex() takes
// those, the digits all in lower case or all in upper case, so that hex() gives back the very
// text received and equality stays that of the texts. Any other text does not decode.
class Md5Sum
{
public:
    static std::optional<Md5Sum> fromHex(QStringView text);

    // The text exactly as received: empty, or 32 hexadecimal digits.
    QString hex() const;
    bool isEmpty() const { return m_form == Empty; }
    // Whether digest (16 raw bytes) is this checksum; never for an empty one.
    bool matches(QByteArrayView digest) const;

    bool operator==(const Md5Sum &other) const = default;
    friend size_t qHash(const Md5Sum &sum, size_t seed);

private:
    enum Form : quint8 { Empty, Lower, Upper };

    std::array<quint8, 16> m_bytes{};
    quint8 m_form = Empty;
};

size_t qHash(const Md5Sum &sum, size_t seed = 0);

// The text of an optional checksum, or an empty text when it is absent.
QString md5Text(const std::optional<Md5Sum> &sum);
// The text of an optional checksum, absent when it is.
std::optional<QString> optionalText(const std::optional<Md5Sum> &sum);
