/*
 * Builds the sign-in page's address and extracts the token from what the user brings back. A
 * shared recogniser tries the text as an address with a fragment, then as loose key=value pieces,
 * then as a bare token, and checks each find for usable characters. The strict entry point accepts
 * only recognised forms, while the sign-in one falls back to the whole trimmed text.
 */
#include "oauthmanager.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The fragment of url read as a query: its pairs, percent-decoded, in order; nullopt when url
// has no fragment or "?" + fragment is no address.
std::optional<QList<QPair<QString, QString>>> fragmentItems(const QUrl &url)
{
    if (!url.hasFragment())
        return std::nullopt;
    // Putting "?" before the still encoded fragment lets QUrlQuery split and decode it; decoding
    // earlier would turn an escaped "&" into a separator.
    const QUrl asQuery(u"?"_s + url.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!asQuery.isValid())
        return std::nullopt;
    return QUrlQuery(asQuery).queryItems(QUrl::FullyDecoded);
}

std::optional<QString> tokenFromFragment(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const auto items = fragmentItems(url);
    if (!items)
        return std::nullopt;
    for (const auto &[name, value] : *items) {
        // The first access_token decides. An empty one gives nullopt, and recognise() then goes on
        // to the text scan.
        if (name == u"access_token"_s)
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    }
    return std::nullopt;
}

std::optional<QString> tokenFromTextScan(const QString &text)
{
    if (!text.contains(u"access_token="_s))
        return std::nullopt;
    QString joined = text;
    // With one separator for all, "x#access_token=abc&y=1" splits into "x", "access_token=abc" and
    // "y=1". Values are not percent-decoded here, unlike in the fragment.
    joined.replace(u'#', u'&').replace(u'?', u'&');
    const QStringList pieces = joined.split(u'&', Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        // The key runs up to the first '=' that follows at least one character.
        const qsizetype eq = piece.indexOf(u'=', 1);
        if (eq < 0)
            continue;
        const QString key = piece.left(eq);
        const QString value = piece.mid(eq + 1);
        if (value.isEmpty())
            continue;
        // The key must match exactly, so a piece "my access_token=abc" is passed over.
        if (key == u"access_token"_s)
            return value;
    }
    return std::nullopt;
}

} // namespace

QUrl OAuthManager::authorizeURL(const ServiceConfig &config)
{
    QUrl url = config.authorizePage;
    QUrlQuery query;
    query.addQueryItem(u"response_type"_s, u"token"_s);
    query.addQueryItem(u"client_id"_s, config.oauthClientID);
    query.addQueryItem(u"force_confirm"_s, u"yes"_s);
    // Replaces any query the configured page already had. response_type=token asks for the token
    // in the redirect's fragment, where tokenFromFragment() looks.
    url.setQuery(query);
    return url;
}

namespace {

// Unusable is kept apart from Nothing so that signInToken() doesn't fall back to the whole text
// when a token was found but rejected.
enum class Recognised { Nothing, Token, Unusable };

Recognised recognise(const QString &trimmed, QString *token)
{
    const auto found = [token](const QString &value) {
        // Decoding can bring in control characters: "ab%0Acd" in a fragment becomes a value with a
        // line feed and is refused.
        if (!OAuthManager::isUsableToken(value))
            return Recognised::Unusable;
        *token = value;
        return Recognised::Token;
    };
    if (trimmed.isEmpty())
        return Recognised::Nothing;
    if (auto value = tokenFromFragment(trimmed))
        return found(*value);
    if (auto value = tokenFromTextScan(trimmed))
        return found(*value);
    // Shorter or differently spelled texts count as Nothing: "abc.def" fails in parseToken() but
    // passes in signInToken().
    static const QRegularExpression bareToken(u"^[A-Za-z0-9_\\-]{16,}$"_s);
    if (bareToken.match(trimmed).hasMatch())
        return found(trimmed);
    return Recognised::Nothing;
}

} // namespace

std::optional<QString> OAuthManager::parseToken(const QString &text)
{
    QString token;
    if (recognise(text.trimmed(), &token) == Recognised::Token)
        return token;
    return std::nullopt;
}

std::optional<QString> OAuthManager::signInToken(const QString &text)
{
    const QString trimmed = text.trimmed();
    QString token;
    switch (recognise(trimmed, &token)) {
    case Recognised::Token:
        return token;
    case Recognised::Unusable:
        return std::nullopt;
    case Recognised::Nothing:
        break;
    }
    if (!isUsableToken(trimmed))
        return std::nullopt;
    return trimmed;
}

bool OAuthManager::isUsableToken(const QString &token)
{
    if (token.isEmpty())
        return false;
    // Admits printable ASCII from space to "~"; line breaks and non-Latin letters fail.
    return std::all_of(token.cbegin(), token.cend(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}
