#pragma once

#include "syncengine.h"

#include "api/records.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <memory>

// What one run carries from start to end: its own client (kept alive even if the engine drops
// it) and the children of every cloud folder the run has seen, so that "does the cloud have
// this?" is answered from listings seconds old instead of one request per file.
struct SyncEngine::Run {
    std::shared_ptr<DiskAPIClient> api;
    QPointer<SyncEngine> self;

    // Lookup key of a folder (SyncPolicyStore::lookupKey) -> NFC names of its children.
    QHash<QString, QSet<QString>> listings;
    int probes = 0; // existence requests this run had to send

    // Local work between requests runs without suspending; a walk that has kept the event
    // loop for longer than a slice lets it run (see SyncEngine::breathe()).
    QElapsedTimer slice;
    static constexpr qint64 sliceMs = 8;

    // A complete listing of the folder.
    void recordListing(const QString &folderPath, const QList<DiskResource> &items);
    // The run has put path into the cloud: an upload, or a folder (newFolder: one it has just
    // created, so known to be empty).
    void recordCreated(const QString &path, bool newFolder);
    // true/false when a listing of this run covers path's folder, otherwise nothing.
    std::optional<bool> knows(const QString &path) const;
    bool covers(const QString &folderPath) const;

    static QString nameKey(const QString &name);
    // "/" + name below the root, folder + "/" + name elsewhere (the folder's notation kept).
    static QString childPath(const QString &folder, const QString &name);
};
