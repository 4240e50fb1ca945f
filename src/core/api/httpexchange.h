#pragma once

#include "diskapiclient.h"
#include "transfercontrol.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

class CurlMulti;
class StreamDigest;
class QIODevice;

// One HTTP exchange of the client, redirects included.
//
// Redirects (301, 302, 303, 307, 308 with a Location) are followed here, at most ten hops:
// "Authorization" goes only to the origin (scheme, host, port) of the first address, https ->
// http is refused, and a request carrying the token is refused for an address that
// ServiceConfig::isSafeForToken() rejects. Refusals throw DiskAPIError::transport.
//
// Every hop is one CurlRequest on the client's CurlMulti, through the proxy of its settings. A
// request that changes something (any method but GET/HEAD) goes on a fresh connection and is sent
// once. API requests ask for compressed replies; transfers move the file's bytes as stored.
//
// Time-outs: the idle limit restarts whenever data moves; the whole-exchange limit covers every
// hop of an API request. Either one ends the exchange with Outcome::TimedOut. A transfer has
// only the idle limit: one that still moves is never cut.
struct HttpExchange {
    struct Options {
        int idleMs = 60000;
        int wholeMs = 600000;
        // A streamed request body (open for reading, positioned at its start), sent with PUT
        // and without the token. When null the request's own body bytes are sent.
        QIODevice *uploadBody = nullptr;
        // When set, the body of a 2xx reply is written here chunk by chunk as it arrives and
        // Result::body stays empty; nothing is buffered beyond one read chunk.
        QIODevice *downloadSink = nullptr;
        // A 2xx body longer than this fails the exchange before it is written (-1: no bound).
        qint64 sinkLimit = -1;
        // For downloads: judges the head of a 2xx reply before its body is written (see
        // CurlRequest::Setup::acceptHead).
        std::function<bool(int status, const QByteArray &contentRange, const QByteArray &contentLength,
                           qint64 *sinkLimit)>
            acceptHead;
        // For transfers: checked before every hop and while bytes move; a cancel ends the
        // exchange with Outcome::Cancelled.
        std::shared_ptr<TransferCancel> cancel;
        // For transfers: the body bytes moved (written to downloadSink, or of uploadBody sent),
        // throttled to about ten calls a second; the last call may be short of the end.
        TransferProgress progress;
        // For uploads: told how far the body has been sent (it reads the bytes from the file
        // itself, from the start, so a body sent again on another hop changes nothing).
        StreamDigest *digest = nullptr;
    };

    enum class Outcome {
        Finished,     // an HTTP reply arrived whole (status holds its code)
        NotHttp,      // the exchange ended without an HTTP status
        NetworkError, // the network failed (errorString holds the platform's text)
        TimedOut,     // one of the two limits ran out
        SinkError,    // writing to downloadSink failed (errorString holds the file's text)
        SourceError,  // reading uploadBody failed (errorString holds the file's text)
        Cancelled,    // stopped through Options::cancel
        BadReply,     // the reply broke its bounds, or a body passed its limit (errorString)
    };

    struct Result {
        Outcome outcome = Outcome::NotHttp;
        int status = 0;
        QByteArray body;
        QString errorString;
        qint64 bytes = 0; // body bytes written to downloadSink, or of uploadBody sent
        QByteArray contentRange; // the reply's Content-Range header, if any
        QByteArray contentLength; // the reply's Content-Length header, if any
    };

    static QCoro::Task<Result> perform(CurlMulti *multi, DiskAPIClient::Request request,
                                       QString token, Options options);
};
