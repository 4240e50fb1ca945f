/*
 * Turns parsed JSON replies of the service into typed records, and gives those records their
 * equality, hashes and wire texts. Each decode() checks that it has an object, then chains small
 * key readers with ||, so the first value of a wrong kind stops the chain and rejects the whole
 * record. Listings are recursive: a list decodes its children, a child may embed another list, and
 * a failure at the bottom travels up to the outermost call as nullopt. While a list is decoded,
 * repeated media types and names that end their path are made to share string storage, which
 * changes memory use but not contents.
 */
#include "records.h"

#include "util/enumtext.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <type_traits>

using namespace Qt::StringLiterals;

namespace {

// Each reader looks up one key of an object. It returns false when the value is present with
// the wrong JSON kind (or is required and missing); absent and null leave the field empty.

bool isAbsent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

// A present empty string counts as a value: "" gives an engaged optional, while a missing key
// leaves out untouched. The other text readers build on this distinction.
bool readString(const QJsonObject &o, QLatin1StringView key, std::optional<QString> &out)
{
    const QJsonValue v = o.value(key);
    if (isAbsent(v))
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

// Serves the compact holders (OptionalText, RareText), which are not std::optional. The constraint
// keeps the template away from other types, and the plain overload does the actual reading. Unlike
// that overload it assigns even when the key is absent, so an earlier value of out is cleared.
template<typename Text>
    requires std::is_base_of_v<OptionalTextReads<Text>, Text>
bool readString(const QJsonObject &o, QLatin1StringView key, Text &out)
{
    std::optional<QString> text;
    if (!readString(o, key, text))
        return false;
    out = text;
    return true;
}

// Any string is accepted here, since RecordDate keeps a text it cannot hold compactly as it came.
// An odd date therefore does not reject the record; only a value that is not a string does.
bool readDate(const QJsonObject &o, QLatin1StringView key, std::optional<RecordDate> &out)
{
    std::optional<QString> text;
    if (!readString(o, key, text))
        return false;
    if (text)
        out.emplace(*text);
    return true;
}

// Stricter than readDate(): a text that Md5Sum::fromHex() does not decode fails the record, so a
// damaged checksum is not mistaken for an absent one.
bool readMd5(const QJsonObject &o, QLatin1StringView key, std::optional<Md5Sum> &out)
{
    std::optional<QString> text;
    if (!readString(o, key, text))
        return false;
    if (!text)
        return true;
    out = Md5Sum::fromHex(*text);
    return out.has_value();
}

// Required means present, not filled: "" passes, while a missing key or null fails.
bool readRequiredString(const QJsonObject &o, QLatin1StringView key, QString &out)
{
    std::optional<QString> value;
    if (!readString(o, key, value) || !value)
        return false;
    out = *value;
    return true;
}

bool readInteger(const QJsonObject &o, QLatin1StringView key, std::optional<qint64> &out)
{
    const QJsonValue v = o.value(key);
    if (isAbsent(v))
        return true;
    if (!v.isDouble())
        return false;
    // QJsonValue reports every number as Double; the CBOR view tells a whole number that fits in
    // 64 bits from a fraction or an out-of-range value.
    const QCborValue cbor = QCborValue::fromJsonValue(v);
    // 12 passes as an integer; 1.5 stays a double in the CBOR view and fails the record instead of
    // being rounded.
    if (!cbor.isInteger())
        return false;
    out = cbor.toInteger();
    return true;
}

bool readBool(const QJsonObject &o, QLatin1StringView key, std::optional<bool> &out)
{
    const QJsonValue v = o.value(key);
    if (isAbsent(v))
        return true;
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}

// A type word without an enumerator fails the record, so a new kind of resource on the wire would
// reject any listing that contains it.
bool readResourceType(const QJsonObject &o, QLatin1StringView key, std::optional<ResourceType> &out)
{
    std::optional<QString> text;
    if (!readString(o, key, text))
        return false;
    if (!text)
        return true;
    out = resourceTypeFromWire(*text);
    return out.has_value();
}

// Inside the map null gets no leniency: each value must be a string. The map is built aside and
// moved into out at the end, so a failure leaves out as it was.
bool readStringMap(const QJsonObject &o, QLatin1StringView key, std::optional<QMap<QString, QString>> &out)
{
    const QJsonValue v = o.value(key);
    if (isAbsent(v))
        return true;
    if (!v.isObject())
        return false;
    QMap<QString, QString> map;
    const QJsonObject inner = v.toObject();
    for (auto it = inner.constBegin(); it != inner.constEnd(); ++it) {
        if (!it.value().isString())
            return false;
        map.insert(it.key(), it.value().toString());
    }
    out = std::move(map);
    return true;
}

// Texts that repeat between the records of one reply (media types), kept once: equal values
// share one string instead of each record holding its own copy.
class TextPool
{
public:
    // Replaces the text by the pooled copy, whose buffer QString shares by reference count; the
    // first record with a given text supplies that copy.
    void share(OptionalText &text)
    {
        if (!text)
            return;
        const auto it = m_texts.constFind(*text);
        if (it != m_texts.cend())
            text = *it;
        else if (m_texts.size() < MaxTexts)
            m_texts.insert(*text);
    }

private:
    // Bounds the pool when a reply has very many distinct texts. Once it is full, known texts are
    // still shared and new ones simply keep their own storage.
    static constexpr qsizetype MaxTexts = 4096;
    QSet<QString> m_texts;
};

// A name that is the last component of path becomes a view of path's own text (same contents;
// a QString may start inside its shared buffer), so a listed child keeps one string, not two.
void shareNameWithPath(OptionalText &name, const QString &path)
{
    // A path without a buffer header (raw or static data) has no reference count that could keep a
    // view alive, so it is left alone.
    if (!name || name->isEmpty() || path.data_ptr().d == nullptr)
        return;
    // For path "disk:/a/b.txt" (13 characters) and name "b.txt" (5), start is 8 and position 7
    // holds the slash, so the name qualifies. A name as long as the path or longer gives start
    // below 1, which must be ruled out before at(start - 1) is evaluated.
    const qsizetype start = path.size() - name->size();
    if (start < 1 || path.at(start - 1) != u'/' || QStringView(path).sliced(start) != *name)
        return;
    // Copying the data pointer takes a reference on the buffer, so the name stays valid even after
    // the path is gone, and a later change to either string detaches it first. Only the start and
    // the size are moved; as the name is a suffix, both strings end at the same place.
    QString::DataPointer view = path.data_ptr(); // shares the buffer
    view.ptr += start;
    view.size = name->size();
    name = QString(std::move(view));
}

std::optional<DiskResource> decodeResource(const QJsonValue &json, TextPool *pool);

// Presence is mixed in before the value, so an absent number and a present 0 feed the hash
// differently. Enumerations go in as int.
template<typename T>
void hashOptional(size_t &seed, const std::optional<T> &value)
{
    seed = qHashMulti(seed, value.has_value());
    if constexpr (std::is_enum_v<T>) {
        if (value)
            seed = qHash(int(*value), seed);
    } else {
        if (value)
            seed = qHash(*value, seed);
    }
}

// The holder's own qHash() already mixes in presence the way the std::optional version does, so
// adding it here would count it twice.
template<typename Text>
    requires std::is_base_of_v<OptionalTextReads<Text>, Text>
void hashOptional(size_t &seed, const Text &value)
{
    seed = qHash(value, seed);
}

// Recurses: the embedded list hashes its items, and each item hashes its own embedded list in
// turn.
void hashOptional(size_t &seed, const EmbeddedList &value)
{
    seed = qHashMulti(seed, value.has_value());
    if (value)
        seed = qHash(*value, seed);
}

// Only path is required. A null pool means that there are no sibling records to share media types
// with.
std::optional<DiskResource> decodeResource(const QJsonValue &json, TextPool *pool)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject o = json.toObject();
    DiskResource r;
    if (!readString(o, "name"_L1, r.name) || !readDate(o, "created"_L1, r.created)
        || !readDate(o, "modified"_L1, r.modified) || !readRequiredString(o, "path"_L1, r.path)
        || !readResourceType(o, "type"_L1, r.type) || !readMd5(o, "md5"_L1, r.md5)
        || !readInteger(o, "size"_L1, r.size) || !readString(o, "mime_type"_L1, r.mimeType)
        || !readString(o, "preview"_L1, r.preview) || !readString(o, "public_key"_L1, r.publicKey)
        || !readString(o, "public_url"_L1, r.publicUrl)
        || !readString(o, "origin_path"_L1, r.originPath))
        return std::nullopt;
    // A malformed embedded list rejects its parent too, rather than passing for a resource without
    // one.
    const QJsonValue embedded = o.value("_embedded"_L1);
    if (!isAbsent(embedded)) {
        std::optional<ResourceList> list = ResourceList::decode(embedded);
        if (!list)
            return std::nullopt;
        r.embedded = std::move(*list);
    }
    // Has to follow the readers above, because it compares the name with the finished path.
    shareNameWithPath(r.name, r.path);
    if (pool)
        pool->share(r.mimeType);
    return r;
}

} // namespace

