#pragma once

#include <QString>

#include <optional>

// Whether a folder may be the sync folder: a folder of the person's own, never the file system's
// root, the home folder itself (or a folder holding it), a folder of the system (/etc, /usr,
// /var, /proc, /sys, /dev, /run, /boot and the like) or a relative path. The engine, the
// preferences' folder chooser and the command line all ask here, and a run asks again before
// it touches the folder (the stored setting may have been edited by hand).
namespace SyncFolderCheck {

// Why path cannot be the sync folder (a Russian sentence for the person), or nothing when it
// can. Pure: looks at the text alone, against home (the user's home folder, absolute).
std::optional<QString> pathProblem(const QString &path, const QString &home);

// pathProblem() of path as given and of the place it really leads to (links on the way
// resolved, as far as the path exists), and whether that place lies on a pseudo file system
// (proc, sysfs, devtmpfs and the like). home: the user's home folder.
std::optional<QString> problem(const QString &path, const QString &home);

// The name of the pseudo file system ("proc", "sysfs", "devtmpfs", "cgroup2"…) that the open
// folder fd lies on, or nothing for a file system that holds people's files (ext4, btrfs,
// tmpfs, a network or removable disk…). By fstatfs; tmpfs and ramfs are told from devtmpfs by
// the mount table. Safe on any thread.
std::optional<QString> pseudoFileSystem(int fd);

// The folder exists and holds at least one entry (hidden ones included): choosing it merges
// its files with the cloud's, so the chooser asks first.
bool holdsEntries(const QString &path);

} // namespace SyncFolderCheck
