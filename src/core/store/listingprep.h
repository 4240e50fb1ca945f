#pragma once

#include "api/records.h"
#include "columnorder.h"
#include "searchindex.h"

#include <QCoroTask>
#include <QFuture>

// What a new folder listing needs before the store shows it, made on a worker thread for a big
// folder so that the user-interface thread only waits: the listing order, the search keys and
// every order a column header can choose.
namespace ListingPrep {

// text with every character case-folded, as QString's case-insensitive search folds it; the
// same string, shared, when nothing changes. A folded haystack contains a folded needle exactly
// when the case-insensitive search finds the needle in the original.
QString searchFolded(const QString &text);

struct Prepared {
    QList<DiskResource> items;   // AppStore::sortedListing() of the listing
    SearchIndex search;          // of items
    ColumnOrder::Table orders;   // of items
    // items equal the shown listing the preparation was given: search and orders not made.
    bool unchanged = false;
};

// shown: the listing shown now (shared, not copied), compared with the new one there too.
QCoro::Task<Prepared> prepare(QList<DiskResource> resources, QList<DiskResource> shown = {});

// index.matches(foldedNeedle, among when narrowing) on a worker thread.
QFuture<QList<qsizetype>> matchLater(SearchIndex index, QString foldedNeedle, QList<qsizetype> among,
                                     bool narrowing);

// Lets go of list. A big list whose last holder this is gets freed on a worker thread: freeing
// 100,000 records takes longer than a frame. Records are plain values, safe to free anywhere.
void release(QList<DiskResource> list);

} // namespace ListingPrep
