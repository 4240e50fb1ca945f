// The transfer addresses handed out by resources/download and resources/upload.
#include "connections.h"
#include "devserverprivate.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

using namespace Qt::StringLiterals;
using DevWire::HttpError;

namespace {

// Upper bound of one file read in a download and flush threshold of an upload, so memory use per
// transfer does not grow with the file.
constexpr size_t ChunkBytes = 1 << 20;

// Owns the descriptor and the read buffer of one download. It is held by shared_ptr because the
// content provider is stored as a copyable callable and runs after the handler has returned; the
// last copy to go closes the file.
struct OpenFile {
    int fd = -1;
    std::vector<char> buffer;
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

void DevServer::Private::download(DevCall &call, const QString &id)
{
    QString rel;
    {
        // Copy the path and release the lock before touching the disk, so a long transfer does not
        // block other requests. The entry stays registered, so unlike an upload key it can be used
        // again.
        std::lock_guard guard(lock);
        const auto it = downloads.constFind(id);
        if (it == downloads.cend())
            throw DevWire::notFound();
        rel = it->rel;
    }
    DiskStore &disk = store();
    const DiskStore::Loc loc = disk.resolve(DiskStore::diskPath(rel));
    if (disk.isDir(loc)) {
        downloadFolderAsZip(call, loc);
        return;
    }
    if (!disk.isFile(loc))
        throw DevWire::notFound();

    // O_NOFOLLOW makes the open fail if the last path component is a symbolic link. A failed open
    // is passed on as -1, which streamFile answers with 404.
    const int fd = ::open(QFile::encodeName(loc.abs).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    streamFile(call, fd, rel.mid(rel.lastIndexOf(u'/') + 1));
}

// Takes ownership of fd at once, so it is closed on the 404 and 416 paths too. The size is fixed
// here by fstat and later bounds every read.
void DevServer::Private::streamFile(DevCall &call, int fd, const QString &name)
{
    auto file = std::make_shared<OpenFile>();
    file->fd = fd;
    struct stat st{};
    if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw DevWire::notFound();
    const size_t size = size_t(st.st_size);
    const Fault fault = call.fault.value_or(Fault{});
    const int peerPort = call.req.remote_port;
    // httplib cuts the body to a requested range itself; the status has to say so, and a
    // range that starts beyond the end cannot be served.
    for (const auto &[first, last] : call.req.ranges) {
        // With 100 bytes, a range from 99 is served and one from 100 gets 416. A negative first
        // marks a suffix range, which has no start to check.
        if (first >= 0 && size_t(first) >= size) {
            call.res.status = 416;
            call.res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
    }
    call.res.status = call.req.ranges.empty() ? 200 : 206;
    call.res.set_header("Content-Disposition",
                        "attachment; filename*=UTF-8''" + DevWire::encodeComponent(name).toStdString());
    // Served as application/octet-stream: httplib neither compresses nor holds it back.
    call.res.set_content_provider(
        size, "application/octet-stream",
        [this, file, size, fault, peerPort](size_t offset, size_t length, httplib::DataSink &sink) {
            // The limit is a position in the file, not a count of bytes sent. With dropAfterBytes
            // 1000, a full download stops after 1000 bytes, while a range starting at 2000 is cut
            // before its first byte. A stall without a byte count sends no body at all.
            const size_t limit = fault.dropAfterBytes >= 0 ? std::min(size, size_t(fault.dropAfterBytes))
                : fault.stall                              ? 0
                                                           : size;
            if (offset >= limit) {
                if (fault.stall)
                    stallUntilGone(peerPort);
                return false;
            }
            if (file->buffer.empty())
                file->buffer.resize(ChunkBytes);
            const size_t want = std::min({length, ChunkBytes, limit - offset});
            const ssize_t got = ::pread(file->fd, file->buffer.data(), want, off_t(offset));
            // Zero means the file has shrunk since fstat. The announced length can no longer be
            // met, so the transfer is aborted.
            if (got <= 0)
                return false;
            return sink.write(file->buffer.data(), size_t(got));
        });
}

// Receives the body into a temporary file and moves it to the target only when it is complete, so
// a failed upload leaves an existing target untouched.
void DevServer::Private::upload(DevCall &call, const QString &key)
{
    Ticket ticket;
    qint64 total;
    {
        std::lock_guard guard(lock);
        const auto it = uploads.constFind(key);
        if (key.isEmpty() || it == uploads.cend())
            throw DevWire::notFound();
        ticket = *it;
        total = quota;
    }
    DiskStore &disk = store();
    const DiskStore::Loc target = disk.resolve(DiskStore::diskPath(ticket.rel));
    if (disk.exists(target) && !ticket.overwrite)
        throw DevWire::conflict(u"Ресурс уже существует."_s);

    // -1 stands for a missing Content-Length and turns off the length comparison after the
    // transfer.
    qint64 declared = -1;
    if (call.req.has_header("Content-Length"))
        declared = qint64(std::stoll(call.req.get_header_value("Content-Length")));
    // The file being replaced counts as free space: with a quota of 100, 90 used and an old file
    // of 30, the new one may have 40 bytes.
    const qint64 room = total - disk.usedSpace() + disk.sizeOf(target);
    if (declared > room)
        throw DevWire::insufficientSpace(); // the dispatcher drains the body first

    const Fault fault = call.fault.value_or(Fault{});
    const QString temp = disk.newIncomingFile();
    const int fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw HttpError(500, u"Не удалось сохранить файл."_s, u"InternalError"_s);

    std::vector<char> buffer;
    buffer.reserve(ChunkBytes);
    qint64 received = 0;
    bool writeFailed = false;
    bool overQuota = false;
    bool cut = false;
    // Writes the whole buffer, continuing after short writes. A failure only sets the flag, which
    // the body callback and the checks below act on.
    const auto flush = [&] {
        size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
            if (n <= 0) {
                writeFailed = true;
                break;
            }
            done += size_t(n);
        }
        buffer.clear();
    };
    bool complete = true;
    if (call.hasBody()) {
        complete = (*call.reader)([&](const char *data, size_t length) {
            size_t take = length;
            // With dropAfterBytes 100 and 60 bytes received, a piece of 64 is trimmed to 40 and
            // ends the upload. A body of exactly 100 bytes is cut as well.
            if (fault.dropAfterBytes >= 0 && received + qint64(length) >= fault.dropAfterBytes) {
                take = size_t(fault.dropAfterBytes - received);
                cut = true;
            }
            buffer.insert(buffer.end(), data, data + take);
            received += qint64(take);
            // Needed although the declared length was checked, because a body without
            // Content-Length shows its size only as it arrives.
            if (received > room) {
                overQuota = true;
                return false;
            }
            if (buffer.size() >= ChunkBytes)
                flush();
            return !cut && !writeFailed;
        });
        call.bodyConsumed = true;
    }
    flush();
    ::close(fd);

    const bool whole = complete && !cut && !writeFailed && !overQuota && (declared < 0 || received == declared);
    // A stalled upload is thrown away even when it arrived whole.
    if (!whole || fault.stall)
        QFile::remove(temp);
    // The specific causes come first, since each of them also makes whole false and would
    // otherwise be reported as an interrupted upload.
    if (cut) {
        dropConnection(call);
        return;
    }
    if (overQuota) {
        // Unread body bytes may still be on the connection and would be taken for the next request
        // if it stayed open.
        call.res.set_header("Connection", "close");
        throw DevWire::insufficientSpace();
    }
    if (writeFailed)
        throw HttpError(500, u"Не удалось сохранить файл."_s, u"InternalError"_s);
    if (!whole) {
        // The client went away or sent less than it announced: nothing is kept.
        call.res.set_header("Connection", "close");
        throw DevWire::badRequest(u"Загрузка прервана."_s);
    }
    if (fault.stall) {
        stallUntilGone(call.req.remote_port);
        dropConnection(call);
        return;
    }
    // Commit before removing the key: if the commit throws, the key stays registered.
    disk.commitUpload(temp, target, ticket.overwrite);
    {
        std::lock_guard guard(lock);
        uploads.remove(key); // the key is good for one upload
    }
    call.res.status = 201;
}
