// The token recogniser on any pasted text: no crash, and whatever it takes for a token is a
// usable one (non-empty printable ASCII: something an Authorization header can carry, with no
// line break, NUL or other control character).
#include "auth/oauthmanager.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> token = OAuthManager::parseToken(text);
    if (token && !OAuthManager::isUsableToken(*token))
        std::abort();
    for (const QChar c : token.value_or(QString())) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f)
            std::abort();
    }
    const std::optional<QString> signIn = OAuthManager::signInToken(text);
    if (signIn && !OAuthManager::isUsableToken(*signIn))
        std::abort();
    return 0;
}
