#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QUrl>

class QIODevice;
class QTcpSocket;

// One HTTP/1.1 PUT whose body is streamed from a device over a socket of its own, in large
// chunks on the calling thread.
//
// QNetworkAccessManager hands an upload to its HTTP thread in 16 KiB pieces, one thread round
// trip each, which makes big uploads several times slower than the network allows. Uploads go
// to the storage's transfer address and carry no credentials, so a plain request on its own
// connection is all they need. The reply body is not read: only its status line and headers.
//
// The request is sent with "Connection: close"; finished() is emitted exactly once.
class StreamingPut : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Replied, NotHttp, NetworkError, TimedOut, ReadError };

    StreamingPut(QUrl url, QList<QPair<QByteArray, QByteArray>> headers, QIODevice *body,
                 int idleMs, qint64 wholeMs, QObject *parent = nullptr);
    ~StreamingPut() override;

    void start();
    bool isFinished() const { return m_done; }

    Outcome outcome() const { return m_outcome; }
    int status() const { return m_status; }
    QByteArray header(const QByteArray &name) const; // of the reply, case-insensitive
    QString errorString() const { return m_errorString; }

Q_SIGNALS:
    void finished();

private:
    void sendHead();
    void pump();
    void readReply();
    void socketFailed();
    void finish(Outcome outcome, const QString &errorString = {});

    QUrl m_url;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QIODevice *m_body;
    qint64 m_remaining = 0;
    int m_idleMs;
    qint64 m_wholeMs;
    QTcpSocket *m_socket = nullptr;
    QTimer m_idleTimer;
    QTimer m_wholeTimer;
    QByteArray m_replyHead;
    QList<QPair<QByteArray, QByteArray>> m_replyHeaders;
    int m_status = 0;
    Outcome m_outcome = Outcome::NetworkError;
    QString m_errorString;
    bool m_done = false;
};
