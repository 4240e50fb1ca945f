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
    static std::optional<QString> parseToken(const QString &text);
};