QString wireText(ResourceType type)
{
    switch (type) {
    case ResourceType::File:
        return u"file"_s;
    case ResourceType::Dir:
        return u"dir"_s;
    }
    // Reached only by a value outside the enumerators. With no default label, compilers that check
    // switches can point out an enumerator added without its text.
    return {};
}

std::optional<ResourceType> resourceTypeFromWire(const QString &text)
{
    if (text == u"file"_s)
        return ResourceType::File;
    if (text == u"dir"_s)
        return ResourceType::Dir;
    return std::nullopt;
}

// The texts are the service's own words and do not always mirror the enumerator: ReadOnly is
// "read_without_download", while plain "read" belongs to Read.
QString wireText(ShareRight right)
{
    switch (right) {
    case ShareRight::Read:
        return u"read"_s;
    case ShareRight::Write:
        return u"write"_s;
    case ShareRight::ReadOnly:
        return u"read_without_download"_s;
    case ShareRight::ReadWithPassword:
        return u"read_with_password"_s;
    case ShareRight::ReadWithPasswordNoDownload:
        return u"read_with_password_without_download"_s;
    }
    return {};
}

// Searches by wireText(), so each word is written down once for both directions.
std::optional<ShareRight> shareRightFromWire(const QString &text)
{
    return enumFromText(allShareRights(), [](ShareRight right) { return wireText(right); }, text);
}

