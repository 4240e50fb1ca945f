/*
 * Sends token calls either to a token held in memory or to the inner store, by a choice fixed at
 * construction.
 */
#include "devtokenoverride.h"

DevTokenOverride::DevTokenOverride(std::unique_ptr<TokenStore> inner, QString token)
    : m_inner(std::move(inner)), m_overriding(!token.trimmed().isEmpty())
{
    if (m_overriding)
        m_token = token.trimmed();
}

DevTokenOverride::~DevTokenOverride() = default;

std::optional<QString> DevTokenOverride::loadToken()
{
    // After deleteToken() an overriding run gets nullopt here, with no fallback to the inner
    // store.
    return m_overriding ? m_token : m_inner->loadToken();
}

void DevTokenOverride::saveToken(const QString &token)
{
    if (m_overriding)
        m_token = token;
    else
        m_inner->saveToken(token);
}

void DevTokenOverride::deleteToken()
{
    if (m_overriding)
        m_token.reset();
    else
        m_inner->deleteToken();
}
