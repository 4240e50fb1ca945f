#pragma once

#include "syncmode.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The sync policy: one global mode plus per-path overrides. A plain value, copied on assignment.
//
// Keys of pathModes are kept exactly as the caller passed them (the preferences window lists
// them). Lookups compare them under Unicode canonical equivalence and treat the service's
// notation ("disk:/A") and the plain notation ("/A") of one folder as the same key, so a mode
// chosen in the file browser governs both halves of a run. Letter case matters; a trailing slash
// is kept in the key but ignored by the lookup ("/A/" governs "/A" and what lies below it).
struct SyncPolicyStore {
    SyncMode globalMode = SyncMode::cloudOnly;
    QMap<QString, SyncMode> pathModes;

    // The mode that applies to path: its own override, else that of the nearest ancestor, else
    // that of the root "/" (the whole disk), else globalMode.
    SyncMode mode(const QString &path) const;
    // The mode of the whole disk: the root's override, else globalMode. What the default-mode
    // pickers show.
    SyncMode wholeDiskMode() const { return mode(QStringLiteral("/")); }
    // Whether path's mode comes from the whole disk (the root's override or globalMode) rather
    // than from an override of path or of a folder above it. A cloudOnly of the whole disk
    // keeps the local copies that exist; one set on a folder removes them.
    bool followsWholeDisk(const QString &path) const;
    // Whether an override strictly below path keeps something on the computer (a mode other
    // than cloudOnly): a run goes below path for it even when path itself is cloudOnly.
    bool keepsSomethingBelow(const QString &path) const;

    // Compact JSON: {"globalMode": raw, "pathModes": {path: raw, ...}}.
    QByteArray toJson() const;
    // Both members are required and every mode must be one of the three raw values; otherwise
    // the whole value is rejected. Members with other names are ignored.
    static std::optional<SyncPolicyStore> fromJson(const QByteArray &json);

    // The lookup form of a path: NFC, "disk:" dropped, always beginning with "/", no trailing
    // slash (except for the root).
    static QString lookupKey(const QString &path);
    // The parent of a lookup key: the last component and its slash removed (a trailing slash
    // ignored); the parent of "/A" and of "/" is "/".
    static QString parentKey(const QString &key);

    bool operator==(const SyncPolicyStore &other) const
    {
        return globalMode == other.globalMode && pathModes == other.pathModes;
    }

private:
    // pathModes by lookup key, rebuilt whenever pathModes is no longer the map it was built from.
    mutable QMap<QString, SyncMode> m_indexedFrom;
    mutable QHash<QString, SyncMode> m_index;
    mutable bool m_indexBuilt = false;
    // Lookup keys of the overrides other than cloudOnly, sorted (for keepsSomethingBelow).
    mutable QStringList m_keptKeys;
    const QHash<QString, SyncMode> &index() const;
    // The lookup key of the override that decides path, or empty for globalMode.
    QString governingKey(const QString &path) const;
};
