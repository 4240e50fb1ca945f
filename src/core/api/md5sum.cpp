/*
 * Turns the hexadecimal text of a checksum into 16 bytes and back without losing how it was
 * written. fromHex() decodes and records which letter case it saw in m_form. hex() picks its
 * alphabet by that form, while matches(), equality and qHash() use it to keep an empty checksum
 * apart from sixteen zero bytes.
 */
#include "md5sum.h"

#include <QHash>

#include <cstring>

namespace {

// For each ASCII character: its value as a hexadecimal digit, plus LowerBit or UpperBit for a
// letter; Bad for any other character.
constexpr quint8 LowerBit = 0x10;
constexpr quint8 UpperBit = 0x20;
constexpr quint8 Bad = 0x40;

constexpr std::array<quint8, 128> hexTable()
{
    std::array<quint8, 128> t{};
    for (auto &v : t)
        v = Bad;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = quint8(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) {
        t[c] = quint8(c - 'a' + 10) | LowerBit;
        t[c - 'a' + 'A'] = quint8(c - 'a' + 10) | UpperBit;
    }
    return t;
}

constexpr std::array<quint8, 128> HexTable = hexTable();

quint8 hexEntry(char16_t c)
{
    return c < 128 ? HexTable[c] : Bad;
}

} // namespace

std::optional<Md5Sum> Md5Sum::fromHex(QStringView text)
{
    Md5Sum sum;
    if (text.isEmpty())
        return sum;
    if (text.size() != 32)
        return std::nullopt;
    quint8 seen = 0;
    for (int i = 0; i < 16; ++i) {
        const quint8 high = hexEntry(text[2 * i].unicode());
        const quint8 low = hexEntry(text[2 * i + 1].unicode());
        // Flags gather over all 32 characters and are judged once after the loop; a Bad entry
        // meanwhile stores a zero nibble in a sum that is then dropped.
        seen |= high | low;
        sum.m_bytes[i] = quint8((high & 0xf) << 4 | (low & 0xf));
    }
    if (seen & Bad)
        return std::nullopt;
    if ((seen & LowerBit) && (seen & UpperBit))
        return std::nullopt; // mixed case would not come back as it was sent
    // Digits alone set neither flag and count as Lower, which still rebuilds the text because both
    // alphabets write 0 to 9 alike.
    sum.m_form = seen & UpperBit ? Upper : Lower;
    return sum;
}

QString Md5Sum::hex() const
{
    if (m_form == Empty)
        return QString();
    const char16_t *digits = m_form == Upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
    QString out(32, Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    for (quint8 byte : m_bytes) {
        *p++ = digits[byte >> 4];
        *p++ = digits[byte & 0xf];
    }
    return out;
}

bool Md5Sum::matches(QByteArrayView digest) const
{
    // An empty checksum holds sixteen zero bytes, so without the form test it would match a digest
    // of zeros. The size test keeps memcmp() within digest.
    return m_form != Empty && digest.size() == qsizetype(m_bytes.size())
        && std::memcmp(digest.data(), m_bytes.data(), m_bytes.size()) == 0;
}

size_t qHash(const Md5Sum &sum, size_t seed)
{
    return qHashMulti(seed, QByteArrayView(reinterpret_cast<const char *>(sum.m_bytes.data()),
                                           qsizetype(sum.m_bytes.size())),
                      sum.m_form);
}

QString md5Text(const std::optional<Md5Sum> &sum)
{
    return sum ? sum->hex() : QString();
}

std::optional<QString> optionalText(const std::optional<Md5Sum> &sum)
{
    return sum ? std::optional<QString>(sum->hex()) : std::nullopt;
}