// shareRightFromWire() knows only the rights listed here; a new enumerator has to be added to this
// list as well as to wireText().
QList<ShareRight> allShareRights()
{
    return {ShareRight::Read, ShareRight::Write, ShareRight::ReadOnly, ShareRight::ReadWithPassword,
            ShareRight::ReadWithPasswordNoDownload};
}

std::optional<ResourceList> ResourceList::decode(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject o = json.toObject();
    ResourceList list;
    const QJsonValue items = o.value("items"_L1);
    // A missing "items" leaves the list absent, whereas an empty array gives a present list of no
    // children; equality and hashing keep the two apart.
    if (!isAbsent(items)) {
        if (!items.isArray())
            return std::nullopt;
        const QJsonArray array = items.toArray();
        QList<DiskResource> children;
        children.reserve(array.size());
        // One pool per list: an embedded list creates its own, so sharing does not cross levels.
        TextPool pool;
        for (const QJsonValue &element : array) {
            std::optional<DiskResource> child = decodeResource(element, &pool);
            // One bad child fails the whole list, so a caller never takes a shortened page for a
            // complete one.
            if (!child)
                return std::nullopt;
            children.append(std::move(*child));
        }
        list.items = std::move(children);
    }
    if (!readInteger(o, "limit"_L1, list.limit) || !readInteger(o, "offset"_L1, list.offset)
        || !readString(o, "path"_L1, list.path) || !readInteger(o, "total"_L1, list.total))
        return std::nullopt;
    return list;
}

// Compares the same fields that qHash() mixes in. A field hashed but not compared here would let
// equal lists get different hashes and break lookups in hashed containers.
bool ResourceList::operator==(const ResourceList &other) const
{
    return items == other.items && limit == other.limit && offset == other.offset
        && path == other.path && total == other.total;
}

std::optional<DiskResource> DiskResource::decode(const QJsonValue &json)
{
    return decodeResource(json, nullptr);
}

bool DiskResource::operator==(const DiskResource &other) const
{
    return name == other.name && created == other.created && modified == other.modified
        && path == other.path && type == other.type && md5 == other.md5 && size == other.size
        && mimeType == other.mimeType && preview == other.preview && publicKey == other.publicKey
        && publicUrl == other.publicUrl && originPath == other.originPath
        && embedded == other.embedded;
}

