#pragma once

#include "api/records.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class DiskAPIClient;

// Removes the local copies of cloudPath in the sync folder root that the cloud holds (same
// size, same md5; no md5: kept). Folders only once empty. The sync folder itself is never
// removed, links are never followed. Never fails. item: the cloud's record when known.
QCoro::Task<void> removeLocalCopy(QString root, QString cloudPath, std::optional<DiskResource> item,
                                  std::shared_ptr<DiskAPIClient> api);
