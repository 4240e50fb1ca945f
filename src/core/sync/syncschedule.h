#pragma once

#include "api/records.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// When the engine walks the whole tree and when only a part of it: the bookkeeping behind the
// engine's schedule, without timers or I/O (the engine feeds it what it sees).
//
// A full walk (every cloud listing and the whole local folder) is paced by what the last one
// cost, to this process and to the service: it is due again once cpuBudget of a core would have
// paid for it (so a walk of 1.2 s of CPU comes every 300 s at 0.4 %; this pace alone never
// waits longer than maxCpuPacedMs) and once its requests fit in requestsPerMinute (a walk of
// 1,001 listing pages comes every 1,251 s at 48 a minute), never sooner than minFullMs and
// never later than maxFullMs after the last one ended. It is due at once when one is required: none was done
// yet, the watcher cannot vouch for the local side (not watching, folders left unwatched,
// events lost), a cheap hint could not tell what changed, or a run over a part of the tree
// failed. Between full walks the folders that the watcher or a hint named are walked alone.
//
// Folders are named by their components below the sync folder (the names as the side that
// named them holds them); the key is the journal's ("/A/b", NFC).
class SyncSchedule
{
public:
    // Part of a core a full walk may cost on average.
    static constexpr double cpuBudget = 0.004;
    // The longest wait the CPU pace alone makes.
    static constexpr qint64 maxCpuPacedMs = 30 * 60 * 1000;
    // Requests a minute full walks may cost the service on average; with the two hints of
    // each 25 s tick (4.8 a minute) an idle client stays under 60 a minute.
    static constexpr double requestsPerMinute = 48;
    static constexpr qint64 defaultMaxFullMs = 24 * 60 * 60 * 1000;

    void setBounds(qint64 minFullMs, qint64 maxFullMs);
    qint64 minFullMs() const { return m_minFullMs; }
    qint64 maxFullMs() const { return m_maxFullMs; }

    // The interval after the last full walk, from its cost.
    qint64 fullIntervalMs() const;
    bool fullWalkDue(qint64 nowMs) const;
    // The next run walks the whole tree.
    void requireFullWalk() { m_fullRequired = true; }
    bool fullWalkRequired() const { return m_fullRequired; }
    // A full walk ended (ok: without a failed item) after costing cpuMs of the process's CPU
    // and requests to the service (its listing pages: what the next idle walk asks again).
    void fullWalkDone(qint64 cpuMs, qint64 requests, qint64 nowMs, bool ok);
    qint64 lastFullCpuMs() const { return m_lastFullCpuMs; }
    qint64 lastFullRequests() const { return m_lastFullRequests; }
    bool lastFullOk() const { return m_lastFullOk; }
    // Forget every walk done (signed out, another folder): the next run is full.
    void reset();

    // Folders to walk alone; a false result means the name cannot be used (a "." or ".."
    // component, a name no folder can have) and a full walk is required instead.
    bool addFolder(const QStringList &components);
    bool hasFolders() const { return !m_folders.isEmpty(); }
    // What the next run walks: nothing when it is a full walk (then the folders are dropped:
    // the full walk covers them), else the folders named since the last run, parents first.
    struct Plan {
        bool full = true;
        QList<QStringList> folders;
    };
    // partWanted: the run was asked for by a change (any other run walks the whole tree).
    Plan take(qint64 nowMs, bool partWanted);
    // Something to do for a run that was asked for by a change.
    bool hasWork(qint64 nowMs) const { return hasFolders() || fullWalkDue(nowMs); }

    // The last-uploaded hint: compares a fresh answer (limit items asked) with the one before
    // and names the folders of the files that are new or changed. The first answer after
    // forgetHint() only sets the comparison. A full answer of items none of which were seen
    // before cannot tell how many more there were: a full walk is required.
    void takeHint(const QList<DiskResource> &items, int limit);
    bool hasHintBaseline() const { return m_hintKnown; }
    // The trash hint: compares a fresh page of the trash (limit items asked) with the one
    // before and names the folder each new item was deleted from (its originPath, taken only
    // when it is a plain "disk:/..." path; any other requires a full walk). Items gone from
    // the trash name nothing. The first answer after forgetHint() only sets the comparison;
    // a full page of items none of which were seen before requires a full walk.
    void takeTrashHint(const QList<DiskResource> &items, int limit);
    bool hasTrashBaseline() const { return m_trashKnown; }
    // Forgets both hints' comparisons.
    void forgetHint();

    static QString folderKey(const QStringList &components);

private:
    qint64 m_minFullMs = 25'000;
    qint64 m_maxFullMs = defaultMaxFullMs;
    bool m_fullRequired = true;
    bool m_anyFull = false;
    bool m_lastFullOk = false;
    qint64 m_lastFullEndMs = 0;
    qint64 m_lastFullCpuMs = 0;
    qint64 m_lastFullRequests = 0;
    QHash<QString, QStringList> m_folders; // key -> components
    bool m_hintKnown = false;
    QHash<QString, DiskResource> m_hint; // path -> item of the last answer
    bool m_trashKnown = false;
    QSet<QString> m_trash; // trashKey() of each item of the last trash page
};
