#include "ratelimiter.h"

#include "curlrequest.h"

#include <algorithm>
#include <cmath>

namespace {

// A piece is a twentieth of a second's worth: short pauses, and few of them.
constexpr qint64 PiecesPerSecond = 20;
constexpr qint64 MinPieceBytes = 1024;
constexpr qint64 MaxPieceBytes = 512 * 1024;
constexpr qint64 MaxWaitMs = 60 * 1000;

} // namespace

RateLimiter::RateLimiter()
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { resumeHeld(); });
    m_clock.start();
}

qint64 RateLimiter::pieceBytes() const
{
    return std::clamp<qint64>(m_rate / PiecesPerSecond, MinPieceBytes, MaxPieceBytes);
}

double RateLimiter::capacity() const
{
    // Two pieces: what a transfer that starts after a quiet while may move at once.
    return double(2 * pieceBytes());
}

void RateLimiter::setRate(qint64 bytesPerSecond)
{
    const qint64 rate = std::max<qint64>(0, bytesPerSecond);
    if (rate == m_rate)
        return;
    const bool wasLimited = isLimited();
    if (wasLimited)
        refill(); // what the old rate gave up to now
    m_rate = rate;
    if (!isLimited()) {
        m_timer.stop();
        const QList<CurlRequest *> held = std::exchange(m_held, {});
        for (CurlRequest *request : held)
            request->resumeHeld();
        return;
    }
    if (!wasLimited) {
        m_tokens = capacity();
        m_lastNs = m_clock.nsecsElapsed();
    }
    m_tokens = std::min(m_tokens, capacity());
    if (!m_held.isEmpty())
        schedule();
}

void RateLimiter::refill()
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 elapsed = now - m_lastNs;
    m_lastNs = now;
    m_tokens = std::min(capacity(), m_tokens + double(elapsed) * double(m_rate) / 1e9);
}

bool RateLimiter::admits()
{
    refill();
    return m_tokens > 0;
}

qint64 RateLimiter::allowance(qint64 wanted)
{
    if (!admits())
        return 0;
    return std::min(wanted, std::max(qint64(m_tokens), pieceBytes()));
}

void RateLimiter::hold(CurlRequest *request)
{
    if (!m_held.contains(request))
        m_held.append(request);
    if (!m_timer.isActive())
        schedule();
}

void RateLimiter::release(CurlRequest *request)
{
    m_held.removeAll(request);
    if (m_held.isEmpty())
        m_timer.stop();
}

void RateLimiter::schedule(double owed)
{
    if (m_held.isEmpty() || !isLimited())
        return;
    refill();
    const double missing = std::max(0.0, owed - m_tokens) + 1;
    const double ms = std::ceil(missing * 1000 / double(m_rate));
    m_timer.start(int(std::clamp<double>(ms, 1, MaxWaitMs)));
}

void RateLimiter::resumeHeld()
{
    if (!isLimited())
        return;
    refill();
    // A download's held piece is delivered again inside its resume, and spent there; an upload
    // reads its piece only later, so a piece is kept for it and the next one waits.
    double promised = 0;
    for (qsizetype turns = m_held.size(); turns > 0 && !m_held.isEmpty() && m_tokens - promised > 0; --turns) {
        CurlRequest *request = m_held.takeFirst();
        const qint64 spentBefore = m_spent;
        request->resumeHeld();
        if (m_spent == spentBefore)
            promised += double(pieceBytes());
    }
    if (!m_held.isEmpty())
        schedule(promised);
}
