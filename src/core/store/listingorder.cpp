/*
 * Sorts a listing of up to 2000 records on the calling thread; a longer one is moved to the global
 * thread pool and comes back through an awaited future.
 */
#include "listingorder.h"

#include "appstore.h"

#include <QCoroFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace ListingOrder {

QCoro::Task<QList<DiskResource>> sortedInBackground(QList<DiskResource> resources)
{
    // A short list costs less than the trip to another thread.
    constexpr qsizetype SmallListing = 2000;
    if (resources.size() <= SmallListing)
        co_return AppStore::sortedListing(std::move(resources));
    // QPromise is move-only; sharing it keeps the lambda below copyable and the promise alive
    // until the worker finishes.
    auto promise = std::make_shared<QPromise<QList<DiskResource>>>();
    QFuture<QList<DiskResource>> sorted = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, resources = std::move(resources)]() mutable {
        promise->addResult(AppStore::sortedListing(std::move(resources)));
        promise->finish();
    });
    co_return co_await sorted;
}

} // namespace ListingOrder
