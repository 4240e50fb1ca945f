#include "oauthmanager.h"

#include <QRegularExpression>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

// The fragment of url read as a query: its pairs, percent-decoded, in order; nullopt when url
// has no fragment or "?" + fragment is no address.
std::optional<QList<QPair<QString, QString>>> fragmentItems(const QUrl &url)
{
    if (!url.hasFragment())
        return std::nullopt;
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
    url.setQuery(query);
    return url;
}

std::optional<QString> OAuthManager::parseToken(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (auto token = tokenFromFragment(trimmed))
        return token;
    if (auto token = tokenFromTextScan(trimmed))
        return token;
    static const QRegularExpression bareToken(u"^[A-Za-z0-9_\\-]{16,}$"_s);
    if (bareToken.match(trimmed).hasMatch())
        return trimmed;
    return std::nullopt;
}
