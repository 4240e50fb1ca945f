// File transfers of DiskAPIClient: the download and upload addresses and the streamed
// transfers themselves.

#include "diskapiclient.h"

#include "diskapiclient_p.h"
#include "downloadsink.h"
#include "httpexchange.h"
#include "streamdigest.h"
#include "systemerrors.h"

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
        throw TransferError(u"Превышено время ожидания ответа сервера"_s);
    case HttpExchange::Outcome::NetworkError:
        throw TransferError(result.errorString);
    case HttpExchange::Outcome::SinkError:
    case HttpExchange::Outcome::SourceError:
        throw FileError(result.errorString);
    case HttpExchange::Outcome::Cancelled:
        throw TransferError::cancelled();
    case HttpExchange::Outcome::NotHttp:
        throw DiskAPIError::transport(statusText);
    case HttpExchange::Outcome::Finished:
        if (result.status < 200 || result.status > 299)
            throw DiskAPIError::transport(statusText);
        return;
    }
}

// A download asks for the whole file: a 206 passes only when its Content-Range (if it has one)
// says the body is the whole file, from its first byte to its last.
bool isWholeFile(const HttpExchange::Result &result)
{
    if (result.status != 206 || result.contentRange.isEmpty())
        return true;
    static const QRegularExpression range(u"^bytes\\s+(\\d+)-(\\d+)/(\\d+)$"_s);
    const auto match = range.match(QString::fromLatin1(result.contentRange.trimmed()));
    if (!match.hasMatch())
        return false;
    return match.captured(1).toLongLong() == 0 && match.captured(2).toLongLong() == result.bytes - 1
        && match.captured(3).toLongLong() == result.bytes;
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
    const Reply reply =
        co_await send(std::move(request));
    const auto link = DiskAPIDetail::decodeBody<LinkResponse>(reply.body);
    co_return transferAddress(link.href, u"Некорректная ссылка скачивания"_s);
}

QCoro::Task<TransferResult> DiskAPIClient::downloadFile(QString path, QString localPath,
                                                        TransferProgress progress,
                                                        std::shared_ptr<TransferCancel> cancel,
                                                        TransferDigest digest)
{
    throwIfCancelled(cancel);
    const QUrl address = co_await downloadURL(path);
    throwIfCancelled(cancel);

    // A folder with contents is never replaced: refused before anything is fetched. The sink
    // creates the missing folders and its temporary file only once a 2xx body starts, and
    // removes both again unless the download completes.
    DownloadSink::checkDestination(localPath);
    DownloadSink sink(localPath);
    if (digest == TransferDigest::md5)
        sink.computeMd5(cancel);

    Request request;
    request.url = address;
    request.method = "GET";
    HttpExchange::Options options;
    options.idleMs = d->idleMs;
    options.wholeMs = d->wholeMs;
    options.downloadSink = &sink;
    options.cancel = cancel;
    options.progress = progress;
    const HttpExchange::Result result =
        co_await HttpExchange::perform(d->manager, std::move(request), m_token, options);
    checkTransfer(result, u"Ошибка скачивания"_s);
    if (!isWholeFile(result))
        throw DiskAPIError::transport(u"Ошибка скачивания"_s);

    QString md5;
    if (digest == TransferDigest::md5) {
        // The hash trails the bytes written by a little; what is left of it is awaited here.
        md5 = co_await sink.md5();
        throwIfCancelled(cancel);
        if (md5.isEmpty())
            throw SystemErrors::fileError(u"Не удалось прочитать файл"_s, localPath, sink.md5ErrorNumber());
    }
    throwIfCancelled(cancel);
    sink.commit();
    co_return finishedTransfer(result, std::move(md5), progress);
}

QCoro::Task<QUrl> DiskAPIClient::uploadURL(QString path, bool overwrite)
{
    Request request = makeRequest(
        u"resources/upload"_s, "GET",
        {{u"path"_s, diskPath(path)}, {u"overwrite"_s, DiskAPIDetail::boolText(overwrite)}});
    const Reply reply = co_await send(std::move(request));
    const auto link = DiskAPIDetail::decodeBody<LinkResponse>(reply.body);
    co_return transferAddress(link.href, u"Некорректная ссылка загрузки"_s);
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
        throw SystemErrors::fileError(u"Не удалось открыть файл"_s, localPath, EISDIR);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        throw SystemErrors::fileError(u"Не удалось открыть файл"_s, localPath, errno);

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
    // Not stopped by a cancel: once the reply is in, what is left of the hash (at most its
    // queue) is finished, and a late cancel changes nothing, as for an upload without it.
    std::unique_ptr<StreamDigest> md5Digest;
    if (digest == TransferDigest::md5) {
        md5Digest = std::make_unique<StreamDigest>();
        options.digest = md5Digest.get();
    }
    const HttpExchange::Result result =
        co_await HttpExchange::perform(d->manager, std::move(request), QString(), options);
    if (result.outcome == HttpExchange::Outcome::SourceError)
        throw FileError(u"Не удалось прочитать файл «"_s + localPath + u"»: "_s + result.errorString);
    checkTransfer(result, u"Ошибка загрузки"_s);
    QString md5;
    if (md5Digest) {
        md5Digest->finish();
        md5 = co_await md5Digest->result();
    }
    co_return finishedTransfer(result, std::move(md5), progress);
}
