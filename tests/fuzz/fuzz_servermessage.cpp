// The message taken from a failed request's body (the request core's rule: a JSON object's
// "description", else the body as UTF-8 text, else "HTTP <status>") on any body.
#include "api/servermessage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the status, the rest is the body.
    const int status = 100 + (data[0] << 8 | data[1]) % 900;
    const QByteArray body(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));
    const QString message = DiskAPIDetail::serverMessage(body, status);
    // Either some text of the body or the status line: a message is never longer than its source.
    if (message.size() > body.size() && message != QStringLiteral("HTTP ") + QString::number(status))
        std::abort();
    return 0;
}
