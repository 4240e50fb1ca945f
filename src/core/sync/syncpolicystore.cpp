/*
 * Finds the mode that governs a path by climbing from it towards "/" through an index of
 * normalised override keys, with globalMode as the last resort. mode(), followsWholeDisk() and
 * keepsSomethingBelow() share this index, which index() rebuilds on demand after pathModes has
 * changed. The const lookups therefore write to mutable members, and threads sharing one object
 * need a lock. The JSON functions use the keys of pathModes as they stand, so their notation
 * survives a round trip.
 */
#include "syncpolicystore.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const QString kGlobalMode = u"globalMode"_s;
const QString kPathModes = u"pathModes"_s;
const QString kDiskPrefix = u"disk:"_s;
} // namespace

QString SyncPolicyStore::lookupKey(const QString &path)
{
    QString key = path.normalized(QString::NormalizationForm_C);
    // The prefix goes first, then the slashes are settled: "disk:/A/" becomes "/A/" and then "/A",
    // while a bare "disk:" becomes empty and then "/".
    if (key.startsWith(kDiskPrefix))
        key.remove(0, kDiskPrefix.size());
    if (!key.startsWith(u'/'))
        key.prepend(u'/');
    // "/A/" names the folder "/A".
    while (key.size() > 1 && key.endsWith(u'/'))
        key.chop(1);
    return key;
}

QString SyncPolicyStore::parentKey(const QString &key)
{
    QString p = key;
    if (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    // Covers "/A" (slash at 0) and a key without a slash (-1); both give "/", where the climb in
    // governingKey ends.
    if (slash <= 0)
        return u"/"_s;
    return p.left(slash);
}

const QHash<QString, SyncMode> &SyncPolicyStore::index() const
{
    // A test of shared storage, not of contents. The copy held in m_indexedFrom forces the next
    // write to pathModes to detach, so the two then stop sharing.
    if (!m_indexBuilt || !pathModes.isSharedWith(m_indexedFrom)) {
        m_index.clear();
        m_keptKeys.clear();
        // Where two keys name the same folder, the last in key order wins; an exact key is
        // looked up before the index anyway.
        for (auto it = pathModes.cbegin(); it != pathModes.cend(); ++it)
            m_index.insert(lookupKey(it.key()), it.value());
        for (auto it = m_index.cbegin(); it != m_index.cend(); ++it) {
            // The root is left out because it lies below no path, yet it would match the prefix
            // "/" in keepsSomethingBelow.
            if (it.value() != SyncMode::cloudOnly && it.key() != u"/")
                m_keptKeys.append(it.key());
        }
        m_keptKeys.sort();
        m_indexedFrom = pathModes;
        m_indexBuilt = true;
    }
    return m_index;
}

QString SyncPolicyStore::governingKey(const QString &path) const
{
    if (pathModes.isEmpty())
        return {};
    const QHash<QString, SyncMode> &overrides = index();
    QString p = lookupKey(path);
    // With an override on "/A" only, "/A/b/c" tries "/A/b/c", "/A/b" and then "/A".
    for (;;) {
        if (overrides.contains(p))
            return p;
        if (p == u"/")
            return {};
        p = parentKey(p);
    }
}

SyncMode SyncPolicyStore::mode(const QString &path) const
{
    if (pathModes.isEmpty())
        return globalMode;
    // If both "/A" and "disk:/A" are stored, each spelling gets its own mode here; the index holds
    // just one of them.
    if (const auto exact = pathModes.constFind(path); exact != pathModes.cend())
        return exact.value();
    const QString key = governingKey(path);
    return key.isEmpty() ? globalMode : index().value(key);
}

bool SyncPolicyStore::followsWholeDisk(const QString &path) const
{
    if (pathModes.isEmpty())
        return true;
    if (pathModes.contains(path))
        return lookupKey(path) == u"/";
    const QString key = governingKey(path);
    return key.isEmpty() || key == u"/";
}

bool SyncPolicyStore::keepsSomethingBelow(const QString &path) const
{
    if (pathModes.isEmpty())
        return false;
    index();
    const QString key = lookupKey(path);
    // The slash excludes path itself and its siblings: for "/A" the search starts at "/A/", past
    // "/A" and "/A-b", and "/AB" does not match.
    const QString prefix = key == u"/" ? key : key + u'/';
    // The first kept key not before the prefix is below path exactly when it starts with it.
    const auto it = std::lower_bound(m_keptKeys.cbegin(), m_keptKeys.cend(), prefix);
    return it != m_keptKeys.cend() && it->startsWith(prefix);
}

QByteArray SyncPolicyStore::toJson() const
{
    QJsonObject modes;
    for (auto it = pathModes.cbegin(); it != pathModes.cend(); ++it)
        modes.insert(it.key(), rawValue(it.value()));
    QJsonObject root;
    root.insert(kGlobalMode, rawValue(globalMode));
    root.insert(kPathModes, modes);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<SyncPolicyStore> SyncPolicyStore::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    const QJsonValue global = root.value(kGlobalMode);
    const QJsonValue modes = root.value(kPathModes);
    if (!global.isString() || !modes.isObject())
        return std::nullopt;
    SyncPolicyStore policy;
    const auto globalMode = syncModeFromRawValue(global.toString());
    if (!globalMode)
        return std::nullopt;
    policy.globalMode = *globalMode;
    const QJsonObject object = modes.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        const auto mode = syncModeFromRawValue(it.value().toString());
        if (!mode)
            return std::nullopt;
        policy.pathModes.insert(it.key(), *mode);
    }
    return policy;
}
