#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

class QAbstractSocket;

// GET and HEAD requests without a body over kept-alive HTTP/1.1 connections of the client's
// own, on the calling thread.
//
// QNetworkAccessManager (Qt 6.4) runs every request on its HTTP thread, several thread round
// trips each, and reads a reply's status line and headers from its unbuffered socket one byte
// per system call: about a millisecond of CPU for a small listing page. Here a request is one
// write and, for a small reply, one read on a buffered socket. Only requests that may be sent
// again are sent here: a connection that closes before the reply's first byte (a kept-alive
// connection the server let go meanwhile) is replaced and the request sent again, at most three
// times, as the manager does too. Redirects, time-outs and status handling stay with the
// caller (HttpExchange).
//
// One pool per QNetworkAccessManager (a child of it, so connections end with the client); at
// most four idle connections per origin, each dropped when it closes or after 30 s unused. A
// request under way when its pool is destroyed, or when the application ends, ends at once
// with OperationCanceledError, as the manager's replies do.
class HttpKeepAlive : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Finished, NotHttp, NetworkError, TimedOut };
    struct Reply {
        Outcome outcome = Outcome::NetworkError;
        int status = 0;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int networkError = 0; // a QNetworkReply::NetworkError for NetworkError
        QByteArray header(const QByteArray &name) const; // case-insensitive; empty when absent
    };

    // The pool of parent (created on first use).
    static HttpKeepAlive *of(QObject *parent);
    // Whether a request with these properties goes through here.
    static bool handles(const QUrl &url, const QByteArray &method, bool hasBody);

    // headers: every request header but Host, Connection and Content-Length.
    QCoro::Task<Reply> send(QUrl url, QByteArray method, QList<QPair<QByteArray, QByteArray>> headers,
                            int idleMs, qint64 wholeMs);

    static constexpr int maxIdlePerOrigin = 4;
    static constexpr int idleKeepMs = 30'000;

private:
    explicit HttpKeepAlive(QObject *parent);
    struct Attempt;
    QAbstractSocket *takeIdle(const QString &origin);
    void keep(const QString &origin, QAbstractSocket *socket);
    void drop(QAbstractSocket *socket);

    QHash<QString, QList<QAbstractSocket *>> m_idle;
};