// Falls back to the path when the name is absent or empty: "disk:/a/b.txt" gives "b.txt", and
// "disk:x", having no slash, gives "x". A path that ends in a slash, such as "disk:/", gives an
// empty text.
QString DiskResource::displayName() const
{
    if (name && !name->isEmpty())
        return *name;
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash >= 0)
        return path.mid(slash + 1);
    const qsizetype colon = path.indexOf(u':');
    return colon >= 0 ? path.mid(colon + 1) : path;
}

size_t qHash(const ResourceList &list, size_t seed)
{
    hashOptional(seed, list.items);
    hashOptional(seed, list.limit);
    hashOptional(seed, list.offset);
    hashOptional(seed, list.path);
    hashOptional(seed, list.total);
    return seed;
}

// The path goes in directly, without a presence mark, because a decoded resource has one. The
// other fields pass through hashOptional().
size_t qHash(const DiskResource &r, size_t seed)
{
    hashOptional(seed, r.name);
    hashOptional(seed, r.created);
    hashOptional(seed, r.modified);
    seed = qHash(r.path, seed);
    hashOptional(seed, r.type);
    hashOptional(seed, r.md5);
    hashOptional(seed, r.size);
    hashOptional(seed, r.mimeType);
    hashOptional(seed, r.preview);
    hashOptional(seed, r.publicKey);
    hashOptional(seed, r.publicUrl);
    hashOptional(seed, r.originPath);
    hashOptional(seed, r.embedded);
    return seed;
}

namespace {

// Who the account is, for a person to read: the display name, else the login; control
// characters dropped, blanks trimmed, at most 100 characters.
std::optional<QString> accountNameOf(const QJsonValue &user)
{
    if (!user.isObject())
        return std::nullopt;
    const QJsonObject o = user.toObject();
    // The order is the preference. A display name that is missing, not a string, or empty after
    // cleaning falls through to the login.
    for (const QLatin1StringView key : {"display_name"_L1, "login"_L1}) {
        const QJsonValue v = o.value(key);
        if (!v.isString())
            continue;
        QString name;
        for (const QChar c : v.toString()) {
            // Dropped characters leave no blank behind, so a tab between "a" and "b" gives "ab".
            // Format characters include invisible ones such as direction marks, which could alter
            // how the name is displayed.
            if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
                name.append(c);
        }
        // Blanks are collapsed before the cut, so the 100 characters are counted on the cleaned
        // text.
        name = name.simplified().left(100);
        if (!name.isEmpty())
            return name;
    }
    return std::nullopt;
}

} // namespace

std::optional<DiskInfo> DiskInfo::decode(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject o = json.toObject();
    DiskInfo info;
    if (!readInteger(o, "total_space"_L1, info.totalSpace)
        || !readInteger(o, "trash_size"_L1, info.trashSize)
        || !readInteger(o, "used_space"_L1, info.usedSpace)
        || !readStringMap(o, "system_folders"_L1, info.systemFolders)
        || !readBool(o, "unlimited_autoupload_enabled"_L1, info.unlimitedAutoUploadEnabled)
        || !readBool(o, "is_paid"_L1, info.isPaid))
        return std::nullopt;
    // The one lenient field: a "user" of the wrong kind leaves the name absent and does not fail
    // the record.
    info.accountName = accountNameOf(o.value("user"_L1));
    return info;
}

// Without href the link is of no use, so it alone is required; the other keys may be missing.
std::optional<LinkResponse> LinkResponse::decode(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject o = json.toObject();
    LinkResponse link;
    if (!readRequiredString(o, "href"_L1, link.href) || !readString(o, "method"_L1, link.method)
        || !readBool(o, "templated"_L1, link.templated)
        || !readString(o, "operation_id"_L1, link.operationId))
        return std::nullopt;
    return link;
}

// No key is required, so an empty object decodes to a status with nothing set. The status word is
// kept as text, and an unfamiliar one does not fail here.
std::optional<OperationStatus> OperationStatus::decode(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject o = json.toObject();
    OperationStatus status;
    if (!readString(o, "status"_L1, status.status) || !readInteger(o, "progress"_L1, status.progress)
        || !readString(o, "error"_L1, status.error))
        return std::nullopt;
    return status;
}
