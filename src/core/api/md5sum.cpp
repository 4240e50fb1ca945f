#include "md5sum.h"

#include <QHash>

#include <cstring>

namespace {

int hexValue(char16_t c, bool &upper, bool &lower)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f') {
        lower = true;
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        upper = true;
        return c - u'A' + 10;
    }
    return -1;
}

} // namespace

std::optional<Md5Sum> Md5Sum::fromHex(QStringView text)
{
    Md5Sum sum;
    if (text.isEmpty())
        return sum;
    if (text.size() != 32)
        return std::nullopt;
    bool upper = false;
    bool lower = false;
    for (int i = 0; i < 16; ++i) {
        const int high = hexValue(text[2 * i].unicode(), upper, lower);
        const int low = hexValue(text[2 * i + 1].unicode(), upper, lower);
        if (high < 0 || low < 0)
            return std::nullopt;
        sum.m_bytes[i] = quint8(high << 4 | low);
    }
    if (upper && lower)
        return std::nullopt; // mixed case would not come back as it was sent
    sum.m_form = upper ? Upper : Lower;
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
