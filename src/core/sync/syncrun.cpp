// The frame of a run: the lock, the journal, the guards on the sync folder, the walk over the
// tree (syncwalk.cpp) and its deletions; and what the run shares with its parts.

#include "syncrun.h"

#include "syncfoldercheck.h"
#include "syncfolderlock.h"

#include "api/diskapiclient.h"
#include "api/errors.h"
#include "api/systemerrors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <QCoroTimer>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcSync)

namespace {

QString unavailableText()
{
    return QCoreApplication::translate("SyncRun",
        "Папка синхронизации пуста или недоступна: ничего не удалено и не скачано. "
        "Подтвердите, если она опустела намеренно");
}

QString journalBusyText()
{
    return QCoreApplication::translate("SyncRun", "Журнал синхронизации занят другим процессом: ничего не изменено, "
                                                  "синхронизация будет повторена");
}

QString journalLostText()
{
    return QCoreApplication::translate("SyncRun",
        "Журнал синхронизации был повреждён и создан заново: файлы сверены "
        "заново, различающиеся версии сохранены рядом как копии");
}

// The state a failed run ends in: a failure to reach the service is offline, everything else
// an error with the failure's user-facing text. A transfer address that answered with a
// failure status did reach the service: an error.
SyncState failureState(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DiskAPIError &e) {
        if (e.isUnreached())
            return SyncState::offline(e.errorDescription());
        return SyncState::error(e.errorDescription());
    } catch (const TransferError &e) {
        return SyncState::offline(e.errorDescription());
    } catch (...) {
        return SyncState::error(describeError(failure));
    }
}

qint64 processCpuMs()
{
    timespec ts{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0)
        return 0;
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

} // namespace

void SyncRunObserver::taskStarted(const QUuid &, TransferTask::Kind, const QString &, const QString &, qint64) {}
void SyncRunObserver::taskProgress(const QUuid &, qint64, qint64) {}
void SyncRunObserver::taskFinished(const QUuid &, bool, const QString &) {}
void SyncRunObserver::conflictCopyKept(const QString &, const QString &) {}
void SyncRunObserver::deletionsHeldBack(int) {}

SyncSchedule::Plan SyncRunObserver::walkPlan()
{
    SyncSchedule::Plan plan;
    plan.full = true;
    return plan;
}

void SyncRunObserver::walkEnded(const SyncSchedule::Plan &, bool, const SyncRunStats &, int) {}

SyncRun::SyncRun(Inputs inputs)
    : m_in(std::move(inputs))
    , m_pool(m_in.maxConcurrentTransfers)
    , m_pendingDeletions(m_in.pendingDeletions)
{
}

SyncRun::~SyncRun() = default;

void SyncRun::abandon()
{
    m_abandoned = true;
    m_cancel->cancel();
}

void SyncRun::checkAlive() const
{
    if (m_abandoned)
        throw Abandoned{};
}

QCoro::Task<SyncState> SyncRun::exec()
{
    m_slice.start();
    try {
        co_return co_await frame();
    } catch (const Abandoned &) {
        co_return SyncState::idle();
    } catch (...) {
        co_return failureState(std::current_exception());
    }
}

