// The second half of a run: uploading local files that the cloud lacks.

#include "syncengine.h"

#include "syncrun.h"

#include "api/diskapiclient.h"
#include "api/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcSync)

QCoro::Task<bool> SyncEngine::cloudHas(QString cloudPath, std::shared_ptr<Run> run)
{
    if (const std::optional<bool> known = run->knows(cloudPath))
        co_return *known;
    co_return co_await probe(cloudPath, run);
}

QCoro::Task<bool> SyncEngine::probe(QString cloudPath, std::shared_ptr<Run> run)
{
    ++run->probes;
    bool found = false;
    try {
        const DiskResource resource = co_await run->api->resource(cloudPath, 500, 0);
        found = true;
        // A folder whose children all came with it counts as listed.
        if (resource.isDir() && resource.embedded) {
            const ResourceList &page = *resource.embedded;
            const QList<DiskResource> children = page.items.value_or(QList<DiskResource>{});
            if (page.offset.value_or(0) == 0 && page.total && *page.total == children.size())
                run->recordListing(cloudPath, children);
        }
    } catch (const std::exception &) {
        // Any failure counts as absence: the upload that follows reports a real problem.
    }
    checkAlive(run->self);
    co_return found;
}

QCoro::Task<void> SyncEngine::uploadLocalChanges(QString cloudPath, std::shared_ptr<Run> run)
{
    if (m_policy.mode(cloudPath) == SyncMode::cloudOnly)
        co_return;
    const QString localDir = localURL(cloudPath);
    if (localDir.isEmpty() || !QFileInfo(localDir).isDir())
        co_return;
    const QStringList names = QDir(localDir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);

    // A folder that no listing of this run covered is asked for once, with its children,
    // instead of once per file.
    if (!run->covers(cloudPath) && cloudPath != u"/") {
        const bool hasFiles = std::any_of(names.cbegin(), names.cend(), [&](const QString &name) {
            return !name.startsWith(u'.') && QFileInfo(localDir + u'/' + name).isFile();
        });
        if (hasFiles)
            co_await probe(cloudPath, run);
    }

    for (const QString &name : names) {
        co_await breathe(run);
        if (name.startsWith(u'.'))
            continue;
        const QString childCloud = Run::childPath(cloudPath, name);
        const QString childLocal = localDir + u'/' + name;
        const QFileInfo info(childLocal);
        if (info.isSymLink() || !info.exists())
            continue;
        if (info.isFile()) {
            if (co_await cloudHas(childCloud, run))
                continue;
            co_await upload(childLocal, childCloud, run);
        } else if (info.isDir()) {
            if (m_policy.mode(childCloud) == SyncMode::cloudOnly)
                continue;
            // The cloud folder is created before anything is uploaded into it.
            if (!co_await cloudHas(childCloud, run)) {
                bool created = true;
                try {
                    co_await run->api->createDirectory(childCloud);
                } catch (const DiskAPIError &e) {
                    // Already there (made meanwhile): fine, its children are simply not known.
                    if (e.kind() != DiskAPIError::Kind::Conflict)
                        throw;
                    created = false;
                }
                checkAlive(run->self);
                run->recordCreated(childCloud, created);
            }
            co_await uploadLocalChanges(childCloud, run);
            checkAlive(run->self);
        }
    }
}
