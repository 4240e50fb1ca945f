// The HTTP reply parser on its own: good replies in every framing give their status, headers and
// body however the bytes are split, and leave the bytes after them alone; hostile replies (bad or
// contradictory framing, numbers that overflow, lines, header blocks, interim replies and bodies
// beyond their bounds, an unasked protocol switch) fail and keep nothing.

#include "api/httpreplyparser.h"

#include <QTest>

using State = HttpReplyParser::State;

namespace {

// The body is exactly the 11 bytes the length promises. Rows below put it after other replies, to
// see whether the parser still reaches it or has already refused what came before.
const QByteArray okLength = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world";

// The names X-0, X-1 and so on keep the headers distinct, so only their number or size can matter.
// The block has no blank line at its end: the caller adds more headers or closes it.
QByteArray headers(int count, qsizetype valueBytes = 1)
{
    QByteArray block;
    for (int i = 0; i < count; ++i)
        block += "X-" + QByteArray::number(i) + ": " + QByteArray(valueBytes, 'v') + "\r\n";
    return block;
}

// Each interim reply carries its own blank line, so the result can be set straight before a final
// status line.
QByteArray interims(int count)
{
    QByteArray replies;
    for (int i = 0; i < count; ++i)
        replies += "HTTP/1.1 103 Early Hints\r\nLink: </a>; rel=preload\r\n\r\n";
    return replies;
}

// Feeds bytes in pieces of step (0: all at once) until the parser stops taking them; gives how
// many it took.
qsizetype feedInPieces(HttpReplyParser &parser, const QByteArray &bytes, qsizetype step)
{
    qsizetype used = 0;
    // When a small piece completes the reply, this check stops the loop before the next piece is
    // offered. With step 0 there is a single offer, so there it is feed() itself that must leave
    // the surplus.
    while (used < bytes.size() && !parser.isFinished()) {
        // The last piece is cut to what remains, since sliced() must not reach past the end: 20
        // bytes in steps of 7 go in as 7, 7 and 6.
        const qsizetype size = step == 0 ? bytes.size() - used : std::min(step, bytes.size() - used);
        const qsizetype took = parser.feed(QByteArrayView(bytes).sliced(used, size));
        used += took;
        // A short take ends the loop even if the parser does not call itself finished; offering
        // the same bytes again could otherwise go on for ever.
        if (took < size)
            break;
    }
    return used;
}

} // namespace

// Qt Test runs each private slot as a test and fills its table from the slot of the same name
// ending in _data. The table tests give every row a fresh parser for each split, so no state
// passes from one split or row to the next.
class TestHttpReplyParser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void goodReplies_data();
    void goodReplies();
    void hostileReplies_data();
    void hostileReplies();
    void endlessLineIsRefusedEarly();
    void bodyBound_data();
    void bodyBound();
};