QCoro::Task<SyncState> SyncRun::frame()
{
    // Only a folder of the person's own: the root, the home folder or a system folder is never
    // made, read or written, whatever the settings say.
    if (const std::optional<QString> problem = SyncFolderCheck::problem(m_in.root, QDir::homePath()))
        co_return SyncState::error(*problem);
    // One run per sync folder, across processes too.
    SyncFolderLock lock(m_in.journalFolder, m_in.root);
    if (!lock.tryLock()) {
        if (lock.isHeldElsewhere())
            co_return SyncState::error(QCoreApplication::translate(
                "SyncRun", "Папка синхронизации уже обрабатывается другим процессом"));
        qCWarning(lcSync) << "no run lock can be kept in" << m_in.journalFolder;
    }
    bool journalLost = false;
    if (!m_in.accountKey.isEmpty()) {
        // Checked and counted on a worker thread: a large journal is read whole for it.
        SyncJournal::Opened opened = co_await SyncJournal::openChecked(m_in.journalFolder, m_in.accountKey, m_in.root);
        checkAlive();
        // Without its record every entry would be met afresh: the run waits for the next try.
        if (opened.busy)
            co_return SyncState::error(journalBusyText());
        m_journal = std::move(opened.journal);
        if (!m_journal)
            qCWarning(lcSync) << "no journal can be kept in" << m_in.journalFolder << "- deciding as a first run";
        m_journalFiles = opened.fileCount;
        journalLost = opened.setAside;
    }

    // The sync folder: made when no file was ever synced into it; missing or emptied after a
    // sync, whatever the count, it is an unmounted disk or a moved folder until the person says
    // otherwise: nothing is deleted, made or downloaded, and the run asks (deletionsConfirmed,
    // as for a mass deletion) before it carries on from an empty folder.
    const bool mayBeEmpty = m_journalFiles == 0 || m_in.deletionsConfirmed;
    const std::filesystem::path rootPath(QFile::encodeName(m_in.root).toStdString());
    std::error_code error;
    if (!std::filesystem::exists(rootPath, error)) {
        if (!mayBeEmpty) {
            setPendingDeletions(m_journalFiles);
            co_return SyncState::error(unavailableText());
        }
        std::filesystem::create_directories(rootPath, error);
        if (error)
            throw SystemErrors::fileError(
                QCoreApplication::translate("SyncRun", "Не удалось создать папку"), m_in.root, error.value());
    }
    auto root = std::make_shared<LocalFolder>(LocalFolder::openRoot(m_in.root));
    if (!root->isOpen())
        throw SystemErrors::fileError(
            QCoreApplication::translate("SyncRun", "Не удалось открыть папку"), m_in.root, root->openError());
    if (!mayBeEmpty) {
        LocalFolder::Reader reader(*root);
        QList<std::pair<QString, LocalState>> first;
        while (first.isEmpty() && reader.readSome(16, first)) {
        }
        if (first.isEmpty() || reader.failed()) {
            setPendingDeletions(m_journalFiles);
            co_return SyncState::error(unavailableText());
        }
    }

    co_await walkTree(root);
    co_await applyDeletions();

    if (m_pendingDeletions > 0) {
        co_return SyncState::error(QCoreApplication::translate("SyncRun",
            "Удаление %1 файлов отложено: это больше половины синхронизированных файлов. "
            "Подтвердите удаление, если оно задумано")
                                       .arg(m_pendingDeletions));
    }
    // A journal that had to be set aside is told once, by the run that rebuilt it: each file
    // met again was kept on both sides where the bytes differed.
    const QString lostText = journalLost ? journalLostText() : QString();
    if (m_failureCount > 0) {
        co_return SyncState::error((lostText.isEmpty() ? QString() : lostText + u". "_s)
            + QCoreApplication::translate("SyncRun", "Не синхронизировано объектов: %1. ").arg(m_failureCount)
            + m_failureTexts.join(u"; "_s));
    }
    if (journalLost)
        co_return SyncState::error(lostText);
    co_return SyncState::success();
}

QCoro::Task<void> SyncRun::walkTree(std::shared_ptr<LocalFolder> root)
{
    const qint64 cpuStart = processCpuMs();
    const SyncSchedule::Plan plan = observer() ? observer()->walkPlan() : SyncRunObserver().walkPlan();
    m_stats.fullWalk = plan.full;
    try {
        if (plan.full) {
            FolderWork work;
            work.key = u"/"_s;
            work.cloudPath = u"/"_s;
            co_await syncFolder(work, root);
        } else {
            QSet<QString> scope;
            for (const QStringList &folder : plan.folders)
                scope.insert(SyncSchedule::folderKey(folder));
            m_scope = std::move(scope);
            for (const QStringList &folder : plan.folders)
                co_await walkPart(folder, root);
        }
        co_await applyRestores();
        if (!plan.full)
            m_stats.foldersWalked = int(m_walked.size());
    } catch (const Abandoned &) {
        throw;
    } catch (...) {
        m_stats.cpuMs = processCpuMs() - cpuStart;
        if (SyncRunObserver *o = observer())
            o->walkEnded(plan, false, m_stats, m_failureCount);
        throw;
    }
    checkAlive();
    m_stats.cpuMs = processCpuMs() - cpuStart;
    if (SyncRunObserver *o = observer())
        o->walkEnded(plan, true, m_stats, m_failureCount);
}

QCoro::Task<void> SyncRun::walkPart(QStringList components, std::shared_ptr<LocalFolder> root)
{
    // The nearest folder on the way that exists here: a folder new here, gone, or reached
    // through anything but folders is decided from its parent, as a full walk does.
    std::shared_ptr<LocalFolder> local = root;
    while (!components.isEmpty()) {
        auto folder = std::make_shared<LocalFolder>(LocalFolder::openPath(m_in.root, components));
        if (folder->isOpen()) {
            local = std::move(folder);
            break;
        }
        components.removeLast();
    }
    const QString key = SyncSchedule::folderKey(components);
    if (m_walked.contains(key))
        co_return;
    // Only where a full walk comes: no folder above it (the root included) is cloudOnly, unless
    // the walk passes through it for an override below.
    QString above = u"/"_s;
    for (const QString &part : std::as_const(components)) {
        if (m_in.policy.mode(above) == SyncMode::cloudOnly && !m_in.policy.keepsSomethingBelow(above))
            co_return;
        above = (above == u"/" ? QString() : above) + u'/' + part;
    }
    // Nothing in an excluded folder is walked, whoever named it.
    if (m_in.excluded) {
        for (qsizetype depth = 1; depth <= components.size(); ++depth) {
            if (m_in.excluded(components.mid(0, depth).join(u'/'), true))
                co_return;
        }
    }
    m_walked.insert(key);
    FolderWork work;
    work.key = key;
    work.cloudPath = components.isEmpty() ? u"/"_s : u'/' + components.join(u'/');
    work.components = components;
    work.depth = int(components.size());
    co_await syncFolder(work, local);
}

