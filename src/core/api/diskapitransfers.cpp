// File transfers of DiskAPIClient: the download and upload addresses and the streamed
// transfers themselves.

#include "diskapiclient.h"

#include "diskapiclient_p.h"
#include "httpexchange.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <filesystem>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

const QString PartialPrefix = u".nimbrel-download-"_s;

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

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString systemMessage(const std::error_code &error)
{
    return QString::fromLocal8Bit(error.message());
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

// Moves the complete temporary file over destination. An empty folder in the way is removed;
// a folder with contents is never deleted to make room for a file.
void replaceWith(QTemporaryFile &temporary, const QString &destination)
{
    std::error_code error;
    const std::filesystem::path target = fsPath(destination);
    const auto status = std::filesystem::symlink_status(target, error);
    if (std::filesystem::is_directory(status)) {
        if (!std::filesystem::remove(target, error))
            throw FileError(u"Не удалось заменить папку «"_s + destination + u"» файлом: "_s
                            + systemMessage(error));
    }
    // The temporary file is private to its owner; the file takes the old file's permissions, or
    // those of any new file.
    namespace fs = std::filesystem;
    fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
        | fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    if (fs::is_regular_file(status)) {
        mode = status.permissions();
    } else {
#ifdef Q_OS_UNIX
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~fs::perms(mask);
#endif
    }
    fs::permissions(fsPath(temporary.fileName()), mode, error);

    // rename() replaces the old entry in one step, and replaces a symbolic link itself rather
    // than writing through it.
    std::filesystem::rename(fsPath(temporary.fileName()), target, error);
    if (error)
        throw FileError(u"Не удалось сохранить файл «"_s + destination + u"»: "_s
                        + systemMessage(error));
    temporary.setAutoRemove(false);
}

void throwIfCancelled(const std::shared_ptr<TransferCancel> &cancel)
{
    if (cancel && cancel->isCancelled())
        throw TransferError::cancelled();
}

// Writes the file's data through to the disk, so that the rename that follows never puts a file
// in place whose contents a crash could still lose.
void syncToDisk(QFile &file, const QString &shownPath)
{
    if (!file.flush())
        throw FileError(u"Не удалось записать файл «"_s + shownPath + u"»: "_s + file.errorString());
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0)
        throw FileError(u"Не удалось записать файл «"_s + shownPath + u"»: "_s
                        + systemMessage(std::error_code(errno, std::generic_category())));
#endif
}

TransferResult finishedTransfer(const HttpExchange::Result &result, const QCryptographicHash &digest,
                                const TransferProgress &progress)
{
    TransferResult done{result.bytes, QString::fromLatin1(digest.result().toHex())};
    if (progress)
        progress(done.bytes, done.bytes);
    return done;
}

} // namespace

bool DiskAPIClient::isPartialDownloadName(const QString &fileName)
{
    return fileName.startsWith(PartialPrefix);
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
                                                        std::shared_ptr<TransferCancel> cancel)
{
    throwIfCancelled(cancel);
    const QUrl address = co_await downloadURL(path);
    throwIfCancelled(cancel);

    const QFileInfo destination(localPath);
    const QString folder = destination.absolutePath();
    std::error_code error;
    std::filesystem::create_directories(fsPath(folder), error);
    if (error)
        throw FileError(u"Не удалось создать папку «"_s + folder + u"»: "_s + systemMessage(error));

    // The contents go to a hidden temporary file next to the destination (same file system, so
    // the final rename is atomic); it is removed on every failure, leaving the old file intact.
    QTemporaryFile temporary(QDir(folder).filePath(PartialPrefix + u"XXXXXX"_s));
    temporary.setAutoRemove(true);
    if (!temporary.open())
        throw FileError(u"Не удалось создать временный файл в папке «"_s + folder + u"»: "_s
                        + temporary.errorString());

    Request request;
    request.url = address;
    request.method = "GET";
    QCryptographicHash digest(QCryptographicHash::Md5);
    HttpExchange::Options options;
    options.idleMs = d->idleMs;
    options.wholeMs = d->wholeMs;
    options.downloadSink = &temporary;
    options.cancel = cancel;
    options.progress = progress;
    options.digest = &digest;
    const HttpExchange::Result result =
        co_await HttpExchange::perform(d->manager, std::move(request), m_token, options);
    checkTransfer(result, u"Ошибка скачивания"_s);

    syncToDisk(temporary, localPath);
    temporary.close();
    throwIfCancelled(cancel);
    replaceWith(temporary, destination.absoluteFilePath());
    co_return finishedTransfer(result, digest, progress);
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
                                                      std::shared_ptr<TransferCancel> cancel)
{
    throwIfCancelled(cancel);
    const QUrl address = co_await uploadURL(path, overwrite);
    throwIfCancelled(cancel);

    QFile file(localPath);
    if (QFileInfo(localPath).isDir())
        throw FileError(u"Не удалось открыть файл «"_s + localPath + u"»: это папка"_s);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(u"Не удалось открыть файл «"_s + localPath + u"»: "_s + file.errorString());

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
    QCryptographicHash digest(QCryptographicHash::Md5);
    options.cancel = cancel;
    options.progress = progress;
    options.digest = &digest;
    const HttpExchange::Result result =
        co_await HttpExchange::perform(d->manager, std::move(request), QString(), options);
    checkTransfer(result, u"Ошибка загрузки"_s);
    co_return finishedTransfer(result, digest, progress);
}
