#pragma once

#include "platform/serviceconfig.h"

#include <QString>
#include <QUrl>

#include <optional>

// Both ends of the sign-in road without a redirect handler: the authorisation page to open in
// the browser (implicit grant), and recognising the token in whatever the user pasted back.
class OAuthManager
{
public:
    // config.authorizePage with exactly the query response_type=token, client_id=<id>,
    // force_confirm=yes, in that order.
    static QUrl authorizeURL(const ServiceConfig &config);

    // The token in text, or nullopt. Tried in order on the trimmed text:
    // 1. an address whose fragment holds a non-empty first "access_token" (percent-decoded);
    // 2. a scan of "access_token=<value>" pieces split at '&', '#', '?' (value not decoded);
    // 3. the whole text as a bare token: ^[A-Za-z0-9_\-]{16,}$.
    // A value that a recogniser finds but that is no usable token (isUsableToken) ends the
    // search with nullopt: the later recognisers are not tried.
    static std::optional<QString> parseToken(const QString &text);

    // The token to sign in with: parseToken(text), else the trimmed text itself. nullopt when
    // that is empty, when a recogniser found an unusable value, or when the text is no usable
    // token: such text is refused whole rather than stored.
    static std::optional<QString> signInToken(const QString &text);

    // True for a non-empty text of printable ASCII (space included): what can stand in the
    // "Authorization" header value. Control characters (CR, LF, NUL, tab, DEL, C1), line and
    // paragraph separators and any other non-ASCII character make it false.
    static bool isUsableToken(const QString &token);
};
