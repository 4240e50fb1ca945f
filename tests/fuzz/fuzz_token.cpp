// The token recogniser on any pasted text: no crash, and whatever it takes for a token is
// something an Authorization header can carry (no line break, NUL or other control character,
// no space), never empty.
#include "auth/oauthmanager.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> token = OAuthManager::parseToken(text);
    if (!token)
        return 0;
    if (token->isEmpty())
        std::abort();
    for (const QChar c : *token) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f)
            std::abort();
    }
    return 0;
}
