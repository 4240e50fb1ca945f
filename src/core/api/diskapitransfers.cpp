// File transfers of DiskAPIClient: the download and upload addresses and the streamed
// transfers themselves.

#include "diskapiclient.h"

#include "diskapiclient_p.h"
#include "downloadsink.h"
#include "httpexchange.h"
#include "streamdigest.h"
#include "systemerrors.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <QCoroFuture>

#include <cerrno>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// href as a fetchable address, or transport(invalidText).
QUrl transferAddress(const QString &href, const QString &invalidText)
{
    const QUrl url(href, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (href.isEmpty() || !url.isValid() || url.host().isEmpty()
        || (scheme != u"http"_s && scheme != u"https"_s))
        throw DiskAPIError::transport(invalidText);
    return url;
}

// Turns a failed exchange of a transfer into its error; returns normally for a 2xx reply.
void checkTransfer(const HttpExchange::Result &result, const QString &statusText)
{
    switch (result.outcome) {
    case HttpExchange::Outcome::TimedOut:
        throw TransferError(
            QCoreApplication::translate("DiskAPIClient", "Превышено время ожидания ответа сервера"));
    case HttpExchange::Outcome::NetworkError:
        throw TransferError(result.errorString);
    case HttpExchange::Outcome::SinkError:
    case HttpExchange::Outcome::SourceError:
        throw FileError(result.errorString);
    case HttpExchange::Outcome::Cancelled:
        throw TransferError::cancelled();
    case HttpExchange::Outcome::BadReply: // the address answered, with more than it may
        throw DiskAPIError::refusedTransfer(result.errorString);
    case HttpExchange::Outcome::NotHttp:
        throw DiskAPIError::refusedTransfer(statusText);
    case HttpExchange::Outcome::Finished:
        if (result.status < 200 || result.status > 299)
            throw DiskAPIError::refusedTransfer(statusText);
        return;
    }
}

struct ContentRange {
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = 0;
};

// "bytes FIRST-LAST/TOTAL", plain decimal numbers in order.
std::optional<ContentRange> parseContentRange(const QByteArray &header)
{
    static const QRegularExpression pattern(u"^bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18})$"_s);
    const auto match = pattern.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch())
        return std::nullopt;
    ContentRange range{match.captured(1).toLongLong(), match.captured(2).toLongLong(), match.captured(3).toLongLong()};
    if (range.first > range.last || range.last >= range.total)
        return std::nullopt;
    return range;
}

// A download asks for the whole file: a 206 passes only when its Content-Range (if it has one)
// says the body is the whole file, from its first byte to its last.
bool isWholeFile(const HttpExchange::Result &result)
{
    if (result.status != 206 || result.contentRange.isEmpty())
        return true;
    const std::optional<ContentRange> range = parseContentRange(result.contentRange);
    return range && range->first == 0 && range->last == result.bytes - 1 && range->total == result.bytes;
}

void throwIfCancelled(const std::shared_ptr<TransferCancel> &cancel)
{
    if (cancel && cancel->isCancelled())
        throw TransferError::cancelled();
}

TransferResult finishedTransfer(const HttpExchange::Result &result, QString md5, const TransferProgress &progress)
{
    TransferResult done{result.bytes, std::move(md5)};
    if (progress)
        progress(done.bytes, done.bytes);
    return done;
}

} // namespace

bool DiskAPIClient::isPartialDownloadName(const QString &fileName)
{
    return DownloadSink::isPartialName(fileName);
}

QCoro::Task<QUrl> DiskAPIClient::downloadURL(QString path)
{
    Request request = makeRequest(u"resources/download"_s, "GET", {{u"path"_s, diskPath(path)}});
    request.compressed = false; // a short link
    const Reply reply = co_await send(std::move(request));
    const auto link = DiskAPIDetail::decodeBody<LinkResponse>(reply.body);
    co_return transferAddress(
        link.href, QCoreApplication::translate("DiskAPIClient", "Некорректная ссылка скачивания"));
}

