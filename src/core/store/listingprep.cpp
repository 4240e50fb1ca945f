/*
 * Gets a folder listing ready to show and searches it later, keeping heavy work off the calling
 * thread. Up to 2000 records are prepared in place; more go to the global thread pool, where the
 * list is sorted and, if it differs from the shown one, indexed for search and column orders.
 * Later searches run on a pool thread over that index, with a needle folded the same way as the
 * names.
 */
#include "listingprep.h"

#include "appstore.h"

#include <QCoroFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace ListingPrep {

namespace {

// A short list costs less than the trip to another thread.
constexpr qsizetype SmallListing = 2000;

Prepared prepared(QList<DiskResource> resources, const QList<DiskResource> &shown)
{
    Prepared out;
    out.items = AppStore::sortedListing(std::move(resources));
    // Compared after sorting, since the shown list is in listing order too: the same records
    // arriving in another order still count as unchanged.
    if (out.items == shown) {
        out.unchanged = true;
        return out;
    }
    out.search = SearchIndex(out.items);
    out.orders = ColumnOrder::Table(out.items);
    return out;
}

} // namespace

QString searchFolded(const QString &text)
{
    // Folding swaps code units one for one and never changes the length. The copy is made at the
    // first changed character; data() detaches it from text, and the pointer stays valid because
    // out is not resized afterwards.
    QString out;
    QChar *data = nullptr;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t ucs4 = QChar::surrogateToUcs4(ch, text.at(i + 1));
            const char32_t fold = QChar::toCaseFolded(ucs4);
            if (fold != ucs4 && QChar::requiresSurrogates(fold)) {
                if (!data)
                    data = (out = text).data();
                data[i] = QChar(QChar::highSurrogate(fold));
                data[i + 1] = QChar(QChar::lowSurrogate(fold));
            }
            ++i;
            continue;
        }
        const char16_t code = ch.unicode();
        // The common letters directly (their simple folding is their lower case), the rest
        // through the Unicode tables.
        char32_t fold;
        // For example, U+042F becomes U+044F by adding 0x20, while U+0401 lies outside both ranges
        // and goes to the tables, giving U+0451.
        if (code < 0x80)
            fold = code >= u'A' && code <= u'Z' ? code + 0x20 : code;
        else if (code >= 0x410 && code <= 0x42F)
            fold = code + 0x20;
        else if (code >= 0x430 && code <= 0x44F)
            fold = code;
        else
            fold = QChar::toCaseFolded(char32_t(code));
        if (fold != code && !QChar::requiresSurrogates(fold)) {
            if (!data)
                data = (out = text).data();
            data[i] = QChar(char16_t(fold));
        }
    }
    return data ? out : text;
}

QCoro::Task<Prepared> prepare(QList<DiskResource> resources, QList<DiskResource> shown)
{
    if (resources.size() <= SmallListing)
        co_return prepared(std::move(resources), shown);
    auto promise = std::make_shared<QPromise<Prepared>>();
    QFuture<Prepared> done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, resources = std::move(resources),
                                          shown = std::move(shown)]() mutable {
        promise->addResult(prepared(std::move(resources), shown));
        promise->finish();
    });
    co_return co_await done;
}

QFuture<QList<qsizetype>> matchLater(SearchIndex index, QString foldedNeedle, QList<qsizetype> among,
                                     bool narrowing)
{
    auto promise = std::make_shared<QPromise<QList<qsizetype>>>();
    QFuture<QList<qsizetype>> done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, index = std::move(index), needle = std::move(foldedNeedle),
                                          among = std::move(among), narrowing] {
        // The list lives in the lambda, so the pointer holds for the whole search. With narrowing
        // set, an empty list finds nothing; without it, the list is ignored.
        promise->addResult(index.matches(needle, narrowing ? &among : nullptr));
        promise->finish();
    });
    return done;
}

void release(QList<DiskResource> list)
{
    if (list.size() <= SmallListing)
        return;
    QThreadPool::globalInstance()->start([list = std::move(list)]() mutable { list = {}; });
}

} // namespace ListingPrep
