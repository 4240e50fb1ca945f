#pragma once

#include <QString>

#include <optional>

// Keeps the one OAuth token between runs. Implementations never write it anywhere in the clear
// and never report failures: a store that cannot answer loads nothing and drops writes.
class TokenStore
{
public:
    virtual ~TokenStore() = default;

    // The last saved token, or nullopt when there is none or it cannot be read.
    virtual std::optional<QString> loadToken() = 0;
    // Replaces the stored token.
    virtual void saveToken(const QString &token) = 0;
    // Removes the stored token, if any.
    virtual void deleteToken() = 0;
};
