/*
 * Keeps one token in the system's credential store through QtKeychain's asynchronous jobs. Saving
 * and deleting start a job, note it in the pending list and return at once; loading and the
 * destructor first wait for that list to empty, which puts reads after earlier changes. Waiting
 * runs a nested event loop, so other events of the thread are handled meanwhile. Each job has a
 * deadline, so a store that never answers cannot block for good.
 */
#include "keychainstore.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(lcKeychain, "nimbrel.auth")

using namespace Qt::StringLiterals;

namespace {

// Runs a nested event loop until job has finished or the deadline passes. True when it
// finished. The job may delete itself (auto-delete) once it has finished.
bool waitForJob(const QPointer<QKeychain::Job> &job, QDeadlineTimer deadline, bool *finished)
{
    // Checked before the pointer, because a finished job may already have deleted itself.
    if (*finished)
        return true;
    if (!job)
        return false;
    QEventLoop loop;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    watchdog.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    // A job destroyed without finishing must end the loop too, or the wait would last until the
    // watchdog.
    QObject::connect(job, &QObject::destroyed, &loop, &QEventLoop::quit);
    watchdog.start(std::max<qint64>(0, deadline.remainingTime()));
    // Clicks and keys are held back, so the user cannot start another action in the middle of the
    // wait. Timers and other events still run.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The flag decides, whatever ended the loop: the job's own callback sets it during the
    // finished signal, before exec() returns.
    return *finished;
}

} // namespace

struct KeychainStore::Private {
    struct Pending {
        QPointer<QKeychain::Job> job;
        // Counted from the moment the job is queued, so changes queued together also expire
        // together, and waiting for several takes about one watchdog period in total.
        QDeadlineTimer deadline;
        // Shared with the job's callback, which may still write to it after the entry has left the
        // list.
        std::shared_ptr<bool> finished;
    };
    QList<Pending> pending;
};

QString KeychainStore::applicationService()
{
    return u"ygfkd.yjylopc.sen"_s;
}

KeychainStore::KeychainStore(QObject *parent)
    : KeychainStore(applicationService(), u"oauth-token"_s, parent)
{
}

KeychainStore::KeychainStore(QString service, QString key, QObject *parent)
    : QObject(parent)
    , d(new Private)
    , m_service(std::move(service))
    , m_key(std::move(key))
{
}

KeychainStore::~KeychainStore()
{
    // A sign-out just before quitting must still remove the token: let the last changes finish
    // (bounded by their watchdogs). Jobs abandoned by a watchdog delete themselves if they ever
    // end (they have no parent).
    waitForPendingJobs();
    delete d;
}

std::optional<QString> KeychainStore::loadToken()
{
    // Earlier writes first, so a load sees the last saved token.
    waitForPendingJobs();

    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(m_key);
    // With the fallback on, QtKeychain could use plain-text settings when no secure store is
    // available; off, the job fails instead.
    job->setInsecureFallback(false);
    job->setAutoDelete(true);

    bool finished = false;
    std::optional<QString> result;
    // The callback writes into this frame; the context object drops the connection when we stop
    // waiting, so a late answer lands nowhere.
    QObject context;
    // context is declared after the two captured variables and so is destroyed before them.
    QObject::connect(job, &QKeychain::Job::finished, &context, [&finished, &result](QKeychain::Job *done) {
        finished = true;
        auto *read = static_cast<QKeychain::ReadPasswordJob *>(done);
        if (read->error() != QKeychain::NoError) {
            if (read->error() != QKeychain::EntryNotFound)
                qCWarning(lcKeychain).noquote() << "reading the stored sign-in failed:" << read->errorString();
            return;
        }
        const QByteArray bytes = read->binaryData();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        // Bytes that are not UTF-8 count as no token, instead of giving one with replacement
        // characters. An empty entry still gives an empty text, not nullopt.
        if (decoder.hasError())
            return;
        result = std::move(text);
    });
    QPointer<QKeychain::Job> guard(job);
    job->start();
    if (!waitForJob(guard, QDeadlineTimer(m_watchdogMs, Qt::PreciseTimer), &finished)) {
        qCWarning(lcKeychain) << "the credential store did not answer in" << m_watchdogMs << "ms";
        return std::nullopt;
    }
    return result;
}

void KeychainStore::saveToken(const QString &token)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(m_key);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setTextData(token);
    auto finished = std::make_shared<bool>(false);
    // The flag is captured by value, since the job usually finishes after this function has
    // returned. A failure is only logged; the caller is not told.
    QObject::connect(job, &QKeychain::Job::finished, job, [finished](QKeychain::Job *done) {
        *finished = true;
        if (done->error() != QKeychain::NoError)
            qCWarning(lcKeychain).noquote() << "storing the sign-in failed:" << done->errorString();
    });
    d->pending.append({QPointer<QKeychain::Job>(job), QDeadlineTimer(m_watchdogMs, Qt::PreciseTimer), finished});
    job->start();
}

void KeychainStore::deleteToken()
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(m_key);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    auto finished = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [finished](QKeychain::Job *done) {
        *finished = true;
        // A missing entry is no failure here: the token is gone, as wanted.
        if (done->error() != QKeychain::NoError && done->error() != QKeychain::EntryNotFound)
            qCWarning(lcKeychain).noquote() << "removing the sign-in failed:" << done->errorString();
    });
    d->pending.append({QPointer<QKeychain::Job>(job), QDeadlineTimer(m_watchdogMs, Qt::PreciseTimer), finished});
    job->start();
}

bool KeychainStore::waitForPendingJobs()
{
    bool allFinished = true;
    while (!d->pending.isEmpty()) {
        // Copied and removed before the wait, because code run by the nested loop may call this
        // store again and change the list.
        const Private::Pending entry = d->pending.takeFirst();
        if (!waitForJob(entry.job, entry.deadline, entry.finished.get())) {
            qCWarning(lcKeychain) << "the credential store did not answer in time; a change was abandoned";
            // The loop goes on after a timeout, so one stuck job does not keep the later ones from
            // being waited for.
            allFinished = false;
        }
    }
    return allFinished;
}
