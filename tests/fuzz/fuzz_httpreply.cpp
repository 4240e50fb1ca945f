// The HTTP reply parser on any bytes. The first byte chooses how the rest is cut into the pieces
// the connection would deliver, and whether the reply answers a HEAD request. Whatever the
// bytes: no crash; the reply comes out the same however it is cut; a done reply's body matches
// its framing (its Content-Length, none for HEAD, 204 and 304) and stays within the bound; a
// failed one keeps nothing; the parser takes no bytes after the reply has ended.
#include "api/httpreplyparser.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Outcome {
    HttpReplyParser::State state;
    qsizetype used;
    int status;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool keepAlive;
};

Outcome parse(QByteArrayView bytes, bool head, qsizetype step, bool closes, qint64 maxBody)
{
    HttpReplyParser parser(head, maxBody);
    qsizetype used = 0;
    while (used < bytes.size() && !parser.isFinished()) {
        const qsizetype size = std::min(step, bytes.size() - used);
        const qsizetype took = parser.feed(bytes.sliced(used, size));
        check(took >= 0 && took <= size);
        used += took;
        if (took < size) {
            check(parser.isFinished());
            break;
        }
    }
    if (parser.isFinished())
        check(parser.feed("HTTP/1.1 200 OK\r\n") == 0);
    if (closes)
        parser.endOfInput();
    if (parser.isFinished() && !parser.isDone()) {
        check(parser.status() == 0 && parser.headers().isEmpty() && parser.body().isEmpty());
        check(!parser.keepAlive());
    }
    return {parser.state(), used, parser.status(), parser.headers(), parser.body(), parser.keepAlive()};
}

QByteArray header(const Outcome &outcome, QByteArrayView name)
{
    for (const auto &[key, value] : outcome.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool head = data[0] & 0x80;
    const bool closes = data[0] & 0x40;
    const qsizetype step = (data[0] & 0x3f) + 1;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);

    // Odd steps also bound the body to a few bytes, so inputs of fuzzer size reach the bound.
    const qint64 maxBody = step % 2 ? 64 : HttpReplyParser::MaxBodyBytes;
    const Outcome whole = parse(bytes, head, qMax<qsizetype>(1, bytes.size()), closes, maxBody);
    const Outcome pieces = parse(bytes, head, step, closes, maxBody);
    check(whole.state == pieces.state && whole.status == pieces.status);
    // How much of a failed reply was taken depends on where the pieces end.
    const bool failed = whole.state == HttpReplyParser::State::Failed || whole.state == HttpReplyParser::State::NotHttp;
    check(failed || whole.used == pieces.used);
    check(whole.headers == pieces.headers && whole.body == pieces.body && whole.keepAlive == pieces.keepAlive);

    if (whole.state == HttpReplyParser::State::Done) {
        check(whole.status >= 200 && whole.status <= 999);
        check(whole.body.size() <= maxBody);
        check(whole.headers.size() <= HttpReplyParser::MaxHeaders);
        const bool bodiless = head || whole.status == 204 || whole.status == 304;
        const QByteArray length = header(whole, "Content-Length");
        if (bodiless)
            check(whole.body.isEmpty());
        else if (!length.isEmpty())
            check(header(whole, "Transfer-Encoding").isEmpty() && whole.body.size() == length.toLongLong());
        if (!bodiless && length.isEmpty() && header(whole, "Transfer-Encoding").isEmpty())
            check(closes && !whole.keepAlive); // a body up to the end of the connection
    }
    return 0;
}