QCoro::Task<TransferResult> DiskAPIClient::downloadFile(QString path, QString localPath,
                                                        TransferProgress progress,
                                                        std::shared_ptr<TransferCancel> cancel,
                                                        TransferDigest digest, qint64 expectedSize,
                                                        TransferFlush flush)
{
    throwIfCancelled(cancel);
    const QUrl address = co_await downloadURL(path);
    throwIfCancelled(cancel);

    // A folder with contents is never replaced: refused before anything is fetched. The sink
    // creates the missing folders and its temporary file only once a 2xx body starts, and
    // removes both again unless the download completes.
    DownloadSink::checkDestination(localPath);
    DownloadSink sink(localPath);
    sink.setInPlace(flush == TransferFlush::byCaller);
    sink.setBeforeFlush(d->beforeDownloadFlush);
    if (digest == TransferDigest::md5)
        sink.computeMd5(cancel);

    // A download cut off after some bytes resumes with a range request, up to MaxResumes times
    // while each attempt brings more; a server that answers it with the whole file again
    // (200) starts it over, and a 206 for any other range than the rest of the same file fails
    // it. The bytes are checked as a whole at the end as before.
    constexpr int MaxResumes = 2;
    qint64 fileSize = -1; // the whole file's size, once a reply has given it
    HttpExchange::Result result;
    for (int attempt = 0;; ++attempt) {
        const qint64 from = sink.written();
        Request request;
        request.url = address;
        request.method = "GET";
        if (from > 0)
            request.headers.append({"Range", "bytes=" + QByteArray::number(from) + '-'});
        HttpExchange::Options options;
        options.idleMs = d->idleMs;
        options.wholeMs = d->wholeMs;
        options.downloadSink = &sink;
        options.sinkLimit = expectedSize >= 0 ? expectedSize - from : -1;
        options.cancel = cancel;
        if (progress) {
            options.progress = [progress, &sink, &fileSize](qint64, qint64 total) {
                progress(sink.written(), fileSize >= 0 ? fileSize : total);
            };
        }
        options.acceptHead = [&sink, &fileSize, from, expectedSize](int status, const QByteArray &contentRange,
                                                                   const QByteArray &contentLength, qint64 *sinkLimit) {
            bool known = false;
            const qint64 length = contentLength.toLongLong(&known);
            if (status == 200 && known)
                fileSize = length;
            if (from == 0 || status != 206) {
                // The whole file again: it starts over.
                if (from > 0 && !sink.restart())
                    return false;
                if (expectedSize >= 0)
                    *sinkLimit = expectedSize;
                return true;
            }
            const std::optional<ContentRange> range = parseContentRange(contentRange);
            return range && range->first == from && range->last + 1 == range->total
                && (fileSize < 0 || range->total == fileSize) && (expectedSize < 0 || range->total == expectedSize);
        };
        result = co_await HttpExchange::perform(d->multi, std::move(request), m_token, std::move(options));
        const bool interrupted = result.outcome == HttpExchange::Outcome::NetworkError
            || result.outcome == HttpExchange::Outcome::TimedOut;
        if (!interrupted || attempt >= MaxResumes || sink.written() <= from)
            break;
        qCInfo(lcApi).noquote() << "download interrupted after" << sink.written() << "bytes; resuming";
    }
    checkTransfer(result, QCoreApplication::translate("DiskAPIClient", "Ошибка скачивания"));
    if (sink.written() == result.bytes && !isWholeFile(result))
        throw DiskAPIError::refusedTransfer(
            QCoreApplication::translate("DiskAPIClient", "Ошибка скачивания"));

    // Every byte is there: the disk takes them while the hash ends.
    sink.startFlush();
    QString md5;
    if (digest == TransferDigest::md5) {
        // The hash trails the bytes written by a little; what is left of it is awaited here.
        md5 = co_await sink.md5();
        throwIfCancelled(cancel);
        if (md5.isEmpty())
            throw SystemErrors::fileError(
                QCoreApplication::translate("DiskAPIClient", "Не удалось прочитать файл"), localPath,
                sink.md5ErrorNumber());
    }
    throwIfCancelled(cancel);
    const qint64 bytes = sink.written();
    co_await sink.commit();
    TransferResult done{bytes, std::move(md5)};
    if (progress)
        progress(done.bytes, done.bytes);
    co_return done;
}

