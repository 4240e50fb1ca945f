#pragma once

#include "api/records.h"

#include <QCoroTask>

namespace ListingOrder {

// AppStore::sortedListing() computed on a worker thread, so that the collation keys of a big
// folder never hold up the user-interface thread; the caller's thread only waits.
QCoro::Task<QList<DiskResource>> sortedInBackground(QList<DiskResource> resources);

} // namespace ListingOrder
