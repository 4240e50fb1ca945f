#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QTimer>

class CurlRequest;

// One bandwidth limit shared by every transfer of one direction of a client: a token bucket
// that fills at the rate and that each transfer's callbacks draw from, so that any number of
// transfers at once stay within the limit together.
//
// A transfer asks admits() before it moves a piece of its body. While the bucket is empty it
// pauses itself (CURL_WRITEFUNC_PAUSE / CURL_READFUNC_PAUSE) and hold()s; the limiter resumes the
// held transfers in turn (CurlRequest::resumeHeld(), from its timer on the client's thread) once
// the bucket fills again. A piece already admitted is spent whole, so the bucket may run short by
// one piece, which the next wait makes up for: over any stretch longer than that the bytes moved
// stay within the rate.
//
// Without a limit nothing is counted or held and no timer runs. A changed rate applies at once
// to the transfers going on; lifting it resumes every held transfer.
class RateLimiter
{
public:
    RateLimiter();
    RateLimiter(const RateLimiter &) = delete;
    RateLimiter &operator=(const RateLimiter &) = delete;

    void setRate(qint64 bytesPerSecond); // 0: no limit
    qint64 rate() const { return m_rate; }
    bool isLimited() const { return m_rate > 0; }

    // The size of a piece a transfer moves at a time under the current limit: a small part of a
    // second's worth, so that the pauses stay short.
    qint64 pieceBytes() const;

    // Whether the bucket has bytes for a piece now.
    bool admits();
    // Takes an admitted piece out of the bucket.
    void spend(qint64 bytes)
    {
        m_tokens -= double(bytes);
        m_spent += bytes;
    }
    // How much of wanted a transfer that reads its piece itself (an upload) may take now: what
    // the bucket holds, at least a piece; 0 when admits() would say no.
    qint64 allowance(qint64 wanted);

    // A transfer that paused for want of bytes; resumed in turn. A transfer that ends while held
    // is let go of by release().
    void hold(CurlRequest *request);
    void release(CurlRequest *request);

private:
    void refill();
    void resumeHeld();
    void schedule(double owed = 0); // the timer for when the bucket holds owed bytes and more
    double capacity() const;

    qint64 m_rate = 0;
    double m_tokens = 0; // below 0: owed by the last piece
    qint64 m_spent = 0;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0; // when the bucket was last filled, on m_clock
    QTimer m_timer;
    QList<CurlRequest *> m_held; // in the order they paused
};
