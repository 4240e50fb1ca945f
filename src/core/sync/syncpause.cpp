/*
 * Keeps one pause state in memory and in the settings, with a single-shot timer to announce its
 * end. pause(), resume() and reload() all go through apply(), which sets both members, rearms the
 * timer and emits changed() if anything differs. pause() and resume() write the setting before
 * apply(), so a slot on changed() already finds the new value stored. Whether a pause is over is
 * decided by the clock, not by the timer.
 */
#include "syncpause.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTimer>

#include <limits>

using namespace Qt::StringLiterals;

namespace {
const QString UntilResumedValue = u"untilResumed"_s;
constexpr qint64 MaxTimerMs = std::numeric_limits<int>::max();
} // namespace

SyncPause::SyncPause(QSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_expiry(new QTimer(this))
{
    m_expiry->setSingleShot(true);
    connect(m_expiry, &QTimer::timeout, this, [this] {
        if (!m_until.isValid())
            return;
        if (QDateTime::currentDateTimeUtc() < m_until) {
            armExpiry(); // a long pause is waited for in steps
            return;
        }
        resume();
    });
    reload();
}

void SyncPause::reload()
{
    bool untilResumed = false;
    QDateTime until;
    if (m_settings) {
        const QString stored = m_settings->value(settingsKey).toString();
        if (stored == UntilResumedValue) {
            untilResumed = true;
        } else if (!stored.isEmpty()) {
            until = QDateTime::fromString(stored, Qt::ISODateWithMs);
            // An expired or unreadable end is dropped in memory only; the stored text stays until
            // pause() or resume() replaces or removes it.
            if (!until.isValid() || until <= QDateTime::currentDateTimeUtc())
                until = QDateTime();
        }
    }
    apply(untilResumed, until);
}

bool SyncPause::isPaused() const
{
    return m_untilResumed || (m_until.isValid() && QDateTime::currentDateTimeUtc() < m_until);
}

QDateTime SyncPause::pausedUntil() const
{
    return isPaused() && !m_untilResumed ? m_until : QDateTime();
}

QDateTime SyncPause::endOf(Length length, const QDateTime &now)
{
    switch (length) {
    case Length::oneHour:
        return now.addSecs(3600);
    case Length::untilTomorrow: {
        const QDateTime local = now.toLocalTime();
        // Local midnight, so the length varies: begun at 23:50 the pause lasts ten minutes, begun
        // at 00:05 nearly a whole day.
        return QDateTime(local.date().addDays(1), QTime(0, 0));
    }
    case Length::untilResumed:
        break;
    }
    return {};
}

void SyncPause::pause(Length length)
{
    const bool untilResumed = length == Length::untilResumed;
    const QDateTime until = untilResumed ? QDateTime() : endOf(length, QDateTime::currentDateTime()).toUTC();
    if (m_settings)
        m_settings->setValue(settingsKey, untilResumed ? UntilResumedValue : until.toString(Qt::ISODateWithMs));
    apply(untilResumed, until);
}

void SyncPause::resume()
{
    if (m_settings)
        m_settings->remove(settingsKey);
    apply(false, QDateTime());
}

void SyncPause::apply(bool untilResumed, const QDateTime &until)
{
    const bool wasPaused = isPaused();
    const QDateTime oldUntil = m_until;
    const bool oldUntilResumed = m_untilResumed;
    m_untilResumed = untilResumed;
    m_until = until;
    armExpiry();
    // When a pause runs out by itself, isPaused() is already false before and after; it is m_until
    // turning invalid that makes changed() go out.
    if (wasPaused != isPaused() || oldUntil != m_until || oldUntilResumed != m_untilResumed)
        Q_EMIT changed();
}

void SyncPause::armExpiry()
{
    m_expiry->stop();
    if (m_untilResumed || !m_until.isValid())
        return;
    const qint64 left = QDateTime::currentDateTimeUtc().msecsTo(m_until);
    // QTimer takes an int, so a 30-day wait (2,592,000,000 ms) is cut to about 24.9 days and the
    // timeout handler arms the rest. The extra millisecond puts the timeout past the end; an end
    // already gone gives 0 and fires from the event loop.
    m_expiry->start(int(qBound<qint64>(0, left + 1, MaxTimerMs)));
}

QString SyncPause::statusText(const QDateTime &now) const
{
    if (!isPaused())
        return {};
    if (m_untilResumed)
        return QCoreApplication::translate("SyncPause", "Синхронизация приостановлена");
    const QDateTime end = m_until.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    // Comes before the 24-hour test, which would otherwise show this end as "00:00".
    if (end.time() == QTime(0, 0) && end.date() == localNow.date().addDays(1))
        return QCoreApplication::translate("SyncPause", "Синхронизация приостановлена до завтра");
    // Within 24 hours the time alone is unambiguous: at 10:00, "09:00" can only be tomorrow's.
    if (localNow.secsTo(end) < 24 * 3600)
        return QCoreApplication::translate("SyncPause", "Синхронизация приостановлена до %1").arg(end.toString(u"HH:mm"_s));
    return QCoreApplication::translate("SyncPause", "Синхронизация приостановлена до %1")
        .arg(end.toString(u"dd.MM.yyyy HH:mm"_s));
}

QString SyncPause::lengthLabel(Length length)
{
    switch (length) {
    case Length::oneHour:
        return QCoreApplication::translate("SyncPause", "На 1 час");
    case Length::untilTomorrow:
        return QCoreApplication::translate("SyncPause", "До завтра");
    case Length::untilResumed:
        break;
    }
    return QCoreApplication::translate("SyncPause", "До возобновления");
}
