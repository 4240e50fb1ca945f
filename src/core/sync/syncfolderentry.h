#pragma once

#include "ignorerules.h"

#include <QString>

#include <optional>

// A file or folder of the sync folder named from outside: a path handed over by a file manager
// or by another process over the single-instance socket. Such a path is hostile until checked:
// resolve() accepts it only when it names an existing plain file or folder inside the sync
// folder once every symbolic link and ".." is resolved, the entry itself is not a link, and the
// ignore rules do not exclude it. Nothing is created or changed.
struct SyncFolderEntry {
    QString localPath; // canonical absolute path
    QString cloudPath; // "disk:/A/b.txt"; "disk:/" for the sync folder itself
    QString relative;  // "A/b.txt"; empty for the sync folder itself
    QString name;      // the last component ("Nimbrel" for the sync folder itself)
    bool isDir = false;

    bool isRoot() const { return relative.isEmpty(); }

    struct Result;
    // path: an absolute local path or a "file:" address of this computer. syncFolder: the
    // engine's folder.
    static Result resolve(const QString &path, const QString &syncFolder, const IgnoreRules &ignore);

    // The path as shown in a message: control characters replaced, at most 200 characters.
    static QString shown(const QString &path);
};

struct SyncFolderEntry::Result {
    std::optional<SyncFolderEntry> entry;
    QString refusal; // the Russian text saying why, when entry is absent
};
