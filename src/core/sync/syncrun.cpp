#include "syncrun.h"

#include "syncpolicystore.h"

QString SyncEngine::Run::nameKey(const QString &name)
{
    return name.normalized(QString::NormalizationForm_C);
}

void SyncEngine::Run::recordListing(const QString &folderPath, const QList<DiskResource> &items)
{
    QSet<QString> names;
    names.reserve(items.size());
    for (const DiskResource &item : items)
        names.insert(nameKey(item.displayName()));
    listings.insert(SyncPolicyStore::lookupKey(folderPath), std::move(names));
}

void SyncEngine::Run::recordCreated(const QString &path, bool newFolder)
{
    const QString key = SyncPolicyStore::lookupKey(path);
    const QString parent = SyncPolicyStore::parentKey(key);
    if (auto it = listings.find(parent); it != listings.end())
        it->insert(key.mid(key.lastIndexOf(u'/') + 1));
    if (newFolder)
        listings.insert(key, {});
}

std::optional<bool> SyncEngine::Run::knows(const QString &path) const
{
    const QString key = SyncPolicyStore::lookupKey(path);
    const auto it = listings.constFind(SyncPolicyStore::parentKey(key));
    if (it == listings.cend())
        return std::nullopt;
    return it->contains(key.mid(key.lastIndexOf(u'/') + 1));
}

bool SyncEngine::Run::covers(const QString &folderPath) const
{
    return listings.contains(SyncPolicyStore::lookupKey(folderPath));
}

QString SyncEngine::Run::childPath(const QString &folder, const QString &name)
{
    if (folder == u"/")
        return u'/' + name;
    return folder + u'/' + name;
}
