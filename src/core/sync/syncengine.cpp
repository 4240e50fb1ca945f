#include "syncengine.h"

#include "syncrun.h"

#include "api/diskapiclient.h"
#include "api/errors.h"
#include "util/async.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QTimer>
#include <QUuid>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcSync, "nimbrel.sync")

namespace {
const QString kFolderKey = u"SyncFolderPath"_s;
const QString kEnabledKey = u"SyncEnabled"_s;

QString cleanFolder(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}
} // namespace

SyncEngine::SyncEngine(QSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_prefsKey(u"SyncPolicyStore"_s)
{
    m_syncFolder = cleanFolder(QDir::homePath() + u"/Nimbrel"_s);
    loadPolicy();
    if (m_settings) {
        const QVariant folder = m_settings->value(kFolderKey);
        if (folder.typeId() == QMetaType::QString && !folder.toString().isEmpty())
            m_syncFolder = cleanFolder(folder.toString());
        // QSettings on INI files gives every value back as text: "true"/"false" are booleans,
        // anything else is not one and means on.
        const QVariant enabled = m_settings->value(kEnabledKey);
        if (enabled.typeId() == QMetaType::Bool) {
            m_syncEnabled = enabled.toBool();
        } else if (enabled.typeId() == QMetaType::QString) {
            const QString text = enabled.toString();
            if (text == u"false")
                m_syncEnabled = false;
        }
    }
}

SyncEngine::~SyncEngine() = default;

void SyncEngine::setState(const SyncState &state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(m_state);
}

void SyncEngine::setLastSyncDate(const QDateTime &date)
{
    if (m_lastSyncDate == date)
        return;
    m_lastSyncDate = date;
    Q_EMIT lastSyncDateChanged(m_lastSyncDate);
}

void SyncEngine::setPolicy(const SyncPolicyStore &policy)
{
    if (m_policy == policy)
        return;
    m_policy = policy;
    Q_EMIT policyChanged(m_policy);
}

void SyncEngine::loadPolicy()
{
    if (!m_settings)
        return;
    const QVariant stored = m_settings->value(m_prefsKey);
    if (!stored.isValid())
        return;
    if (auto policy = SyncPolicyStore::fromJson(stored.toByteArray()))
        setPolicy(*policy);
    else
        qCInfo(lcSync) << "stored sync policy ignored: it does not decode";
}

void SyncEngine::savePolicy()
{
    if (!m_settings)
        return;
    m_settings->setValue(m_prefsKey, m_policy.toJson());
}

void SyncEngine::setApi(std::shared_ptr<DiskAPIClient> api)
{
    m_api = std::move(api);
}

void SyncEngine::setSyncInterval(int ms)
{
    m_intervalMs = ms;
}

bool SyncEngine::isTimerActive() const
{
    return m_timer && m_timer->isActive();
}

void SyncEngine::startRunDetached(const char *why)
{
    launchDetached(syncNow(), u"sync run ("_s + QString::fromLatin1(why) + u')');
}

void SyncEngine::startTimer()
{
    if (!m_timer) {
        // A child of the engine: it dies with it, so a firing never reaches a destroyed engine.
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, [this] { startRunDetached("schedule"); });
    }
    m_timer->stop();
    m_timer->start(m_intervalMs);
    startRunDetached("start");
}

void SyncEngine::detach()
{
    if (m_timer)
        m_timer->stop();
    m_api.reset();
    setState(SyncState::idle());
}

void SyncEngine::setSyncFolder(QString path)
{
    const QString folder = cleanFolder(path);
    if (m_settings)
        m_settings->setValue(kFolderKey, folder);
    if (!QDir().mkpath(folder))
        qCInfo(lcSync) << "sync folder could not be created now:" << folder;
    if (m_syncFolder != folder) {
        m_syncFolder = folder;
        Q_EMIT syncFolderPathChanged(m_syncFolder);
    }
}

void SyncEngine::setSyncEnabled(bool enabled)
{
    if (m_settings)
        m_settings->setValue(kEnabledKey, enabled);
    if (m_syncEnabled != enabled) {
        m_syncEnabled = enabled;
        Q_EMIT syncEnabledChanged(m_syncEnabled);
    }
    if (!enabled)
        setState(SyncState::idle());
    else
        startRunDetached("switched on");
}

void SyncEngine::setGlobalMode(SyncMode mode)
{
    SyncPolicyStore policy = m_policy;
    policy.globalMode = mode;
    setPolicy(policy);
    savePolicy();
    startRunDetached("global mode");
}

void SyncEngine::setMode(SyncMode mode, QString path)
{
    SyncPolicyStore policy = m_policy;
    policy.pathModes.insert(path, mode);
    setPolicy(policy);
    savePolicy();
    startRunDetached("folder mode");
}

void SyncEngine::removeOverride(QString path)
{
    if (!m_policy.pathModes.contains(path))
        return;
    SyncPolicyStore policy = m_policy;
    policy.pathModes.remove(path);
    setPolicy(policy);
}

void SyncEngine::appendTask(TransferTask::Kind kind, QString path)
{
    TransferTask task;
    task.id = QUuid::createUuid();
    task.kind = kind;
    task.path = std::move(path);
    m_tasks.prepend(std::move(task));
    while (m_tasks.size() > maxTasks)
        m_tasks.removeLast();
    Q_EMIT tasksChanged();
}

void SyncEngine::finishLastTask(bool success)
{
    if (m_tasks.isEmpty())
        return;
    TransferTask &task = m_tasks.first();
    task.progress = 1.0;
    Q_EMIT tasksChanged();
    task.isFinished = true;
    Q_EMIT tasksChanged();
    if (task.isError != !success) {
        task.isError = !success;
        Q_EMIT tasksChanged();
    }
}

void SyncEngine::checkAlive(const QPointer<SyncEngine> &self)
{
    if (!self)
        throw EngineGone{};
}
