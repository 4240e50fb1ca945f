#pragma once

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include "md5sum.h"
#include "optionaltext.h"
#include "recorddate.h"

#include <memory>
#include <optional>

// The service's records and the share settings. Records are plain values, decoded strictly:
// exact keys, null is absent, no coercion between JSON kinds, 64-bit integers, and a bad child
// fails the whole reply. decode() returns std::nullopt when a value does not decode.

enum class ResourceType : quint8 { File, Dir };
QString wireText(ResourceType type);
std::optional<ResourceType> resourceTypeFromWire(const QString &text);

struct DiskResource;

// One page of a folder's children, or the reply of the last-uploaded listing.
struct ResourceList {
    std::optional<QList<DiskResource>> items;
    std::optional<qint64> limit;
    std::optional<qint64> offset;
    std::optional<QString> path;
    std::optional<qint64> total;

    static std::optional<ResourceList> decode(const QJsonValue &json);
    bool operator==(const ResourceList &other) const;
};

// A folder's page of children as a resource carries it: read like std::optional<ResourceList>,
// held out of line because almost no resource has one (a listing's children never do), so each
// pays one pointer instead of a whole list. Copies are deep: records stay plain values.
class EmbeddedList
{
public:
    EmbeddedList() = default;
    EmbeddedList(std::nullopt_t) {}
    EmbeddedList(ResourceList list) : m_list(std::make_unique<ResourceList>(std::move(list))) {}
    EmbeddedList(std::optional<ResourceList> list)
    {
        if (list)
            m_list = std::make_unique<ResourceList>(std::move(*list));
    }
    EmbeddedList(const EmbeddedList &other)
        : m_list(other.m_list ? std::make_unique<ResourceList>(*other.m_list) : nullptr)
    {
    }
    EmbeddedList(EmbeddedList &&) noexcept = default;
    EmbeddedList &operator=(const EmbeddedList &other)
    {
        if (this != &other)
            m_list = other.m_list ? std::make_unique<ResourceList>(*other.m_list) : nullptr;
        return *this;
    }
    EmbeddedList &operator=(EmbeddedList &&) noexcept = default;

    bool has_value() const { return bool(m_list); }
    explicit operator bool() const { return bool(m_list); }
    ResourceList &operator*() { return *m_list; }
    const ResourceList &operator*() const { return *m_list; }
    ResourceList *operator->() { return m_list.get(); }
    const ResourceList *operator->() const { return m_list.get(); }
    void reset() { m_list.reset(); }

    bool operator==(const EmbeddedList &other) const
    {
        return m_list && other.m_list ? *m_list == *other.m_list : !m_list == !other.m_list;
    }
    bool operator==(std::nullopt_t) const { return !m_list; }

private:
    std::unique_ptr<ResourceList> m_list;
};

// One file or folder. Identity is path; equality and hashing cover all thirteen fields.
// Dates and the checksum are held compactly but give back exactly the text received (see
// RecordDate and Md5Sum); a checksum that is neither empty nor 32 hexadecimal digits of one case
// fails the decoding. Decoded listings share the text of repeated media types between their
// records, and a name that is the last component of its path shares the path's text.
struct DiskResource {
    OptionalText name;
    std::optional<RecordDate> created;
    std::optional<RecordDate> modified;
    QString path;
    std::optional<ResourceType> type;
    std::optional<Md5Sum> md5;
    std::optional<qint64> size;
    OptionalText mimeType;
    RareText preview;
    RareText publicKey;
    RareText publicUrl;
    RareText originPath;
    EmbeddedList embedded;

    static std::optional<DiskResource> decode(const QJsonValue &json);
    bool operator==(const DiskResource &other) const;

    bool isDir() const { return type == ResourceType::Dir; }
    // name when present and not empty, else the last component of path.
    QString displayName() const;
};

size_t qHash(const ResourceList &list, size_t seed = 0);
size_t qHash(const DiskResource &resource, size_t seed = 0);

// Quota and account data. No equality.
struct DiskInfo {
    std::optional<qint64> totalSpace;
    std::optional<qint64> trashSize;
    std::optional<qint64> usedSpace;
    std::optional<QMap<QString, QString>> systemFolders;
    std::optional<bool> unlimitedAutoUploadEnabled;
    std::optional<bool> isPaid;
    // The account's name as the service gives it ("user": its "display_name", else its
    // "login"), cleaned for display; absent when the reply names nobody. A "user" of another
    // shape is ignored rather than failing the quota.
    std::optional<QString> accountName;

    static std::optional<DiskInfo> decode(const QJsonValue &json);
};

// The service's link reply: an address to follow, or the handle of an asynchronous operation.
struct LinkResponse {
    QString href;
    std::optional<QString> method;
    std::optional<bool> templated;
    std::optional<QString> operationId;

    static std::optional<LinkResponse> decode(const QJsonValue &json);
};

// Status of an asynchronous operation.
struct OperationStatus {
    std::optional<QString> status;
    std::optional<qint64> progress;
    std::optional<QString> error;

    static std::optional<OperationStatus> decode(const QJsonValue &json);
};

// Access right of a published link, in the order the share sheet offers them.
enum class ShareRight { Read, Write, ReadOnly, ReadWithPassword, ReadWithPasswordNoDownload };
QString wireText(ShareRight right);
std::optional<ShareRight> shareRightFromWire(const QString &text);
// Every case, in declaration order.
QList<ShareRight> allShareRights();

// Access settings chosen for publishing; the defaults are those of a new share.
struct ShareAccessSettings {
    ShareRight rights = ShareRight::Read;
    QString password;                          // empty: none
    std::optional<qint64> availableUntilSeconds; // absent: unlimited
    bool everyone = true;

    bool operator==(const ShareAccessSettings &other) const = default;
};

Q_DECLARE_METATYPE(DiskResource)