QCoro::Task<QUrl> DiskAPIClient::uploadURL(QString path, bool overwrite)
{
    Request request = makeRequest(
        u"resources/upload"_s, "GET",
        {{u"path"_s, diskPath(path)}, {u"overwrite"_s, DiskAPIDetail::boolText(overwrite)}});
    request.compressed = false; // a short link
    const Reply reply = co_await send(std::move(request));
    const auto link = DiskAPIDetail::decodeBody<LinkResponse>(reply.body);
    co_return transferAddress(
        link.href, QCoreApplication::translate("DiskAPIClient", "Некорректная ссылка загрузки"));
}

QCoro::Task<TransferResult> DiskAPIClient::uploadFile(QString localPath, QString path, bool overwrite,
                                                      TransferProgress progress,
                                                      std::shared_ptr<TransferCancel> cancel,
                                                      TransferDigest digest)
{
    throwIfCancelled(cancel);
    const QUrl address = co_await uploadURL(path, overwrite);
    throwIfCancelled(cancel);

    QFile file(localPath);
    if (QFileInfo(localPath).isDir())
        throw SystemErrors::fileError(
            QCoreApplication::translate("DiskAPIClient", "Не удалось открыть файл"), localPath, EISDIR);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        throw SystemErrors::fileError(
            QCoreApplication::translate("DiskAPIClient", "Не удалось открыть файл"), localPath, errno);

    // The upload address is the storage's own: it never receives the token.
    Request request;
    request.url = address;
    request.method = "PUT";
    request.authorize = false;
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    HttpExchange::Options options;
    options.idleMs = d->idleMs;
    options.wholeMs = d->wholeMs;
    options.uploadBody = &file;
    options.cancel = cancel;
    options.progress = progress;
    // The hash reads the file again through its own reads (pread, from its start) as far as
    // the body has been sent: the same bytes, from the page cache, on a thread of its own that
    // never holds the body back, so the hash and the sending (and the storage's work after the
    // last byte) overlap. A file changed meanwhile gives a hash that the cloud's does not match.
    // Not stopped by a cancel: once the reply is in, what is left of the hash is finished, and a
    // late cancel changes nothing, as for an upload without it.
    std::unique_ptr<StreamDigest> md5Digest;
    if (digest == TransferDigest::md5) {
        md5Digest = std::make_unique<StreamDigest>(file.handle(), nullptr);
        options.digest = md5Digest.get();
    }
    const HttpExchange::Result result =
        co_await HttpExchange::perform(d->multi, std::move(request), QString(), options);
    if (result.outcome == HttpExchange::Outcome::SourceError)
        throw FileError(QCoreApplication::translate("DiskAPIClient", "Не удалось прочитать файл %1: %2")
                            .arg(SystemErrors::quoted(localPath), result.errorString));
    checkTransfer(result, QCoreApplication::translate("DiskAPIClient", "Ошибка загрузки"));
    QString md5;
    if (md5Digest) {
        md5Digest->finish();
        md5 = co_await md5Digest->result();
        if (md5.isEmpty())
            throw SystemErrors::fileError(
                QCoreApplication::translate("DiskAPIClient", "Не удалось прочитать файл"), localPath,
                md5Digest->errorNumber());
    }
    co_return finishedTransfer(result, std::move(md5), progress);
}
