// The sync policy decoder on any stored text: it is accepted or refused whole, what is
// accepted survives its own encoding unchanged, and every lookup on it ends.
#include "sync/syncpolicystore.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<SyncPolicyStore> policy = SyncPolicyStore::fromJson(bytes);
    if (!policy)
        return 0;
    const std::optional<SyncPolicyStore> again = SyncPolicyStore::fromJson(policy->toJson());
    check(again.has_value() && *again == *policy);

    for (auto it = policy->pathModes.cbegin(); it != policy->pathModes.cend(); ++it) {
        (void)policy->mode(it.key());
        (void)policy->mode(it.key() + QStringLiteral("/child"));
        // The walk up to the root ends: every parent is shorter than its child.
        QString key = SyncPolicyStore::lookupKey(it.key());
        check(key.startsWith(u'/'));
        for (int step = 0; key != QStringLiteral("/"); ++step) {
            const QString parent = SyncPolicyStore::parentKey(key);
            check(parent.size() < key.size() && step < 100000);
            key = parent;
        }
    }
    return 0;
}
