// Read-only commands: info, ls, trash, recent, public.

#include "cli.h"

#include <QCoreApplication>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// Both output forms are built from one JSON object, so a field the service left out is missing
// from each.
QCoro::Task<int> runInfo(CliContext &c)
{
    // Called for its check alone: a stray argument throws before any request is made.
    c.positional(0);
    const DiskInfo info = co_await c.client()->diskInfo();
    QJsonObject object;
    auto put = [&object](QLatin1StringView key, const auto &value) {
        if (value)
            object.insert(key, QJsonValue(*value));
    };
    put("total_space"_L1, info.totalSpace);
    put("used_space"_L1, info.usedSpace);
    put("trash_size"_L1, info.trashSize);
    put("is_paid"_L1, info.isPaid);
    put("unlimited_autoupload_enabled"_L1, info.unlimitedAutoUploadEnabled);
    if (info.systemFolders) {
        QJsonObject folders;
        for (auto it = info.systemFolders->cbegin(); it != info.systemFolders->cend(); ++it)
            folders.insert(it.key(), it.value());
        object.insert("system_folders"_L1, folders);
    }
    if (c.json) {
        printJson(c, object);
        co_return 0;
    }
    // QJsonObject iterates in key order, so the text lines come out sorted ("is_paid" before
    // "total_space"), not in the order of the inserts above.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // The nested system folders have no one-line form and appear only with --json.
        if (it.value().isObject())
            continue;
        // Goes through QVariant because QJsonValue::toString() gives an empty string for numbers
        // and booleans.
        c.out << it.key() << '\t' << it.value().toVariant().toString() << '\n';
    }
    co_return 0;
}

QCoro::Task<int> runLs(CliContext &c)
{
    // first() cannot hit an empty list: positional(1) throws unless exactly one argument is left.
    const QString path = c.positional(1).first();
    const DiskAPIClient::Listing listed = co_await c.client()->listing(path);
    printResources(c, listed.items);
    // The partial list is already on stdout; the warning goes to stderr and the exit code is 1, so
    // a script can tell it from a full listing.
    if (listed.isShort()) {
        c.err << QCoreApplication::translate("Cli", "Получена только часть списка: %1 из %2").arg(listed.items.size()).arg(*listed.total)
              << '\n';
        c.err.flush();
        co_return 1;
    }
    co_return 0;
}

QCoro::Task<int> runTrash(CliContext &c)
{
    c.positional(0);
    printResources(c, co_await c.client()->listTrash());
    co_return 0;
}

// As the app's recent section: the last uploaded files, else the recently modified ones.
QCoro::Task<int> runRecent(CliContext &c)
{
    c.positional(0);
    const std::shared_ptr<DiskAPIClient> client = c.client();
    QList<DiskResource> items = co_await client->lastUploaded(20);
    // The second request is sent only when the first returns nothing, so the two lists are never
    // mixed.
    if (items.isEmpty())
        items = co_await client->recentlyModified(20);
    printResources(c, items);
    co_return 0;
}

QCoro::Task<int> runPublic(CliContext &c)
{
    const QString key = c.positional(1).first();
    const DiskResource resource = co_await c.client()->publicResource(key);
    // Prints a bare object here, where printResources() would wrap the single resource in an
    // array.
    if (c.json)
        printJson(c, toJson(resource));
    else
        printResources(c, {resource});
    co_return 0;
}

// registerCommand() returns true, which keeps the && chain going through all five; a false would
// skip the commands after it.
const bool registered = registerCommand(u"info"_s, QString(), &runInfo)
    && registerCommand(u"ls"_s, u"PATH"_s, &runLs)
    && registerCommand(u"trash"_s, QString(), &runTrash)
    && registerCommand(u"recent"_s, QString(), &runRecent)
    && registerCommand(u"public"_s, u"KEY_OR_ADDRESS"_s, &runPublic);

} // namespace
