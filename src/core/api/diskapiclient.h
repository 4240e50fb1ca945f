#pragma once

#include "errors.h"
#include "networksettings.h"
#include "records.h"
#include "transfercontrol.h"
#include "platform/serviceconfig.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>

class QIODevice;

// The program's only way to the service's REST API, for one token.
//
// Every operation is a coroutine on the thread that owns the client (the UI thread); requests of
// different callers overlap freely on the client's one libcurl multi handle (CurlMulti). Failures are thrown:
// DiskAPIError for API failures, FileError for local file-system failures of a transfer,
// TransferError where the network layer fails during a transfer. The client never retries and
// never changes its token.
//
// Callers that may outlive a suspended operation keep the client alive with a shared pointer
// (the sync run does); the store drops its pointer at sign-out.
//
// The token is only ever sent to addresses that ServiceConfig::isSafeForToken() accepts.
// Redirects are followed by the client itself: "Authorization" is dropped when scheme, host or
// port change, and https -> http is refused.
class DiskAPIClient : public QObject
{
    Q_OBJECT
public:
    using Query = QList<QPair<QString, QString>>;

    struct Request {
        QUrl url;
        QByteArray method; // "GET", "PUT", "POST", "DELETE"
        QByteArray body;   // only publishing sends one
        QList<QPair<QByteArray, QByteArray>> headers; // besides Authorization/Accept/User-Agent
        bool authorize = true;
        // Asks for a compressed reply. Off for replies of a few hundred bytes (a transfer
        // address), where compressing costs both ends more than it saves on the wire.
        bool compressed = true;
        // The memory of an earlier reply's body, which this reply's body fills again (its bytes
        // are dropped): a listing's pages land in memory already in use, not in fresh pages.
        QByteArray replyRoom;
    };
    struct Reply {
        int status = 0;
        QByteArray body;
    };

    DiskAPIClient(QString token, ServiceConfig config, QObject *parent = nullptr);
    ~DiskAPIClient() override;

    const ServiceConfig &config() const { return m_config; }

    // Time-outs: no data for idleMs (60 s) or a whole request longer than wholeMs (600 s) ends
    // the request in a transport failure. Tests shorten them.
    void setTimeouts(int idleMs, int wholeMs);
    // Runs on the worker thread that writes a finished download through to the disk, right
    // before it does (a test holds the flush with it to show the client going on meanwhile).
    void setBeforeDownloadFlush(std::function<void()> hook);

    // The proxy, extra CA file and transfer rate limits of every request from now on (requests
    // already running keep their proxy and trust store; the rate limits, shared by all transfers
    // of a direction, apply to them too). The default: the system's proxy, its trust store, no
    // limits.
    void setNetworkSettings(NetworkSettings settings);
    const NetworkSettings &networkSettings() const;

    // --- read operations ---
    QCoro::Task<DiskInfo> diskInfo();
    QCoro::Task<DiskResource> resource(QString path, qint64 limit = 500, qint64 offset = 0);
    // The children of a folder as listing() gives them.
    QCoro::Task<QList<DiskResource>> listDirectory(QString path);
    // Every child of a folder, in pages of 500; a file gives an empty list. A listing with more
    // items than the total the service gave, or of more than MaxListingPages pages, fails
    // (DiskAPIError::transport): the service is at fault. One that ends short of its total (a
    // folder that lost children meanwhile, or a faulty server) gives what it has and says so.
    static constexpr qint64 MaxListingPages = 4000;
    struct Listing {
        QList<DiskResource> items;
        std::optional<qint64> total; // as the first page gave it
        bool isShort() const { return total && items.size() < *total; }
    };
    QCoro::Task<Listing> listing(QString path);

    // --- resource operations ---
    QCoro::Task<void> createDirectory(QString path);
    QCoro::Task<void> copy(QString from, QString to, bool overwrite);
    QCoro::Task<void> move(QString from, QString to, bool overwrite);
    QCoro::Task<void> remove(QString path, bool permanently); // "delete" in the API's terms
    QCoro::Task<QList<DiskResource>> listTrash();
    QCoro::Task<void> restoreFromTrash(QString path, std::optional<QString> name = std::nullopt);
    QCoro::Task<void> emptyTrash();
    QCoro::Task<void> waitOperation(QString operationId, double timeoutSeconds);
    QCoro::Task<QList<DiskResource>> lastUploaded(int limit);
    QCoro::Task<QList<DiskResource>> recentlyModified(int limit);
    QCoro::Task<DiskResource> publicResource(QString publicKey);

    // --- file transfers ---
    QCoro::Task<QUrl> downloadURL(QString path);
    // Streams to a temporary file in the destination's folder, writes it through to the disk
    // and renames it over localPath only once a 2xx reply has arrived whole. On failure
    // (cancellation included) the temporary file is removed and an existing destination is left
    // untouched. See TransferProgress and TransferCancel for progress and cancel. The result's
    // MD5 is of the bytes received, and computed only when digest asks for it (TransferDigest).
    // A download cut off midway resumes from the bytes it has where the server honours a range
    // request. expectedSize, when known (the size a listing gave), bounds the body: a longer one
    // fails the download. With TransferFlush::byCaller the bytes go straight into localPath, a
    // name of the caller's own that must not exist yet, neither written through nor renamed:
    // the caller flushes the file (many at once) and gives it its name before it relies on it.
    QCoro::Task<TransferResult> downloadFile(QString path, QString localPath, TransferProgress progress = {},
                                             std::shared_ptr<TransferCancel> cancel = {},
                                             TransferDigest digest = TransferDigest::none,
                                             qint64 expectedSize = -1,
                                             TransferFlush flush = TransferFlush::writeThrough);
    // True for the hidden temporary files that downloads write before their final rename; such
    // a file is never a user's file (a folder walk skips it).
    static bool isPartialDownloadName(const QString &fileName);
    QCoro::Task<QUrl> uploadURL(QString path, bool overwrite);
    // Streams localPath to the upload address (which never receives the token). The result's
    // size is that of the bytes sent, and so is its MD5, computed only when digest asks for it.
    // A cancel noticed before the reply arrived fails the upload; the service may then hold
    // nothing or a partial upload it discards.
    QCoro::Task<TransferResult> uploadFile(QString localPath, QString path, bool overwrite,
                                           TransferProgress progress = {},
                                           std::shared_ptr<TransferCancel> cancel = {},
                                           TransferDigest digest = TransferDigest::none);

    // --- publishing ---
    QCoro::Task<QString> publish(QString path, ShareAccessSettings settings);
    QCoro::Task<void> unpublish(QString path);

    // --- request core (public for tests) ---
    // "disk:" or "trash:" paths unchanged; otherwise "disk:" + path with a leading "/".
    static QString diskPath(const QString &path);
    // baseURL + "/" + relativePath, query pairs in order, each percent-encoded as a query
    // component. Throws DiskAPIError::transport("Некорректный URL") when no address results.
    Request makeRequest(const QString &relativePath, const QByteArray &method,
                        const Query &query = {}) const;
    // Performs the request; maps the status (200/201/202/204 succeed) and builds the message of
    // a server failure. Throws DiskAPIError.
    QCoro::Task<Reply> send(Request request);
    // The publish request body for settings, as compact JSON.
    static QByteArray publishBody(const ShareAccessSettings &settings);

private:
    struct Private;
    std::unique_ptr<Private> d;
    ServiceConfig m_config;
    QString m_token;
};
