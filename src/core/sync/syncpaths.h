#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where things of the cloud belong in the sync folder. root is the sync folder: absolute, clean.

// The path below root (both absolute and clean), split into its components; nothing when path
// is not root or below it.
std::optional<QStringList> componentsBelow(const QString &root, const QString &path);

// localPath lies in root (or is it) and no existing entry on the way from root to it, itself
// included, is a symbolic link.
bool isInsideSyncFolder(const QString &root, const QString &localPath);

// The place of a cloud path ("disk:/A/b" or "/A/b") in root; "/" and "disk:/" give root itself.
// Empty when the path has no local counterpart: a ".." component, a path in another notation
// ("trash:"), a path that would leave root after cleaning, or one that passes through a
// symbolic link inside root.
QString syncLocalPath(const QString &root, const QString &cloudPath);

// Creates the local folder with its parents and checks that it is a real folder inside root.
// Throws FileError when it cannot be created; false when it is not safe to enter.
bool makeLocalFolder(const QString &root, const QString &localDir);
