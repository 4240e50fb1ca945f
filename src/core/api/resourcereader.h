#pragma once

#include "records.h"

#include <QByteArrayView>

#include <optional>

// Reads a resource reply (a folder with its page of children, most of all) straight from the
// bytes of its body, without building a JSON document first. It takes only the plain forms the
// service writes: one object, the record's keys at most once each, values of the expected kind,
// whole numbers of up to 18 digits, strings of well-formed UTF-8 without surrogate escapes, a
// modest nesting depth. For anything else it gives up (std::nullopt) and the caller decodes the
// body the general way (DiskResource::decode on the parsed document), which then decides, by the
// usual rules, whether the reply decodes at all. So a reply that it reads gives the very record
// the general way gives, and every other reply is judged exactly as before.
class ResourceReader
{
public:
    static std::optional<DiskResource> read(QByteArrayView body);
};
