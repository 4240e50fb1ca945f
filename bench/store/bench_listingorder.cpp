// Sorts a folder of N generated names (Cyrillic, Latin, digits, mixed case; one in ten a folder)
// with the store's listing order, and the same order done the simple way (QCollator::compare in
// the comparator), and reports both times and their ratio. Usage: nimbrel-bench-listing-order [N]

#include "store/appstore.h"

#include <QCollator>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QList<DiskResource> generate(int count)
{
    QRandomGenerator rng(20240601);
    const QString alphabet = u"абвгдеёжзийклмнопрстуфхцчшщэюяАБВГДЕЖЗИЙКЛМНОПРСabcdefgHIJKLMN0123456789 _-."_s;
    QList<DiskResource> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString name;
        const int length = 5 + int(rng.bounded(20));
        for (int k = 0; k < length; ++k)
            name.append(alphabet[rng.bounded(int(alphabet.size()))]);
        DiskResource resource;
        resource.name = name;
        resource.path = u"disk:/Большая/"_s + name;
        resource.type = rng.bounded(10) == 0 ? ResourceType::Dir : ResourceType::File;
        resource.size = rng.bounded(1 << 30);
        list.append(resource);
    }
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const QList<DiskResource> listing = generate(count);

    QElapsedTimer timer;
    timer.start();
    const QList<DiskResource> sorted = AppStore::sortedListing(listing);
    const qint64 storeMs = timer.elapsed();

    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<DiskResource> simple = listing;
    timer.restart();
    std::stable_sort(simple.begin(), simple.end(), [&](const DiskResource &a, const DiskResource &b) {
        if (a.isDir() != b.isDir())
            return a.isDir();
        return collator.compare(a.displayName(), b.displayName()) < 0;
    });
    const qint64 simpleMs = timer.elapsed();

    std::printf("listing order of %d names: store %lld ms, simple compare %lld ms, ratio %.2f, same order: %s\n",
                count, static_cast<long long>(storeMs), static_cast<long long>(simpleMs),
                simpleMs > 0 ? double(storeMs) / double(simpleMs) : 0.0, sorted == simple ? "yes" : "NO");
    return sorted == simple ? 0 : 1;
}
