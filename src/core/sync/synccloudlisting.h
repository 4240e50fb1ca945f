#pragma once

#include "api/records.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>

class DiskAPIClient;

// The children of one cloud folder, and whether they are all of them.
struct CloudListing {
    QList<DiskResource> items;
    // Every page came and the items add up to the folder's total. Only a complete listing
    // tells that something is absent from the cloud.
    bool complete = false;
    int pages = 0;
};

// Items a listing asks for in one page.
inline constexpr qint64 CloudListingPage = 500;

// Pages through the folder CloudListingPage at a time. A page with fewer items than promised, a page
// without a total, or a total that moves ends the listing as incomplete (never as a failure);
// failures of the requests themselves are thrown (DiskAPIError).
QCoro::Task<CloudListing> listCloudFolder(std::shared_ptr<DiskAPIClient> api, QString path);
