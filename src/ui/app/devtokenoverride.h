#pragma once

#include "auth/tokenstore.h"

#include <QString>

#include <memory>
#include <optional>

// For development against the local stand-in server: when NIMBREL_TOKEN gives a token, the run
// keeps its token in memory only, starting with that one. The credential store is then never
// read or written, so a demo's changing token never lands in it and signing out of a demo
// never removes the user's stored token. Without a token every call goes to the inner store.
class DevTokenOverride : public TokenStore
{
public:
    // inner is owned; an empty (or blank) token means "no override".
    DevTokenOverride(std::unique_ptr<TokenStore> inner, QString token);
    ~DevTokenOverride() override;

    bool isOverriding() const { return m_overriding; }

    std::optional<QString> loadToken() override;
    void saveToken(const QString &token) override;
    void deleteToken() override;

private:
    std::unique_ptr<TokenStore> m_inner;
    bool m_overriding;
    std::optional<QString> m_token;
};
