#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

// The local stand-in for the cloud storage service: its REST API served from a real folder on
// disk, plus the transfer addresses it hands out, an authorisation page and test controls.
// Used in-process by the tests (on a free loopback port) and standalone (nimbrel-devserver).
//
// Routes (every /v1/disk route needs "Authorization: OAuth <token>", else 401):
//   GET    /v1/disk/                              disk information
//   GET    /v1/disk/resources?path=&limit=&offset=&sort=
//   PUT    /v1/disk/resources?path=               create a folder (409 exists / parent missing)
//   DELETE /v1/disk/resources?path=&permanently=  to the trash (keeps origin_path) or for good
//   POST   /v1/disk/resources/copy?from=&path=&overwrite=
//   POST   /v1/disk/resources/move?from=&path=&overwrite=
//   GET    /v1/disk/resources/last-uploaded?limit=
//   GET    /v1/disk/resources/download?path=      {"href": origin + "/transfer/download/<id>"}
//   GET    /v1/disk/resources/upload?path=&overwrite=  {"href": origin + "/transfer/upload/<key>"}
//   PUT    /v1/disk/resources/publish?path=&allow_address_access=true  (JSON body)
//   PUT    /v1/disk/resources/unpublish?path=
//   GET    /v1/disk/operations/<id>               asynchronous operation status
//   GET    /v1/disk/trash/resources?path=&limit=&offset=
//   DELETE /v1/disk/trash/resources?path=          one item, or the whole trash without path
//   PUT    /v1/disk/trash/resources/restore?path=&name=&overwrite=
//   GET    /v1/disk/public/resources?public_key=  a key, or a whole public address (…/d/<key>)
// With a certificate and key in the options every route is served over TLS instead.
// Transfer endpoints (named by these routes for the test controls):
//   GET    /transfer/download/<id>   needs the Authorization header; streams the file
//   PUT    /transfer/upload/<key>    needs no Authorization (the key is the credential);
//                                    streams into a temporary file renamed into place when whole
// Pages: GET / (tiny page, for polling), GET /authorize (the token page), GET /d/<key>,
// GET /client/disk (stand-ins for the web site).
//
// Wire details a client can rely on:
// - Query values are decoded as form components: "+" means a space, so a literal "+" must be
//   sent as %2B (spaces may be %20 or "+").
// - Paths are "disk:/…" (a plain "/…" is accepted too); trash items are "trash:/<name>".
// - Errors are JSON objects {"message", "description", "error"} (Russian texts).
// - An upload address for a path whose parent folder is missing answers 409.
// - A folder is downloaded as an uncompressed ZIP archive.
// - An asynchronous copy/move answers 202 with href origin + "/v1/disk/operations?id=<id>"
//   (the client polls /v1/disk/operations/<id>); its effect is applied when the request is
//   accepted, the status goes "in-progress" for the configured number of polls, then "success"
//   (or "failure" with "error", in which case nothing was changed).
// - Children are listed by name in byte order (sort=modified: newest first).
// - Internal state (trash, unfinished uploads, publication records) lives under the reserved
//   folder ".nimbrel-devserver" of the root, which is never listed or reachable by a path.
//   Symbolic links are never listed or followed.
//
// All methods are thread-safe; the server answers on its own threads.
class DevServer
{
public:
    struct Options {
        QString root;      // folder served as "disk:/" (created if missing)
        QString token;     // the one accepted OAuth token
        QString host = QStringLiteral("127.0.0.1"); // must be a loopback address
        quint16 port = 0;  // 0 = a free port
        // Serves the HTTP control routes under /control (see controlroutes.cpp and the
        // README): faults and request counts for a test process driving the executable.
        // Asked with the same "Authorization: OAuth <token>", and only from a loopback peer.
        bool testControls = false;
        // PEM files of the certificate (with its chain) and its private key: when both are
        // set the server speaks TLS only, and its addresses begin with https.
        QString tlsCertificate;
        QString tlsKey;
        // JSON replies compressed when the request accepts it (off: always as they are, as
        // for a benchmark of the uncompressed path).
        bool compressJson = true;
    };

    explicit DevServer(Options options);
    ~DevServer(); // stops

    DevServer(const DevServer &) = delete;
    DevServer &operator=(const DevServer &) = delete;

    // Binds and serves on its own threads; returns the port. Throws std::runtime_error when the
    // host is not a loopback address, the root cannot be used, or binding fails (a port that
    // another server listens on is refused: the socket does not share its port), and when the
    // TLS certificate or key cannot be used.
    quint16 start();
    // Stops serving and closes every open connection. Safe to call twice.
    void stop();

    QUrl origin() const;  // http://host:port (https with TLS)
    QUrl baseUrl() const; // origin + /v1/disk
    QString root() const; // the served folder, absolute
    QString token() const;

