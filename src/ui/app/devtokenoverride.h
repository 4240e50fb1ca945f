#pragma once

#include "auth/tokenstore.h"

#include <QString>

#include <memory>

// For development against the local stand-in server: a token given in NIMBREL_TOKEN is used for
// this run in place of the stored one, and is never written to the credential store. Signing
// out and in again goes to the credential store as usual.
class DevTokenOverride : public TokenStore
{
public:
    // inner is owned; token empty means "no override" (every call goes to inner).
    DevTokenOverride(std::unique_ptr<TokenStore> inner, QString token);
    ~DevTokenOverride() override;

    std::optional<QString> loadToken() override;
    void saveToken(const QString &token) override;
    void deleteToken() override;

private:
    std::unique_ptr<TokenStore> m_inner;
    QString m_token;
};
