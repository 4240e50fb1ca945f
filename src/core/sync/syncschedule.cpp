#include "syncschedule.h"

#include "synclocalfolder.h"

#include <algorithm>
#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

void SyncSchedule::setBounds(qint64 minFullMs, qint64 maxFullMs)
{
    m_minFullMs = std::max<qint64>(0, minFullMs);
    m_maxFullMs = std::max(m_minFullMs, maxFullMs);
}

qint64 SyncSchedule::fullIntervalMs() const
{
    const double byCpu = std::min(std::ceil(double(m_lastFullCpuMs) / cpuBudget), double(maxCpuPacedMs));
    const double byRequests = std::ceil(double(m_lastFullRequests) * 60'000.0 / requestsPerMinute);
    const double paced = std::max(byCpu, byRequests);
    return std::clamp<qint64>(qint64(std::min(paced, 1e15)), m_minFullMs, m_maxFullMs);
}

bool SyncSchedule::fullWalkDue(qint64 nowMs) const
{
    return m_fullRequired || !m_anyFull || nowMs - m_lastFullEndMs >= fullIntervalMs();
}

void SyncSchedule::fullWalkDone(qint64 cpuMs, qint64 requests, qint64 nowMs, bool ok)
{
    m_lastFullRequests = std::max<qint64>(0, requests);
    m_anyFull = true;
    m_lastFullOk = ok;
    m_lastFullEndMs = nowMs;
    m_lastFullCpuMs = std::max<qint64>(0, cpuMs);
}

void SyncSchedule::reset()
{
    m_fullRequired = true;
    m_anyFull = false;
    m_lastFullOk = false;
    m_lastFullCpuMs = 0;
    m_lastFullRequests = 0;
    m_folders.clear();
    forgetHint();
}

QString SyncSchedule::folderKey(const QStringList &components)
{
    if (components.isEmpty())
        return u"/"_s;
    QString key;
    for (const QString &part : components)
        key += u'/' + part.normalized(QString::NormalizationForm_C);
    return key;
}

bool SyncSchedule::addFolder(const QStringList &components)
{
    for (const QString &part : components) {
        if (!isStorableName(part)) {
            m_fullRequired = true;
            return false;
        }
    }
    m_folders.insert(folderKey(components), components);
    return true;
}

SyncSchedule::Plan SyncSchedule::take(qint64 nowMs, bool partWanted)
{
    Plan plan;
    // A part alone is walked only on top of a full walk that left nothing failed behind:
    // otherwise its success would hide what the full walk still has to do.
    plan.full = !partWanted || fullWalkDue(nowMs) || !m_lastFullOk;
    if (plan.full) {
        m_fullRequired = false;
    } else {
        plan.folders = m_folders.values();
        std::sort(plan.folders.begin(), plan.folders.end(), [](const QStringList &a, const QStringList &b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
    }
    m_folders.clear();
    return plan;
}

void SyncSchedule::forgetHint()
{
    m_hintKnown = false;
    m_hint.clear();
    m_trashKnown = false;
    m_trash.clear();
}

void SyncSchedule::takeHint(const QList<DiskResource> &items, int limit)
{
    QHash<QString, DiskResource> fresh;
    fresh.reserve(items.size());
    for (const DiskResource &item : items)
        fresh.insert(item.path, item);
    if (!m_hintKnown) {
        m_hint = std::move(fresh);
        m_hintKnown = true;
        return;
    }
    int unseen = 0;
    for (const DiskResource &item : items) {
        const auto before = m_hint.constFind(item.path);
        if (before == m_hint.cend())
            ++unseen;
        else if (before->size == item.size && before->md5 == item.md5 && before->modified == item.modified)
            continue;
        // The file's folder, from its path ("disk:/A/b.txt" or "/A/b.txt").
        QString path = item.path;
        if (path.startsWith(u"disk:"))
            path.remove(0, 5);
        if (!path.startsWith(u'/')) {
            m_fullRequired = true; // not a path of the disk: nothing to tell from it
            continue;
        }
        QStringList components = path.split(u'/', Qt::SkipEmptyParts);
        if (components.isEmpty()) {
            m_fullRequired = true;
            continue;
        }
        components.removeLast();
        addFolder(components);
    }
    if (limit > 0 && items.size() >= limit && unseen == items.size())
        m_fullRequired = true;
    m_hint = std::move(fresh);
}

namespace {

// An item of the trash as one deletion: its place in the trash and where it came from.
QString trashKey(const DiskResource &item)
{
    return item.path + u'\n' + item.originPath.value_or(QString());
}

// The folder a deleted item was in, from its origin "disk:/A/b.txt": {"A"}. Nothing when the
// path is not a plain path of the disk (another scheme, empty, "." or ".." components, a
// name no file can have).
std::optional<QStringList> originFolder(const std::optional<QString> &origin)
{
    if (!origin || !origin->startsWith(u"disk:/"))
        return std::nullopt;
    QStringList components = origin->mid(6).split(u'/');
    for (const QString &part : components) {
        if (!isStorableName(part))
            return std::nullopt;
    }
    components.removeLast();
    return components;
}

} // namespace

void SyncSchedule::takeTrashHint(const QList<DiskResource> &items, int limit)
{
    QSet<QString> fresh;
    fresh.reserve(items.size());
    for (const DiskResource &item : items)
        fresh.insert(trashKey(item));
    if (!m_trashKnown) {
        m_trash = std::move(fresh);
        m_trashKnown = true;
        return;
    }
    int unseen = 0;
    for (const DiskResource &item : items) {
        if (m_trash.contains(trashKey(item)))
            continue;
        ++unseen;
        const std::optional<QStringList> folder = originFolder(item.originPath);
        if (!folder || !addFolder(*folder))
            m_fullRequired = true; // the deletion cannot be placed: a full walk finds it
    }
    if (limit > 0 && items.size() >= limit && unseen == items.size())
        m_fullRequired = true;
    m_trash = std::move(fresh);
}
