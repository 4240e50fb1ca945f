/*
 * Gathers a folder's children page by page into one list, marked complete only when their count
 * matches a total that stayed the same throughout.
 */
#include "synccloudlisting.h"

#include "api/diskapiclient.h"

// Both arguments are taken by value so they outlive each suspension.
QCoro::Task<CloudListing> listCloudFolder(std::shared_ptr<DiskAPIClient> api, QString path)
{
    constexpr qint64 PageSize = CloudListingPage;
    CloudListing listing;
    std::optional<qint64> total;
    qint64 offset = 0;
    for (;;) {
        DiskResource folder = co_await api->resource(path, PageSize, offset);
        ++listing.pages;
        if (!folder.isDir() || !folder.embedded || !folder.embedded->items || !folder.embedded->total)
            co_return listing; // not a folder page: nothing can be told from it
        const qint64 pageTotal = *folder.embedded->total;
        if (total && *total != pageTotal)
            co_return listing; // the folder changed between pages
        total = pageTotal;
        QList<DiskResource> &page = *folder.embedded->items;
        // Counted before the append below moves the items out of the page.
        const qint64 count = page.size();
        // The cap keeps a huge reported total from claiming memory up front.
        if (offset == 0 && pageTotal > count)
            listing.items.reserve(qsizetype(std::min<qint64>(pageTotal, 1'000'000)));
        listing.items.append(std::move(page));
        offset += count;
        if (offset >= pageTotal) {
            // For a total of 700, pages of 500 and 200 are complete; 500 and 201 overshoot and are
            // not.
            listing.complete = offset == pageTotal && listing.items.size() == pageTotal;
            co_return listing;
        }
        if (count == 0)
            co_return listing; // an empty page while more were promised
    }
}
