#pragma once

#include "api/records.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class DiskAPIClient;

// Removes the local copies of cloudPath in the sync folder root that the cloud holds (same
// size, same md5; no md5: kept). Folders only once empty. The sync folder itself is never
// removed, links are never followed. Never fails. item: the cloud's record when known.
// excluded: entries it names (by their path below root, "A/b.txt") stay where they are, and so
// does every folder that holds one.
using RemovalExclusion = std::function<bool(const QString &relativePath, bool isDir)>;
QCoro::Task<void> removeLocalCopy(QString root, QString cloudPath, std::optional<DiskResource> item,
                                  std::shared_ptr<DiskAPIClient> api, RemovalExclusion excluded = {});
