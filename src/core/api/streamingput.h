#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include "transfercontrol.h"

#include <memory>

class StreamDigest;
class QIODevice;

// One HTTP/1.1 PUT whose body is streamed from a device over a connection of its own.
//
// QNetworkAccessManager hands an upload to its HTTP thread in 16 KiB pieces, one thread round
// trip each, which makes big uploads several times slower than the network allows. Uploads go
// to the storage's transfer address and carry no credentials, so a plain request on its own
// connection is all they need. It runs with blocking socket calls on a worker thread of its
// own (the caller's thread stays free), writes the body in 1 MiB chunks and reads only the
// reply's status line and headers. The request is sent with "Connection: close".
class StreamingPut
{
public:
    enum class Outcome { Replied, NotHttp, NetworkError, TimedOut, ReadError, Cancelled };

    struct Result {
        Outcome outcome = Outcome::NetworkError;
        int status = 0;
        QList<QPair<QByteArray, QByteArray>> headers;
        QString errorString;

        QByteArray header(const QByteArray &name) const; // case-insensitive
    };

    struct Options {
        int idleMs = 60000;     // the longest wait for any progress
        qint64 wholeMs = 600000; // the limit for the whole request
        // Checked between chunks and during every wait (in slices of at most 100 ms).
        std::shared_ptr<TransferCancel> cancel;
        // Called on the caller's thread, at most about ten times a second, with the body bytes
        // handed to the socket so far and the body's size.
        TransferProgress progress;
        // Receives every body byte sent (reset by the caller when the body is sent again); it
        // hashes on a thread of its own while the body is sent.
        StreamDigest *digest = nullptr;
    };

    // body is read from its current position to its end; nobody else may use it meanwhile.
    // The caller's thread runs its event loop meanwhile; the worker's end is awaited through a
    // future, never through QThread's own signals.
    static QCoro::Task<Result> run(QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                   QIODevice *body, Options options);

private:
    struct Shared;
    // The blocking part, on the worker thread.
    static Result perform(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                          QIODevice *body, const Options &options, Shared &shared);
};
