#pragma once

#include "transfercontrol.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

#include <coroutine>
#include <functional>
#include <memory>

class CurlMulti;
class QIODevice;
class RateLimiter;
class StreamDigest;

// One HTTP request and its reply over a CurlMulti, without following redirects: its easy
// handle, what its callbacks collect and the limits it runs under. finished() is emitted (queued,
// never from inside libcurl) once result() holds the outcome.
class CurlRequest : public QObject
{
    Q_OBJECT
public:
    // Bounds of a reply kept in memory (an API reply).
    static constexpr qint64 MaxBodyBytes = 256LL * 1024 * 1024;
    static constexpr qint64 MaxHeaderBytes = 256 * 1024;
    static constexpr int MaxHeaders = 256;
    static constexpr int MaxInterimReplies = 16;

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Setup {
        QUrl url;
        QByteArray method = "GET";
        Headers headers;     // sent as they are
        QByteArray body;     // for any method but GET/HEAD, unless upload is set
        QByteArray bodyRoom; // memory for a body kept in result (its bytes are dropped)
        QIODevice *upload = nullptr; // a streamed PUT body, read from its position to its end
        QIODevice *sink = nullptr;   // receives a 2xx body as it arrives; else kept in result
        qint64 sinkLimit = -1;       // a 2xx body past this many bytes fails (-1: no bound)
        StreamDigest *digest = nullptr; // hears of the upload's bytes as they are sent
        bool compressed = false;     // asks for a compressed reply (decoded here)
        bool rateLimited = false;    // a transfer: its body counts against the client's limit
        int idleMs = 60000;          // no data moving for this long ends the request
        qint64 wholeMs = 0;          // the whole request's limit; 0: none
        std::shared_ptr<TransferCancel> cancel;
        TransferProgress progress;   // 2xx body bytes stored, or upload bytes sent
        // Called at the end of a 2xx reply's head, before its body reaches the sink, with the
        // status, the Content-Range and Content-Length headers; false ends the request with
        // Outcome::NotHttp. It may change sinkLimit for this body.
        // Runs inside libcurl: it may touch the sink, never the multi handle.
        std::function<bool(int status, const QByteArray &contentRange, const QByteArray &contentLength,
                           qint64 *sinkLimit)>
            acceptHead;
    };

    enum class Outcome {
        Finished,     // a reply arrived whole
        NotHttp,      // the peer answered something that is no HTTP reply
        NetworkError, // errorString holds the user-facing text
        TimedOut,
        SinkError,    // errorString holds the sink's text
        SourceError,  // errorString holds the upload device's text
        Cancelled,
        BadReply,     // a reply past its bounds or its promised size (errorString says which)
    };

    struct Result {
        Outcome outcome = Outcome::NetworkError;
        int status = 0;
        QByteArray body;
        Headers headers; // of the final reply, names lowercased
        QString errorString;
        qint64 bytes = 0; // body bytes written to the sink, or upload bytes sent
        QByteArray header(const QByteArray &lowercaseName) const;
    };

    CurlRequest(CurlMulti *multi, Setup setup);
    ~CurlRequest() override;

    // Configures the handle and starts it; may throw DiskAPIError::transport (an unusable proxy).
    void start();
    const Result &result() const { return m_result; }

    // For CurlMulti.
    CURL *handle() const { return m_easy; }
    void complete(CURLcode code);
    void abandon();
    void setSocket(curl_socket_t socket) { m_socket = socket; }
    // For RateLimiter: the bucket has bytes again for a transfer it held back.
    void resumeHeld();

    // When the application ends, every request still alive reports its end at once (no event
    // loop will deliver it later), so that no coroutine stays suspended on it and whatever it
    // holds is let go of; requests started after that fail straight away.
    static void endAll();
    static bool ending() { return s_ending; }

    // co_await request.untilFinished(): resumes once finished() has been emitted, from that
    // delivery itself, without another round of the event loop.
    struct FinishedAwaiter {
        CurlRequest *request;
        bool await_ready() const noexcept { return request->m_delivered; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { request->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    FinishedAwaiter untilFinished() { return FinishedAwaiter{this}; }

Q_SIGNALS:
    void finished();

private:
    static size_t headerCallback(char *data, size_t size, size_t count, void *self);
    static size_t writeCallback(char *data, size_t size, size_t count, void *self);
    static size_t readCallback(char *data, size_t size, size_t count, void *self);
    void tick();
    void hold();
    void letGoOfLimit();
    void stop(Outcome outcome);
    void done();
    void deliver();
    QString failureText(CURLcode code) const;
    static inline bool s_ending = false;

    QPointer<CurlMulti> m_multi;
    RateLimiter *m_limit = nullptr; // the multi's, for a transfer's body
    Setup m_setup;
    CURL *m_easy = nullptr;
    curl_slist *m_headerList = nullptr;
    curl_slist *m_resolveList = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    Result m_result;
    QTimer m_ticker;
    QElapsedTimer m_sinceActivity;
    QElapsedTimer m_sinceStart;
    QElapsedTimer m_sinceProgress;
    qint64 m_uploadSize = 0;
    qint64 m_headerBytes = 0;
    int m_interimReplies = 0;
    bool m_running = false;
    bool m_finished = false;
    bool m_delivered = false;
    bool m_gotReplyBytes = false;
    bool m_badReply = false;
    bool m_oversized = false;
    bool m_sinkFailed = false;
    bool m_sourceFailed = false;
    bool m_held = false;   // by the rate limit: not idle
    bool m_viaProxy = false;
    bool m_headRefused = false;
    curl_socket_t m_socket = CURL_SOCKET_BAD;
    std::coroutine_handle<> m_waiter; // see untilFinished()
};
