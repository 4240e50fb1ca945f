#pragma once

#include "devserver.h"
#include "diskstore.h"
#include "wireutil.h"

#include <httplib.h>

#include <QHash>
#include <QJsonObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// One request on its way through the server.
struct DevCall {
    const httplib::Request &req;
    httplib::Response &res;
    const httplib::ContentReader *reader; // PUT/POST/DELETE/PATCH: the body is not read yet
    QByteArray path;                      // percent-decoded, without query
    QList<QPair<QString, QString>> query;
    quint64 recordId = 0;
    std::optional<DevServer::Fault> fault; // a fault without a status override, still to apply
    bool bodyConsumed = false;
    bool dropped = false; // the connection was cut on purpose: nothing is answered

    QString param(const QString &name) const; // first value; null when absent
    bool hasBody() const;
};

struct DevServer::Private {
    explicit Private(Options o);

    Options options;
    quint16 port = 0;

    std::mutex storeLock;
    std::unique_ptr<DiskStore> disk;
    DiskStore &store(); // created on first use; throws std::runtime_error

    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex waitLock;
    std::condition_variable waitCond;

    // Test controls and knobs, guarded by `lock`.
    mutable std::mutex lock;
    struct FaultEntry {
        QString route;
        Fault fault;
        int remaining;
    };
    QList<FaultEntry> faults;
    static constexpr qsizetype MaxRecorded = 50000;
    QList<RecordedRequest> recorded;
    QList<quint64> recordedIds;
    quint64 nextRecordId = 1;
    qint64 quota = qint64(10) * 1024 * 1024 * 1024;
    bool asyncCopyMove = false;
    int inProgressPolls = 2;
    bool operationsSucceed = true;
    QString failureError;

    struct Operation {
        int pollsLeft = 0;
        bool succeed = true;
        QString error;
    };
    QHash<QString, Operation> operations;
    struct Ticket {
        QString rel;
        bool overwrite = false;
        qint64 issuedMs = 0;
    };
    QHash<QString, Ticket> uploads;   // one-time key -> target
    QHash<QString, Ticket> downloads; // id -> source

    QString originText() const;
    QString baseText() const;
    bool tls() const;

    // --- dispatch (devserver.cpp) ---
    void handle(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader *reader);
    void route(DevCall &call);
    std::optional<Fault> takeFault(const QByteArray &method, const QByteArray &path);
    quint64 record(const httplib::Request &req, const QByteArray &path, const QByteArray &rawQuery);
    void finishRecord(quint64 id, int status, const QByteArray *body, const QByteArray &encoding = {});
    bool authorized(const httplib::Request &req) const;
    QByteArray readBody(DevCall &call, qsizetype maxBytes); // throws 413
    void drainBody(DevCall &call);
    void applyBodyFault(DevCall &call, const Fault &fault);
    void sleepFor(int ms);
    void stallUntilGone(int peerPort);
    void dropConnection(DevCall &call);
    // Closes the connection with no reply byte, after reading the request (and carrying it
    // out first with workFirst).
    void dropWithoutReply(DevCall &call, bool workFirst);

    // --- replies ---
    void json(DevCall &call, int status, const QJsonObject &body) const;
    void error(DevCall &call, const DevWire::HttpError &e) const;
    std::string jsonType() const; // the Content-Type of JSON replies
    static void html(DevCall &call, int status, const QString &title, const QString &bodyHtml);
    QJsonObject linkTo(const QString &rel) const;

    // --- API routes (apiroutes.cpp) ---
    void api(DevCall &call, const QByteArray &sub);
    void copyOrMove(DevCall &call, bool move);
    void removeResource(DevCall &call);
    void operationStatus(DevCall &call, const QString &id);
    void uploadAddress(DevCall &call);
    void downloadAddress(DevCall &call);
    void publish(DevCall &call);
    QString startOperation(bool succeed, const QString &error);
    static qint64 intParam(const DevCall &call, const QString &name, qint64 fallback);
    static bool boolParam(const DevCall &call, const QString &name);

    // --- transfers (transferroutes.cpp) ---
    void download(DevCall &call, const QString &id);
    void upload(DevCall &call, const QString &key);
    void downloadFolderAsZip(DevCall &call, const DiskStore::Loc &loc);
    // Streams an open file (taking the descriptor) as the reply, applying the call's fault.
    void streamFile(DevCall &call, int fd, const QString &name);

    // --- pages (pages.cpp) ---
    void page(DevCall &call);

    // --- test controls over HTTP (controlroutes.cpp) ---
    void control(DevCall &call);
    void addFault(const QString &route, const Fault &fault, int times);
    QList<RecordedRequest> requestsMatching(const QString &route) const; // empty route: all
};