    // A small demo tree: folders with Cyrillic names, files of several kinds, one item in the
    // trash and one published file. Writes into root even when it is not empty (existing
    // files of the same names are replaced).
    void populateDemo();

    // --- test controls ---
    // A route is "METHOD /path" of the request path without query, e.g. "GET /v1/disk/resources",
    // "PUT /transfer/upload/*". A trailing '*' matches any path with that prefix; "* /path"
    // matches every method. Faults are consumed in the order added; a fault applies to the
    // next `times` requests of its route (times < 0: until cleared). Faults apply before the
    // authorisation check and to every route.
    struct Fault {
        int status = 0;            // 0 = no status override
        QByteArray body;           // body for the override
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers; // e.g. Location for a redirect
        int delayMs = 0;           // wait before answering (with status 0: then serve normally)
        // Cut the connection instead of answering. A request without a body first gets the
        // head of a reply whose body never comes; one with a body (an upload) is cut while
        // it is being sent, and nothing of it is stored.
        // Note: QNetworkAccessManager silently resends a request (up to three times) whose
        // connection breaks while it is still sending, or before any reply byte arrived. The
        // head keeps that from hiding a cut GET; to make a QNetworkAccessManager upload see
        // a cut, add the fault with times >= 4 (or -1, then clearFaults()).
        bool dropConnection = false;
        // Read the whole request, then close the connection without a single reply byte, so
        // a client that resends a request on its own can be caught doing it. With
        // workBeforeDrop the request is carried out first ("do the work, then drop").
        bool dropWithoutReply = false;
        bool workBeforeDrop = false;
        // Bodies served from files (and cut or stalled replies): send this many bytes, then
        // cut. Uploads: read this many body bytes, then cut; nothing is stored.
        qint64 dropAfterBytes = -1;
        bool stall = false;        // send headers (and dropAfterBytes bytes if set), then
                                   // nothing until the client gives up or the server stops;
                                   // a reply without a body (a 204) is held back whole, once
                                   // its request was carried out
    };
    void addFault(const QString &route, const Fault &fault, int times = 1);
    void clearFaults();

    struct RecordedRequest {
        QByteArray method;
        QByteArray path;     // percent-decoded path, without query
        QByteArray rawQuery; // as received, without '?'
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;     // request bodies of API routes; empty for uploads
        int status = 0;      // status answered (0 when the connection was dropped)
        qint64 atMs = 0;     // when it arrived: milliseconds on the system's steady clock
        int remotePort = 0;  // the client's port of the connection it came on
        // The content coding of the reply body as sent ("gzip", "br"), empty when the body
        // went as it was. JSON and text replies are compressed when the request accepts it;
        // file bodies never are.
        QByteArray contentEncoding;

        // Case-insensitive; empty when absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
        // Decoded (form rules: "+" is a space), in order.
        QList<QPair<QString, QString>> queryItems() const;
        QString queryItem(const QString &name) const; // first value, empty when absent
        QString route() const; // "METHOD /path"
    };
    // Every request in arrival order (recorded when its headers arrive; status filled in
    // when answered). Only the latest 50,000 are kept.
    QList<RecordedRequest> requests() const;
    // Requests whose route matches (same patterns as addFault).
    QList<RecordedRequest> requests(const QString &route) const;
    int requestCount(const QString &route) const;
    void clearRequests();

    // --- behaviour knobs ---
    // Total disk space; an upload that would exceed it answers 507 (also the upload address
    // request when the disk is already full). Default 10 GiB. The space in use is counted
    // once, when first needed, and then kept up to date by every change made through the
    // server; this call (and rescan()) counts it afresh, so files written straight into the
    // root after the first count are seen from then on.
    void setQuota(qint64 totalBytes);
    // Forgets every cached listing and figure: for changes made to the root behind the
    // server's back.
    void rescan();
    // Copy and move answer 202 with an operation that stays "in-progress" for inProgressPolls
    // status requests, then ends in "success" or in "failure" with failureError as "error"
    // (no "error" member when empty). Non-empty folders deleted in async mode answer 202 too.
    void setAsyncOperations(bool asyncCopyMove, int inProgressPolls = 2, bool succeed = true,
                            QString failureError = {});
    // The public key (and so the public address) of a published resource, or empty.
    QString publicKeyFor(const QString &diskPath) const;
    // Publishes a resource directly (as a publish request would), returning its key.
    QString publish(const QString &diskPath);
    // The "public_settings" object of the last publish request for the resource (compact JSON),
    // or empty.
    QByteArray publicSettingsFor(const QString &diskPath) const;
    // The local file behind a cloud path ("disk:/a" or "/a"); empty when it escapes the root.
    QString localPath(const QString &diskPath) const;
    // Items currently in the trash, as "trash:/<name>" paths.
    QStringList trashPaths() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};
