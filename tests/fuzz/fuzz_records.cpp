// The record decoders on any JSON: a reply either decodes or is refused, never a crash, and
// what decodes compares and hashes consistently.
#include "api/records.h"

#include <QJsonArray>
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

void decodeAll(const QJsonValue &value)
{
    if (const std::optional<DiskResource> resource = DiskResource::decode(value)) {
        const DiskResource copy = *resource;
        check(copy == *resource && qHash(copy) == qHash(*resource));
        (void)resource->displayName();
        (void)resource->isDir();
    }
    if (const std::optional<ResourceList> list = ResourceList::decode(value)) {
        const ResourceList copy = *list;
        check(copy == *list && qHash(copy) == qHash(*list));
    }
    (void)DiskInfo::decode(value);
    (void)LinkResponse::decode(value);
    (void)OperationStatus::decode(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    if (document.isObject()) {
        decodeAll(document.object());
    } else {
        // Every element of an array, so one input can try several replies.
        const QJsonArray array = document.array();
        for (const QJsonValue &element : array)
            decodeAll(element);
    }
    return 0;
}
