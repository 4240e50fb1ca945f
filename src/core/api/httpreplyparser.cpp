/*
 * Parses one HTTP reply incrementally, so the input may be cut anywhere between calls. feed()
 * appends body bytes in bulk and assembles everything else into lines, which line() hands to the
 * handler of the current m_phase; the handlers choose the next phase. A handler that returns false
 * has called fail(), which clears what was read and ends the loop. The end of the connection must
 * be reported through endOfInput(), since a body without a length or chunks has no other end. An
 * object serves one reply, as nothing returns it to Reading.
 */
#include "httpreplyparser.h"

#include <algorithm>
#include <utility>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The result is a view into the same bytes, so it must not outlive them. It also strips the "\r\n"
// still on the lines that line() receives.
QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isSpace(text.back()))
        text.chop(1);
    return text;
}

bool equalsNoCase(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && QByteArrayView(a).compare(b, Qt::CaseInsensitive) == 0;
}

bool containsNoCase(QByteArrayView text, QByteArrayView word)
{
    return text.toByteArray().toLower().contains(word);
}

// A plain decimal number of at most 18 digits (so it fits), or -1.
qint64 decimal(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18)
        return -1;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A plain hexadecimal number of at most 15 digits, or -1.
qint64 hexadecimal(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 15)
        return -1;
    qint64 value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        // "1A" gives 1, then 1 * 16 + 10 = 26. Fifteen digits are 60 bits, so the value cannot
        // overflow.
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

HttpReplyParser::HttpReplyParser(bool head, qint64 maxBody)
    : m_head(head)
    , m_maxBody(maxBody)
{
}

void HttpReplyParser::fail(State state)
{
    m_state = state;
    m_partial.clear();
    m_headers.clear();
    m_body.clear();
    m_status = 0;
    m_keepAlive = false;
}

qsizetype HttpReplyParser::feed(QByteArrayView bytes)
{
    qsizetype used = 0;
    // m_left is above zero in the two counted phases, because headersEnd() and chunkSize() go
    // elsewhere for a size of 0. Each turn therefore uses at least one byte or returns, and the
    // loop ends.
    while (m_state == State::Reading && used < bytes.size()) {
        const QByteArrayView rest = bytes.sliced(used);
        switch (m_phase) {
        case Phase::Body:
        case Phase::ChunkData: {
            const qsizetype take = qsizetype(std::min<qint64>(m_left, rest.size()));
            if (!appendBody(rest.first(take)))
                return used;
            used += take;
            m_left -= take;
            if (m_left == 0) {
                if (m_phase == Phase::Body)
                    m_state = State::Done;
                else
                    m_phase = Phase::ChunkEnd;
            }
            break;
        }
        case Phase::UntilClose:
            if (!appendBody(rest))
                return used;
            used += rest.size();
            break;
        default: {
            const qsizetype newline = rest.indexOf('\n');
            const qsizetype length = newline < 0 ? rest.size() : newline + 1;
            // The line's text without its line end may take MaxLineBytes.
            if (m_partial.size() + length > MaxLineBytes + 2) {
                fail(State::Failed);
                return used;
            }
            used += length;
            if (newline < 0) {
                m_partial.append(rest);
                break;
            }
            bool ok;
            if (m_partial.isEmpty()) {
                ok = line(rest.first(length));
            } else {
                m_partial.append(rest.first(length));
                // Moved out first, so that the views handed to line() stay valid even when fail()
                // clears m_partial, and the next line starts empty.
                const QByteArray whole = std::exchange(m_partial, QByteArray());
                ok = line(whole);
            }
            if (!ok)
                return used;
            break;
        }
        }
    }
    return used;
}

bool HttpReplyParser::endOfInput()
{
    if (m_state == State::Reading && m_phase == Phase::UntilClose)
        m_state = State::Done;
    else if (m_state == State::Reading)
        fail(State::Failed);
    return isDone();
}

bool HttpReplyParser::line(QByteArrayView raw)
{
    const QByteArrayView text = trimmed(raw);
    switch (m_phase) {
    case Phase::Status:
        // Counted with line ends and never reset, so interim replies, the real headers and the
        // trailers share one bound.
        m_headerBytes += raw.size();
        return statusLine(text);
    case Phase::Headers:
    case Phase::Trailers:
        m_headerBytes += raw.size();
        if (m_headerBytes > MaxHeaderBytes) {
            fail(State::Failed);
            return false;
        }
        if (!text.isEmpty())
            return header(text);
        if (m_phase == Phase::Trailers) {
            m_state = State::Done;
            return true;
        }
        return headersEnd();
    case Phase::ChunkSize:
        return chunkSize(text);
    case Phase::ChunkEnd:
        if (!text.isEmpty()) {
            fail(State::Failed);
            return false;
        }
        m_phase = Phase::ChunkSize;
        return true;
    default:
        return true;
    }
}