void TestHttpReplyParser::goodReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    // True when the parser is told that the reply answers a HEAD request, where the headers may
    // announce a body that never comes.
    QTest::addColumn<bool>("head");
    QTest::addColumn<bool>("closes"); // the connection ends after the reply
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("keepAlive");

    QTest::newRow("length") << okLength << false << false << 200 << QByteArray("hello world") << true;
    // Repeated lengths are accepted only because they agree, and the differing case of the names
    // must not hide the repeat. The hostile table has the pair 2 and 3.
    QTest::newRow("the same length twice")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nok") << false << false << 200
        << QByteArray("ok") << true;
    QTest::newRow("empty body") << QByteArray("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n") << false << false
                                << 201 << QByteArray() << true;
    // Chunk sizes are hexadecimal: 5 + 6 + A (10) gives the 21 bytes of the body. The extension
    // after the semicolon and the trailer leave no trace in it, yet both count as taken.
    QTest::newRow("chunks with extensions and trailers")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "5\r\nhello\r\n6;ext=1\r\n world\r\nA\r\n0123456789\r\n0\r\nX-Trailer: 1\r\n\r\n")
        << false << false << 200 << QByteArray("hello world0123456789") << true;
    // Lines may end in a bare line feed, and the coding name matches in any case.
    QTest::newRow("bare line ends") << QByteArray("HTTP/1.1 200 OK\nTransfer-Encoding: Chunked\n\n2\nok\n0\n\n")
                                    << false << false << 200 << QByteArray("ok") << true;
    // Three interim replies come first here, and the status reported must be that of the final
    // one.
    QTest::newRow("interim replies first") << interims(2) + "HTTP/1.1 100 Continue\r\n\r\n" + okLength << false
                                           << false << 200 << QByteArray("hello world") << true;
    // This sits exactly on the bound; the hostile table goes one past it.
    QTest::newRow("as many interim replies as allowed")
        << interims(HttpReplyParser::MaxInterimReplies) + okLength << false << false << 200
        << QByteArray("hello world") << true;
    // Content-Length is itself a header, so MaxHeaders - 1 fillers bring the total to exactly
    // MaxHeaders.
    QTest::newRow("as many headers as allowed")
        << "HTTP/1.1 200 OK\r\n" + headers(HttpReplyParser::MaxHeaders - 1) + "Content-Length: 2\r\n\r\nok" << false
        << false << 200 << QByteArray("ok") << true;
    // The 3 taken off are the bytes of "X: ", so the line measures MaxLineBytes without its line
    // end.
    QTest::newRow("a line as long as allowed")
        << "HTTP/1.1 200 OK\r\nX: " + QByteArray(HttpReplyParser::MaxLineBytes - 3, 'x')
            + "\r\nContent-Length: 2\r\n\r\nok"
        << false << false << 200 << QByteArray("ok") << true;
    // With neither a length nor chunks, the end of the connection is what ends the body, so such a
    // connection can't be kept alive.
    QTest::newRow("until close") << QByteArray("HTTP/1.1 404 Not Found\r\n\r\nnot here") << false << true << 404
                                 << QByteArray("not here") << false;
    // The status outranks the header: were the 5 believed, the parser would swallow the first
    // bytes of the next reply.
    QTest::newRow("no content, whatever the length says")
        << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n") << false << false << 204 << QByteArray()
        << true;
    // No length is given, yet the reply is done at the blank line and must not be read until close
    // as the 404 above is.
    QTest::newRow("not modified") << QByteArray("HTTP/1.1 304 Not Modified\r\n\r\n") << false << false << 304
                                  << QByteArray() << true;
    QTest::newRow("head: a length but no body")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n") << true << false << 200 << QByteArray() << true;
    QTest::newRow("head: chunked but no body")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") << true << false << 200 << QByteArray()
        << true;
    // HTTP/1.0 closes by default and HTTP/1.1 stays open; the next two rows turn each default
    // round with a Connection header.
    QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok") << false << false << 200
                              << QByteArray("ok") << false;
    QTest::newRow("HTTP/1.0 kept alive")
        << QByteArray("HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok") << false << false
        << 200 << QByteArray("ok") << true;
    QTest::newRow("the server says close")
        << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok") << false << false << 200
        << QByteArray("ok") << false;
    QTest::newRow("no reason") << QByteArray("HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok") << false << false << 200
                               << QByteArray("ok") << true;
}

void TestHttpReplyParser::goodReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, head);
    QFETCH(bool, closes);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, keepAlive);
    // Whole, a byte at a time, seven bytes at a time; what follows the reply is not taken.
    const QByteArray after = closes ? QByteArray() : QByteArray("HTTP/1.1 200 OK\r\n");
    for (const qsizetype step : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
        HttpReplyParser parser(head);
        const qsizetype used = feedInPieces(parser, reply + after, step);
        // Only a reply that runs until close needs to be told of the end. The others must be done
        // by their own framing, without this call.
        if (closes)
            QVERIFY(parser.endOfInput());
        QVERIFY2(parser.isDone(), QByteArray::number(step).constData());
        // The start of a second reply was offered too, so an equal count shows that the parser
        // stopped on the last byte of the first.
        QCOMPARE(used, reply.size());
        QCOMPARE(parser.status(), status);
        QCOMPARE(parser.body(), body);
        QCOMPARE(parser.keepAlive(), keepAlive);
    }
}

