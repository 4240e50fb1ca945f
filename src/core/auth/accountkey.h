#pragma once

#include <QString>

// A stable, non-secret name for the account a token belongs to, for things kept per account on
// this computer (the sync journal, favourites). The service tells no account id, so the key is
// derived from the token: 32 lowercase hex digits of a SHA-256 over a fixed label and the token.
// It reveals nothing of the token and never equals it. An empty token gives an empty key.
QString accountKey(const QString &token);
