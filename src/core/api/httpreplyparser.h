#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

// Reads one HTTP/1.x reply from the bytes of a connection as they arrive: the status line, the
// headers, then the body by its framing (Content-Length, chunked, or up to the end of the
// connection). Interim 1xx replies before the real one are skipped.
//
// The bytes come from the server and are trusted for nothing: a line, the header block, the
// number of headers, the number of interim replies and the body are all bounded, and a framing
// that is contradictory or malformed (Content-Length together with Transfer-Encoding, differing
// Content-Lengths, a chunk size that is not a plain hexadecimal number or overflows, chunk data
// not followed by its line end, an unasked protocol switch) fails the reply. A failed reply
// keeps nothing of what was read.
class HttpReplyParser
{
public:
    enum class State { Reading, Done, NotHttp, Failed };

    // Bounds. A listing page of the service is well under a megabyte and its largest reply (the
    // last-uploaded list at its greatest limit) some tens of megabytes.
    static constexpr qsizetype MaxLineBytes = 64 * 1024;
    static constexpr qsizetype MaxHeaderBytes = 256 * 1024; // every header block and the trailers
    static constexpr int MaxHeaders = 256;                  // in one block
    static constexpr int MaxInterimReplies = 16;
    static constexpr qint64 MaxBodyBytes = qint64(256) << 20;

    // head: the reply answers a HEAD request, so it has no body whatever its headers say.
    // maxBody: the bound of the body (tests choose a small one).
    explicit HttpReplyParser(bool head = false, qint64 maxBody = MaxBodyBytes);

    // Takes bytes of the connection and gives how many it used: all of them while the reply
    // goes on; once it is done (or has failed) the rest are not part of it.
    qsizetype feed(QByteArrayView bytes);
    // The connection ended: completes a body that runs to the end of the connection, and
    // fails a reply that is still incomplete otherwise (true when the reply is done).
    bool endOfInput();

    State state() const { return m_state; }
    bool isDone() const { return m_state == State::Done; }
    bool isFinished() const { return m_state != State::Reading; }

    // The reply, once done.
    int status() const { return m_status; }
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_headers; }
    const QByteArray &body() const { return m_body; }
    QByteArray takeBody() { return std::move(m_body); }
    // Whether the connection may carry another request after this reply.
    bool keepAlive() const { return m_keepAlive && !m_untilClose; }

private:
    enum class Phase { Status, Headers, Body, UntilClose, ChunkSize, ChunkData, ChunkEnd, Trailers };

    bool line(QByteArrayView text);
    bool statusLine(QByteArrayView text);
    bool header(QByteArrayView text);
    bool headersEnd();
    bool chunkSize(QByteArrayView text);
    bool appendBody(QByteArrayView bytes);
    void fail(State state);

    bool m_head;
    qint64 m_maxBody;
    State m_state = State::Reading;
    Phase m_phase = Phase::Status;
    QByteArray m_partial; // a line begun in an earlier feed
    int m_status = 0;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    qint64 m_contentLength = -1;
    qint64 m_left = 0; // of the body (Content-Length) or the current chunk
    bool m_chunked = false;
    bool m_transferEncoding = false;
    bool m_keepAlive = true;
    bool m_untilClose = false;
    qsizetype m_headerBytes = 0;
    int m_headerCount = 0;
    int m_interim = 0;
};
