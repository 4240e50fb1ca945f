#include "devtokenoverride.h"

DevTokenOverride::DevTokenOverride(std::unique_ptr<TokenStore> inner, QString token)
    : m_inner(std::move(inner)), m_token(std::move(token).trimmed())
{
}

DevTokenOverride::~DevTokenOverride() = default;

std::optional<QString> DevTokenOverride::loadToken()
{
    if (!m_token.isEmpty())
        return m_token;
    return m_inner->loadToken();
}

void DevTokenOverride::saveToken(const QString &token)
{
    // A sign-in replaces the development token for the rest of the run.
    m_token.clear();
    m_inner->saveToken(token);
}

void DevTokenOverride::deleteToken()
{
    m_token.clear();
    m_inner->deleteToken();
}
