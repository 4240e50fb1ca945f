/*
 * Holds one optional token that loadToken returns, saveToken overwrites and deleteToken clears;
 * its public members let a test seed the value and read the counts.
 */
#pragma once

#include "auth/tokenstore.h"

#include <optional>

// A token store in memory, counting its calls.
class MemoryTokenStore : public TokenStore
{
public:
    explicit MemoryTokenStore(std::optional<QString> stored = std::nullopt) : stored(std::move(stored)) {}

    std::optional<QString> loadToken() override
    {
        ++loads;
        return stored;
    }
    void saveToken(const QString &token) override
    {
        ++saves;
        stored = token;
    }
    void deleteToken() override
    {
        ++deletes;
        stored.reset();
    }

    // nullopt means that no token is stored.
    std::optional<QString> stored;
    int loads = 0;
    int saves = 0;
    int deletes = 0;
};
