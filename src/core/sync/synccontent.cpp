/*
 * Tells whether a local file has the bytes of a cloud item, comparing sizes first so that a
 * mismatch costs no read, then the md5.
 */
#include "synccontent.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <QCoroTimer>

#include <chrono>

QCoro::Task<bool> cloudHoldsFile(DiskResource item, QString localPath)
{
    const QFileInfo local(localPath);
    if (item.isDir() || !item.size || *item.size != local.size())
        co_return false;
    if (!item.md5 || item.md5->isEmpty())
        co_return false; // nothing to check the content against
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        co_return false;
    QCryptographicHash hash(QCryptographicHash::Md5);
    constexpr qint64 Slice = 1 << 20;
    for (int slices = 1; !file.atEnd(); ++slices) {
        const QByteArray chunk = file.read(Slice);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            co_return false;
        hash.addData(chunk);
        // After every eighth slice, at most 8 MiB of reading, the zero sleep hands control to the
        // event loop before hashing goes on.
        if (slices % 8 == 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    co_return QString::fromLatin1(hash.result().toHex()).compare(item.md5->hex(), Qt::CaseInsensitive) == 0;
}
