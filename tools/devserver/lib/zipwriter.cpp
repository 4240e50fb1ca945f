/*
 * Builds a ZIP archive entry by entry on a seekable device. Each entry gets a local header,
 * followed for files by the stored bytes, and a matching record in the central directory, which is
 * collected in memory and written by finish. The checksum and sizes are patched into the header
 * once the data has been seen. A failure sticks in m_ok: later calls write nothing more and return
 * false, so checking the result of finish is enough.
 */
#include "zipwriter.h"

#include <QFile>
#include <QIODevice>

#include <array>

namespace {

// Precomputes the CRC of every byte value, lowest bit first, so zipCrc32 needs one lookup per byte
// instead of eight shifts.
std::array<quint32, 256> makeTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// ZIP numbers are little-endian: 0x0403 is written as 03 04. Higher bits are dropped, so callers
// must keep values in range.
void put16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// MS-DOS time and date, in local time as archivers expect.
void dosTime(const QDateTime &when, quint32 &time, quint32 &date)
{
    const QDateTime t = (when.isValid() ? when : QDateTime::currentDateTime()).toLocalTime();
    // The year field counts from 1980 and cannot hold earlier dates.
    const int year = std::max(1980, t.date().year());
    // Seconds are stored in steps of two: 13:45:31 becomes 26624 + 1440 + 15 = 28079 and reads
    // back as 13:45:30.
    time = quint32((t.time().hour() << 11) | (t.time().minute() << 5) | (t.time().second() / 2));
    date = quint32(((year - 1980) << 9) | (t.date().month() << 5) | t.date().day());
}

constexpr quint32 Utf8Names = 0x0800;

} // namespace

// The inversion on entry undoes the one on return, so a file can be fed in chunks: start with 0
// and pass each result to the next call.
quint32 zipCrc32(quint32 crc, const char *data, qsizetype size)
{
    static const std::array<quint32, 256> table = makeTable();
    crc = ~crc;
    for (qsizetype i = 0; i < size; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xff] ^ (crc >> 8);
    return ~crc;
}

ZipWriter::ZipWriter(QIODevice *out)
    : m_out(out)
{
}

bool ZipWriter::writeHeader(const QString &name, const QDateTime &modified, qint64 &headerOffset)
{
    const QByteArray utf8 = name.toUtf8();
    quint32 time;
    quint32 date;
    dosTime(modified, time, date);
    QByteArray header;
    put32(header, 0x04034b50);
    put16(header, 20);
    put16(header, Utf8Names);
    put16(header, 0); // stored
    put16(header, time);
    put16(header, date);
    put32(header, 0); // crc, patched later
    put32(header, 0); // sizes, patched later
    put32(header, 0);
    put16(header, quint32(utf8.size()));
    put16(header, 0);
    header += utf8;
    // Taken before the write, since both patchHeader and the central record need the start of the
    // header.
    headerOffset = m_out->pos();
    return m_out->write(header) == header.size();
}

bool ZipWriter::patchHeader(qint64 headerOffset, quint32 crc, qint64 size)
{
    QByteArray fields;
    put32(fields, crc);
    put32(fields, quint32(size));
    put32(fields, quint32(size));
    const qint64 end = m_out->pos();
    // The checksum sits 14 bytes in, after the 4-byte signature and five 2-byte fields. Seeking
    // back to the end lets the next entry be appended.
    return m_out->seek(headerOffset + 14) && m_out->write(fields) == fields.size() && m_out->seek(end);
}

void ZipWriter::addCentral(const QString &name, const QDateTime &modified, quint32 crc, qint64 size,
                           qint64 headerOffset, bool folder)
{
    const QByteArray utf8 = name.toUtf8();
    quint32 time;
    quint32 date;
    dosTime(modified, time, date);
    put32(m_central, 0x02014b50);
    put16(m_central, 20);
    put16(m_central, 20);
    put16(m_central, Utf8Names);
    put16(m_central, 0);
    put16(m_central, time);
    put16(m_central, date);
    put32(m_central, crc);
    put32(m_central, quint32(size));
    put32(m_central, quint32(size));
    put16(m_central, quint32(utf8.size()));
    put16(m_central, 0);
    put16(m_central, 0);
    put16(m_central, 0);
    put16(m_central, 0);
    // 0x10 is the MS-DOS directory attribute.
    put32(m_central, folder ? 0x10 : 0);
    put32(m_central, quint32(headerOffset));
    m_central += utf8;
    ++m_entries;
}

bool ZipWriter::addFolder(const QString &name)
{
    // The trailing slash is what marks an entry as a folder in a ZIP.
    const QString folder = name.endsWith(u'/') ? name : name + u'/';
    qint64 offset = 0;
    m_ok = m_ok && writeHeader(folder, {}, offset);
    addCentral(folder, {}, 0, 0, offset, true);
    return m_ok;
}

bool ZipWriter::addData(const QString &name, const QByteArray &data, const QDateTime &modified)
{
    qint64 offset = 0;
    m_ok = m_ok && writeHeader(name, modified, offset) && m_out->write(data) == data.size();
    const quint32 crc = zipCrc32(0, data.constData(), data.size());
    m_ok = m_ok && patchHeader(offset, crc, data.size());
    addCentral(name, modified, crc, data.size(), offset, false);
    return m_ok;
}

bool ZipWriter::addFile(const QString &name, const QString &localPath, const QDateTime &modified)
{
    QFile file(localPath);
    // Sizes are 32-bit fields, so a larger file is refused before anything of it is written.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 0xffffffffLL)
        return m_ok = false;
    qint64 offset = 0;
    m_ok = m_ok && writeHeader(name, modified, offset);
    quint32 crc = 0;
    qint64 size = 0;
    QByteArray chunk;
    while (m_ok && !file.atEnd()) {
        chunk = file.read(1 << 20);
        if (chunk.isEmpty())
            break;
        crc = zipCrc32(crc, chunk.constData(), chunk.size());
        size += chunk.size();
        m_ok = m_out->write(chunk) == chunk.size();
    }
    // Checks the archive position as well as the file: two files of 3 GiB each fit on their own,
    // but the second ends beyond 4 GiB and fails.
    m_ok = m_ok && m_out->pos() <= 0xffffffffLL && patchHeader(offset, crc, size);
    addCentral(name, modified, crc, size, offset, false);
    return m_ok;
}

bool ZipWriter::finish()
{
    // The end record must point to the central directory, so its start is noted before it is
    // written.
    const qint64 start = m_out->pos();
    QByteArray end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, quint32(m_entries));
    put16(end, quint32(m_entries));
    put32(end, quint32(m_central.size()));
    put32(end, quint32(start));
    put16(end, 0);
    // The entry count has only 16 bits. The check comes before the writes, so a count that put16
    // has truncated never reaches the device.
    m_ok = m_ok && m_entries <= 0xffff && m_out->write(m_central) == m_central.size()
        && m_out->write(end) == end.size();
    return m_ok;
}