bool HttpReplyParser::statusLine(QByteArrayView text)
{
    // "HTTP/1.1 200 OK": the version, a space, three digits, then the reason (may be empty).
    if (!text.startsWith("HTTP/1.")) {
        fail(State::NotHttp);
        return false;
    }
    const qsizetype space = text.indexOf(' ');
    // For "HTTP/1.1 200 OK" the space is at 8 and after is "200 OK". "HTTP/1.1 2000" is refused
    // for the digit after the code, and "HTTP/1.1 099" for being below 100.
    const QByteArrayView after = space < 0 ? QByteArrayView() : trimmed(text.sliced(space + 1));
    const QByteArrayView code = after.first(std::min<qsizetype>(3, after.size()));
    const qint64 status = code.size() == 3 ? decimal(code) : -1;
    if (status < 100 || (after.size() > 3 && after.at(3) != ' ')) {
        fail(State::NotHttp);
        return false;
    }
    if (m_headerBytes > MaxHeaderBytes) {
        fail(State::Failed);
        return false;
    }
    m_status = int(status);
    // HTTP/1.1 connections persist by default and 1.0 ones do not; a Connection header can still
    // change this. Setting it with each status line discards what an interim reply said.
    m_keepAlive = !text.startsWith("HTTP/1.0");
    m_headers.clear();
    m_headerCount = 0;
    m_phase = Phase::Headers;
    return true;
}

bool HttpReplyParser::header(QByteArrayView text)
{
    const qsizetype colon = text.indexOf(':');
    if (colon <= 0 || ++m_headerCount > MaxHeaders) {
        fail(State::Failed);
        return false;
    }
    const QByteArrayView name = trimmed(text.first(colon));
    const QByteArrayView value = trimmed(text.sliced(colon + 1));
    // Left before the framing headers are looked at, so a trailer cannot change the length or
    // keep-alive.
    if (m_phase == Phase::Trailers)
        return true; // read and bounded, not kept
    m_headers.append({name.toByteArray(), value.toByteArray()});
    if (equalsNoCase(name, "Content-Length")) {
        const qint64 length = decimal(value);
        // -1 marks an absent length, so 0 is a real one. A repeated "5" is accepted, while "5"
        // followed by "6" fails.
        if (length < 0 || (m_contentLength >= 0 && length != m_contentLength)) {
            fail(State::Failed);
            return false;
        }
        m_contentLength = length;
    } else if (equalsNoCase(name, "Transfer-Encoding")) {
        // Only the chunked coding is understood, and only once.
        if (m_transferEncoding || !equalsNoCase(value, "chunked")) {
            fail(State::Failed);
            return false;
        }
        m_transferEncoding = true;
        m_chunked = true;
    } else if (equalsNoCase(name, "Connection")) {
        if (containsNoCase(value, "close"))
            m_keepAlive = false;
        else if (containsNoCase(value, "keep-alive"))
            m_keepAlive = true;
    }
    return true;
}

bool HttpReplyParser::headersEnd()
{
    if (m_status < 200) {
        // An interim reply: the real one follows. A switch of protocols was never asked for.
        if (m_status == 101 || ++m_interim > MaxInterimReplies) {
            fail(State::Failed);
            return false;
        }
        // The interim reply's headers and framing are forgotten, so that they cannot decide how
        // the real body is read.
        m_status = 0;
        m_headers.clear();
        m_contentLength = -1;
        m_chunked = m_transferEncoding = false;
        m_phase = Phase::Status;
        return true;
    }
    if (m_chunked && m_contentLength >= 0) {
        fail(State::Failed);
        return false;
    }
    // Tested before the length bound, so a reply to HEAD may announce a body larger than
    // m_maxBody.
    if (m_head || m_status == 204 || m_status == 304) {
        // No body, whatever the headers say of its length.
        m_state = State::Done;
    } else if (m_chunked) {
        m_phase = Phase::ChunkSize;
    } else if (m_contentLength >= 0) {
        if (m_contentLength > m_maxBody) {
            fail(State::Failed);
            return false;
        }
        m_left = m_contentLength;
        // The length is only announced at this point, so at most 8 MiB is reserved ahead; a larger
        // body grows as it arrives.
        m_body.reserve(qsizetype(std::min<qint64>(m_contentLength, 8 << 20)));
        if (m_left == 0)
            m_state = State::Done;
        else
            m_phase = Phase::Body;
    } else {
        // The end of the connection marks the end of the body, so keepAlive() turns false whatever
        // the headers said.
        m_untilClose = true;
        m_phase = Phase::UntilClose;
    }
    return true;
}

bool HttpReplyParser::chunkSize(QByteArrayView text)
{
    const qsizetype semicolon = text.indexOf(';');
    // Anything after ";" is ignored: "1A;x=1" is 26 bytes. With m_maxBody 100 and 90 bytes held, a
    // size of 11 fails before its data is read.
    const qint64 size = hexadecimal(trimmed(semicolon >= 0 ? text.first(semicolon) : text));
    if (size < 0 || size > m_maxBody - m_body.size()) {
        fail(State::Failed);
        return false;
    }
    m_left = size;
    m_phase = size == 0 ? Phase::Trailers : Phase::ChunkData;
    return true;
}

bool HttpReplyParser::appendBody(QByteArrayView bytes)
{
    // For a body that runs to the end of the connection this is the only bound; the other framings
    // have already been checked against their announced sizes.
    if (m_body.size() + bytes.size() > m_maxBody) {
        fail(State::Failed);
        return false;
    }
    m_body.append(bytes);
    return true;
}