QCoro::Task<void> SyncRun::breathe()
{
    if (m_slice.elapsed() < sliceMs)
        co_return;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    checkAlive();
    m_slice.restart();
}

bool SyncRun::isHeld(const QString &key) const
{
    if (m_held.isEmpty())
        return false;
    for (QString k = key; k.size() > 1; k = k.left(k.lastIndexOf(u'/'))) {
        if (m_held.contains(k))
            return true;
    }
    return false;
}

void SyncRun::setPendingDeletions(int count)
{
    m_pendingDeletions = count;
    if (SyncRunObserver *o = observer())
        o->deletionsHeldBack(count);
}

void SyncRun::taskStarted(const QUuid &task, TransferTask::Kind kind, const QString &path, const QString &localPath,
                          qint64 total)
{
    if (SyncRunObserver *o = observer())
        o->taskStarted(task, kind, path, localPath, total);
}

void SyncRun::taskFinished(const QUuid &task, bool success, const QString &errorMessage)
{
    if (SyncRunObserver *o = observer())
        o->taskFinished(task, success, errorMessage);
}

TransferProgress SyncRun::taskProgress(const QUuid &task)
{
    // The run outlives its transfers.
    return [this, task](qint64 done, qint64 total) {
        if (SyncRunObserver *o = observer())
            o->taskProgress(task, done, total);
    };
}

void SyncRun::fail(const QString &what, const QString &text)
{
    ++m_failureCount;
    if (m_failedItems.size() < maxFailedItems)
        m_failedItems.insert(SyncPolicyStore::lookupKey(what), text);
    if (m_failureTexts.size() < 3)
        m_failureTexts << (what.isEmpty() ? text : u"«"_s + what + u"»: "_s + text);
}

int SyncRun::fileDeletions() const
{
    // An entry that moved is no deletion.
    return int(std::count_if(m_deletions.cbegin(), m_deletions.cend(),
                             [this](const Deletion &d) { return !d.isDir && !isHeld(d.key); }));
}

bool SyncRun::entersFolder(SyncAction action, const std::optional<JournalEntry> &base, const QString &key)
{
    if (!m_scope)
        return true;
    if (m_walked.contains(key))
        return false;
    if (action == SyncAction::enterFolder && base && base->isDir && !m_scope->contains(key))
        return false; // agreed at the last walk and not named since
    m_walked.insert(key);
    return true;
}

bool SyncRun::isExcluded(const Slot &slot) const
{
    if (!m_in.excluded)
        return false;
    const bool isDir = (slot.local && slot.local->isDir()) || (slot.item && slot.item->isDir());
    return m_in.excluded(slot.key.mid(1), isDir);
}

QString SyncRun::nameKey(const QString &name)
{
    return name.normalized(QString::NormalizationForm_C);
}

QString SyncRun::childPath(const QString &folder, const QString &name)
{
    if (folder == u"/" || folder == u"disk:/")
        return u'/' + name;
    return folder + u'/' + name;
}

QString SyncRun::childKey(const QString &folderKey, const QString &name)
{
    return (folderKey == u"/" ? QString() : folderKey) + u'/' + nameKey(name);
}

bool endsRun(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DiskAPIError &e) {
        switch (e.kind()) {
        case DiskAPIError::Kind::Unauthorized:
        case DiskAPIError::Kind::InsufficientSpace:
        case DiskAPIError::Kind::TooManyRequests:
            return true;
        case DiskAPIError::Kind::Transport:
            return e.isUnreached();
        default:
            return false;
        }
    } catch (const TransferError &) {
        return true;
    } catch (...) {
        return false;
    }
}

BaseState baseState(const JournalEntry &entry)
{
    BaseState base;
    base.isDir = entry.isDir;
    base.cloudSize = entry.cloudSize;
    base.md5 = entry.md5;
    base.sha256 = entry.sha256;
    base.cloudModified = entry.cloudModified;
    base.localSize = entry.localSize;
    base.localMtimeNs = entry.localMtimeNs;
    base.localInode = entry.localInode;
    base.localCtimeNs = entry.localCtimeNs;
    return base;
}

CloudState cloudState(const DiskResource &item)
{
    CloudState cloud;
    cloud.isDir = item.isDir();
    cloud.size = item.size;
    cloud.md5 = md5Text(item.md5);
    cloud.modified = dateText(item.modified);
    return cloud;
}

JournalEntry journalEntry(const QString &key, const DiskResource &item, const LocalState &local)
{
    JournalEntry entry;
    entry.path = key;
    entry.isDir = item.isDir();
    entry.cloudSize = item.size.value_or(-1);
    entry.md5 = md5Text(item.md5);
    entry.cloudModified = dateText(item.modified);
    entry.localSize = local.size;
    entry.localMtimeNs = local.mtimeNs;
    entry.localInode = local.inode;
    entry.localCtimeNs = local.ctimeNs;
    return entry;
}

bool sameLocal(const LocalState &a, const LocalState &b)
{
    return a.kind == b.kind && a.size == b.size && a.mtimeNs == b.mtimeNs && a.inode == b.inode
        && a.ctimeNs == b.ctimeNs;
}
