#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QIODevice;

// Writes an uncompressed ZIP archive (UTF-8 names, no ZIP64: at most 4 GiB) to a seekable
// device: folder downloads and the demo's archives.
class ZipWriter
{
public:
    explicit ZipWriter(QIODevice *out);

    bool addFolder(const QString &name); // "name/"
    bool addData(const QString &name, const QByteArray &data, const QDateTime &modified = {});
    bool addFile(const QString &name, const QString &localPath, const QDateTime &modified);
    bool finish(); // writes the central directory

private:
    bool writeHeader(const QString &name, const QDateTime &modified, qint64 &headerOffset);
    bool patchHeader(qint64 headerOffset, quint32 crc, qint64 size);
    void addCentral(const QString &name, const QDateTime &modified, quint32 crc, qint64 size,
                    qint64 headerOffset, bool folder);

    QIODevice *m_out;
    QByteArray m_central;
    int m_entries = 0;
    bool m_ok = true;
};

// CRC-32 (IEEE) of data, continuing from crc.
quint32 zipCrc32(quint32 crc, const char *data, qsizetype size);
