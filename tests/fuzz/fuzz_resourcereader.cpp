// The direct reader of resource replies against the general decode on any body: whenever the
// reader gives a record, the general decode gives the same record (dates, checksums and media
// types included, read the same way); when it gives none the caller decodes the general way, so
// that case has nothing to compare.
#include "api/records.h"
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

void sameDate(const std::optional<RecordDate> &a, const std::optional<RecordDate> &b)
{
    check(a.has_value() == b.has_value());
    if (a) {
        check(a->text() == b->text());
        check(a->msecsSinceEpoch() == b->msecsSinceEpoch());
        check(a->offsetMinutes() == b->offsetMinutes());
    }
}

void sameResource(const DiskResource &a, const DiskResource &b);

void sameList(const ResourceList &a, const ResourceList &b)
{
    check(a.limit == b.limit && a.offset == b.offset && a.path == b.path && a.total == b.total);
    check(a.items.has_value() == b.items.has_value());
    if (a.items) {
        check(a.items->size() == b.items->size());
        for (qsizetype i = 0; i < a.items->size(); ++i)
            sameResource(a.items->at(i), b.items->at(i));
    }
}

void sameResource(const DiskResource &a, const DiskResource &b)
{
    check(a == b && qHash(a) == qHash(b));
    check(a.displayName() == b.displayName());
    sameDate(a.created, b.created);
    sameDate(a.modified, b.modified);
    check(a.md5.has_value() == b.md5.has_value());
    if (a.md5)
        check(a.md5->hex() == b.md5->hex() && a.md5->isEmpty() == b.md5->isEmpty());
    check(a.embedded.has_value() == b.embedded.has_value());
    if (a.embedded)
        sameList(*a.embedded, *b.embedded);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<DiskResource> direct = ResourceReader::read(body);
    if (!direct)
        return 0;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    check(error.error == QJsonParseError::NoError && document.isObject());
    const std::optional<DiskResource> general = DiskResource::decode(document.object());
    check(general.has_value());
    sameResource(*direct, *general);
    const DiskResource copy = *direct;
    check(copy == *direct);
    return 0;
}
