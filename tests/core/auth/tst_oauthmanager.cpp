/*
 * Pins down how OAuthManager gets a token out of pasted text and how it builds the address of the
 * sign-in page. parseToken recognises a redirect address, a lone access_token pair or a bare
 * token, and gives nullopt otherwise; signInToken falls back to the trimmed text, but refuses
 * control and non-ASCII characters. Both run over tables of text and expected result, while the
 * address test fills a ServiceConfig by hand and compares the query pairs.
 */
#include "auth/oauthmanager.h"

#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

class TestOAuthManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseToken_data();
    void parseToken();
    void signInToken_data();
    void signInToken();
    void authorizeURLCarriesExactlyThreePairsInOrder();
};

void TestOAuthManager::parseToken_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("expected");
    const std::optional<QString> none;
    // Rows must hold exactly std::optional<QString>, the type the column is declared with, or Qt
    // Test stops at the row.
    const auto token = [](const char16_t *t) { return std::optional<QString>(QString::fromUtf16(t)); };

    QTest::newRow("blank") << u"  \n\t \r\n"_s << none;
    QTest::newRow("redirect fragment")
        << u"https://app.example/cb#access_token=TOKEN123&token_type=bearer&expires_in=31536000"_s
        << token(u"TOKEN123");
    QTest::newRow("redirect with blanks and line break")
        << u"  https://app.example/cb#access_token=TOKEN123&token_type=bearer\n"_s << token(u"TOKEN123");
    QTest::newRow("pairs after ? use the text scan")
        << u"https://app.example/cb?access_token=TOKEN123&token_type=bearer"_s << token(u"TOKEN123");
    QTest::newRow("fragment copied alone") << u"#access_token=abc&expires_in=1"_s << token(u"abc");
    QTest::newRow("pair alone") << u"access_token=abc"_s << token(u"abc");
    QTest::newRow("pair without value") << u"access_token="_s << none;
    QTest::newRow("value cut at the next separator")
        << u"x=1&access_token=ab?c"_s << token(u"ab");
    // The pair splits into access_token and ab=cd, so a token may itself contain an equals sign.
    QTest::newRow("only the first = splits") << u"access_token=ab=cd&x=1"_s << token(u"ab=cd");
    // %2B is an encoded plus: a fragment value is decoded to ab+cd, while the scan in the next row
    // returns ab%2Bcd as typed.
    QTest::newRow("fragment decodes") << u"https://app.example/#access_token=ab%2Bcd"_s << token(u"ab+cd");
    QTest::newRow("scan does not decode") << u"access_token=ab%2Bcd"_s << token(u"ab%2Bcd");
    QTest::newRow("empty first fragment pair falls through to a later one")
        << u"https://app.example/#access_token=&state=1&access_token=LATER"_s << token(u"LATER");
    QTest::newRow("empty first fragment pair and nothing later")
        << u"https://app.example/#access_token=&state=1"_s << none;
    // A bare token needs at least 16 characters; this row and the next sit on either side of that
    // limit.
    QTest::newRow("bare token of 15") << u"abcdefghij12345"_s << none;
    QTest::newRow("bare token of 16") << u"abcdefghij123456"_s << token(u"abcdefghij123456");
    QTest::newRow("bare token with - and _, trimmed") << u"\n y0_AgAAAA-bcdEFG_hij \n"_s
                                                       << token(u"y0_AgAAAA-bcdEFG_hij");
    // At 17 characters this text and the next are long enough, so the dot and the plus alone rule
    // them out.
    QTest::newRow("bare token with a dot") << u"abcdefghij.123456"_s << none;
    QTest::newRow("bare token with a plus") << u"abcdefghij+123456"_s << none;
}

void TestOAuthManager::parseToken()
{
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(OAuthManager::parseToken(text), expected);
}

// What sign-in takes from pasted text: the recognised token, else the trimmed text; never
// anything that could not stand in a header value.
void TestOAuthManager::signInToken_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("expected");
    const std::optional<QString> none;
    const auto token = [](const char16_t *t) { return std::optional<QString>(QString::fromUtf16(t)); };

    QTest::newRow("blank") << u" \r\n\t"_s << none;
    QTest::newRow("recognised") << u"https://app.example/#access_token=TOKEN123&x=1\n"_s << token(u"TOKEN123");
    // With 13 characters, a dot and a plus this is no bare token, so the trimmed text itself is
    // the result.
    QTest::newRow("unrecognised text as it is") << u"  short.token+x "_s << token(u"short.token+x");
    // %0D%0A turns into CR LF only on decoding, so the check has to look at the decoded value.
    QTest::newRow("fragment decoding to CR LF")
        << u"https://app.example/cb#access_token=abc%0D%0AX-Injected:%20yes"_s << none;
    QTest::newRow("fragment decoding to NUL") << u"https://app.example/cb#access_token=abc%00def"_s << none;
    QTest::newRow("scan value with a tab") << u"access_token=abc\tdef"_s << none;
    // The first line alone has 16 characters and would pass as a bare token, yet the text is
    // refused, not cut at the break.
    QTest::newRow("line break inside pasted text") << u"AbCdEfGhIjKlMnOp\r\nX-Injected: yes"_s << none;
    QTest::newRow("lone LF inside") << u"abcdefgh\nijklmnop"_s << none;
    QTest::newRow("DEL") << u"abcdefgh\u007Fijklmnop"_s << none;
    QTest::newRow("C1 control") << u"abcdefgh\u0085ijklmnop"_s << none;
    QTest::newRow("line separator") << u"abcdefgh\u2028ijklmnop"_s << none;
    QTest::newRow("not ASCII") << u"токен-из-буфера-обмена"_s << none;
}

void TestOAuthManager::signInToken()
{
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(OAuthManager::signInToken(text), expected);
    // A refused text must not yield a token through parseToken either; nullopt and an empty string
    // are both accepted here.
    if (!expected)
        QVERIFY(!OAuthManager::parseToken(text) || OAuthManager::parseToken(text)->isEmpty());
}

void TestOAuthManager::authorizeURLCarriesExactlyThreePairsInOrder()
{
    ServiceConfig config = ServiceConfig::buildDefaults();
    config.authorizePage = QUrl(u"https://auth.example/authorize"_s);
    config.oauthClientID = u"0123456789abcdef0123456789abcdef"_s;

    const QUrl url = OAuthManager::authorizeURL(config);
    QCOMPARE(url.scheme(), u"https"_s);
    QCOMPARE(url.host(), u"auth.example"_s);
    QCOMPARE(url.path(), u"/authorize"_s);
    // queryItems keeps the order of the address, so a missing, extra or swapped pair fails the
    // comparison.
    const QList<QPair<QString, QString>> expected{{u"response_type"_s, u"token"_s},
                                                  {u"client_id"_s, config.oauthClientID},
                                                  {u"force_confirm"_s, u"yes"_s}};
    QCOMPARE(QUrlQuery(url).queryItems(), expected);
}

QTEST_GUILESS_MAIN(TestOAuthManager)
#include "tst_oauthmanager.moc"
