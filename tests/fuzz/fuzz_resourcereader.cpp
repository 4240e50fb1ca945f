// The direct reader of resource replies on any bytes: never a crash, and whatever it reads is
// exactly what the parsed-document decoding gives for the same bytes (which must decode).
#include "api/resourcereader.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<DiskResource> read = ResourceReader::read(bytes);
    if (!read)
        return 0;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    check(error.error == QJsonParseError::NoError && document.isObject());
    const std::optional<DiskResource> general = DiskResource::decode(document.object());
    check(general.has_value());
    check(*read == *general && qHash(*read) == qHash(*general));
    check(read->name == general->name && read->path == general->path);
    const DiskResource copy = *read;
    check(copy == *read);
    return 0;
}