void TestHttpReplyParser::hostileReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("head");
    QTest::addColumn<State>("state");

    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // Most rows fail in the same state for a request that isn't HEAD, so those are the defaults
    // and a row names only what differs.
    const auto row = [](const char *name, const QByteArray &reply, State state = State::Failed, bool head = false) {
        QTest::newRow(name) << reply << head << state;
    };
    // A bad status line ends in NotHttp, a state of its own; faults found after a good status line
    // end in Failed.
    row("not http", "SSH-2.0-OpenSSH\r\n\r\n", State::NotHttp);
    row("status of four digits", "HTTP/1.1 2000 OK\r\n\r\n", State::NotHttp);
    row("status of two digits", "HTTP/1.1 20 OK\r\n\r\n", State::NotHttp);
    // "+20" is three characters long and a lenient number conversion would read it as 20, so the
    // digits themselves have to be checked.
    row("status not a number", "HTTP/1.1 +20 OK\r\n\r\n", State::NotHttp);
    row("status below 100", "HTTP/1.1 099 OK\r\n\r\n", State::NotHttp);
    row("header without a colon", ok + "Content-Length 2\r\n\r\nok");
    // Length and chunked contradict each other about where the body ends. Both orders are tried,
    // as the clash must be seen whichever header comes first.
    row("length and chunked", ok + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n");
    row("chunked and length", ok + "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n2\r\nok\r\n0\r\n\r\n");
    // A HEAD reply has no body to frame, but the contradiction still fails it.
    row("length and chunked, for HEAD", ok + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n",
        State::Failed, true);
    row("differing lengths", ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nok!");
    row("a negative length", ok + "Content-Length: -5\r\n\r\n");
    row("a signed length", ok + "Content-Length: +5\r\n\r\nhello");
    row("a length list", ok + "Content-Length: 2, 2\r\n\r\nok");
    row("a hexadecimal length", ok + "Content-Length: 0x2\r\n\r\nok");
    // Twenty nines come to about 10^20, beyond even an unsigned 64-bit number (about 1.8 * 10^19),
    // so the conversion must report the overflow rather than wrap.
    row("a length that overflows", ok + "Content-Length: 99999999999999999999\r\n\r\n");
    row("a length over the body bound",
        ok + "Content-Length: " + QByteArray::number(HttpReplyParser::MaxBodyBytes + 1) + "\r\n\r\n");
    row("an unknown transfer coding", ok + "Transfer-Encoding: gzip\r\n\r\nxx");
    // The list is refused whole although it ends in chunked, as the body would still be gzip data
    // after the chunks were joined.
    row("codings in a list", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n");
    row("chunked twice", ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
    row("a negative chunk size", chunked + "-1\r\nx\r\n0\r\n\r\n");
    row("a chunk size that is no number", chunked + "zz\r\n");
    row("an empty chunk size", chunked + "\r\nok\r\n0\r\n\r\n");
    // Conversions in base 16 commonly accept a 0x prefix, which the chunk size grammar does not
    // allow.
    row("a chunk size with 0x", chunked + "0x2\r\nok\r\n0\r\n\r\n");
    // One and sixteen f digits make 2^65 - 1, which no 64-bit size can hold.
    row("a chunk size that overflows", chunked + "1ffffffffffffffff\r\n");
    row("a chunk over the body bound", chunked + QByteArray::number(HttpReplyParser::MaxBodyBytes + 1, 16) + "\r\n");
    // After the two bytes "ok" a line end is due, but "ay" follows.
    row("chunk data longer than its size", chunked + "2\r\nokay\r\n0\r\n\r\n");
    // The good reply behind the switch must not rescue it: 101 is not skipped like other interim
    // replies.
    row("a protocol switch", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n" + okLength);
    row("too many interim replies", interims(HttpReplyParser::MaxInterimReplies + 1) + okLength);
    row("too many headers", ok + headers(HttpReplyParser::MaxHeaders + 1) + "Content-Length: 2\r\n\r\nok");
    row("too many trailers", chunked + "0\r\n" + headers(HttpReplyParser::MaxHeaders + 1) + "\r\n");
    // Five values of 60,000 bytes make 300,000 bytes from few headers, so the count stays low
    // while the block grows.
    row("a header block too big", ok + headers(5, 60'000) + "Content-Length: 2\r\n\r\nok");
    row("a line too long", ok + "X: " + QByteArray(HttpReplyParser::MaxLineBytes, 'x') + "\r\n\r\n");
    row("a status line too long", "HTTP/1.1 200 " + QByteArray(HttpReplyParser::MaxLineBytes, 'x') + "\r\n\r\n");
    // The extension counts towards the line, so a valid size of 2 does not excuse it.
    row("a chunk size line too long", chunked + "2;" + QByteArray(HttpReplyParser::MaxLineBytes, 'x') + "\r\nok\r\n");
    // Cut short: the connection ends before the framing is complete.
    row("cut in the headers", ok + "Content-Length: 5\r\n");
    row("cut in the body", ok + "Content-Length: 100\r\n\r\nshort");
    // The size 10 is hexadecimal, so 16 bytes are due and 3 arrive.
    row("cut in a chunk", chunked + "10\r\nabc");
    row("cut before the last chunk", chunked + "2\r\nok\r\n");
    row("cut in the trailers", chunked + "0\r\nX-Trailer: 1\r\n");
}

void TestHttpReplyParser::hostileReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, head);
    QFETCH(State, state);
    for (const qsizetype step : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
        HttpReplyParser parser(head);
        // The count is not checked, because how much is taken before the refusal may vary with the
        // split.
        feedInPieces(parser, reply, step);
        // This covers both kinds of row: a parser that has already failed stays failed, and one
        // still waiting for bytes fails now. The state is compared afterwards, so NotHttp must
        // also survive this call.
        QVERIFY(!parser.endOfInput());
        QCOMPARE(parser.state(), state);
        // Nothing of it is kept.
        QCOMPARE(parser.status(), 0);
        QVERIFY(parser.headers().isEmpty());
        QVERIFY(parser.body().isEmpty());
        QVERIFY(!parser.keepAlive());
    }
}

void TestHttpReplyParser::endlessLineIsRefusedEarly()
{
    // A header line that never ends fails once it passes the bound, not when memory runs out.
    HttpReplyParser parser;
    // The status line is 17 bytes with its line end and "X-Filler: " is 10, so all 27 are taken
    // although the header line is still open.
    QCOMPARE(parser.feed("HTTP/1.1 200 OK\r\nX-Filler: "), qsizetype(27));
    const QByteArray piece(4096, 'x');
    qsizetype fed = 0;
    // The cap of 100 times the bound only makes the test end, and fail, if the parser never
    // refuses the line.
    while (!parser.isFinished() && fed < 100 * HttpReplyParser::MaxLineBytes)
        fed += parser.feed(piece);
    QCOMPARE(parser.state(), State::Failed);
    // One piece of slack is allowed, because the bound may be crossed in the middle of a piece.
    QVERIFY(fed <= HttpReplyParser::MaxLineBytes + piece.size());
}

void TestHttpReplyParser::bodyBound_data()
{
    // A parser bound to 10 body bytes.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("done");
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    QTest::newRow("length at the bound") << ok + "Content-Length: 10\r\n\r\n0123456789" << true;
    QTest::newRow("length over it") << ok + "Content-Length: 11\r\n\r\n0123456789a" << false;
    QTest::newRow("chunks up to the bound") << chunked + "5\r\n01234\r\n5\r\n56789\r\n0\r\n\r\n" << true;
    // Each chunk fits the bound alone, but 5 + 6 makes 11, so the sum has to be checked and not
    // just the single size.
    QTest::newRow("chunks over it together") << chunked + "5\r\n01234\r\n6\r\n56789a\r\n0\r\n\r\n" << false;
    QTest::newRow("until close, at the bound") << ok + "\r\n0123456789" << true;
    QTest::newRow("until close, over it") << ok + "\r\n0123456789a" << false;
}

void TestHttpReplyParser::bodyBound()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, done);
    for (const qsizetype step : {qsizetype(0), qsizetype(1), qsizetype(3)}) {
        HttpReplyParser parser(false, 10);
        feedInPieces(parser, reply, step);
        // The return value is also true for a reply that was complete before this call, as in the
        // rows with a length or chunks.
        QCOMPARE(parser.endOfInput(), done);
        // A body over the bound is dropped whole, not cut to its first 10 bytes.
        QCOMPARE(parser.body().size(), done ? 10 : 0);
    }
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHttpReplyParser)
#include "tst_httpreplyparser.moc"
