#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class QSettings;
class QTimer;

// The user's pause of synchronisation, persisted under "SyncPause" in the settings it is given
// (not owned): "untilResumed", or the UTC end of the pause as an ISO 8601 date-time. A value
// that is neither means no pause.
//
// While paused the engine starts no run (a run already going ends as usual). A pause with an
// end lifts itself at that moment: changed() is emitted, and the engine starts a run.
class SyncPause : public QObject
{
    Q_OBJECT
public:
    enum class Length { oneHour, untilTomorrow, untilResumed };

    static inline const QString settingsKey = QStringLiteral("SyncPause");

    // Reads the setting; an expired pause counts as none.
    explicit SyncPause(QSettings *settings, QObject *parent = nullptr);

    bool isPaused() const;
    // True while paused with no end.
    bool isUntilResumed() const { return m_untilResumed && isPaused(); }
    // The end of the pause; invalid when not paused or paused until resumed.
    QDateTime pausedUntil() const;

    // Pauses for the chosen length from now (replacing an earlier pause) and stores it.
    void pause(Length length);
    // Lifts the pause and removes the setting.
    void resume();

    // When a pause of that length begun at now ends: an hour later; the start of the next
    // local day ("until tomorrow"); invalid for untilResumed.
    static QDateTime endOf(Length length, const QDateTime &now);
    // The panel's status while paused: "Синхронизация приостановлена" with "до HH:mm", "до
    // завтра" or "до dd.MM.yyyy HH:mm"; empty when not paused.
    QString statusText(const QDateTime &now = QDateTime::currentDateTime()) const;
    // The menu entry of a length: "На 1 час", "До завтра", "До возобновления".
    static QString lengthLabel(Length length);

    // Reads the setting again (another process may have changed it, e.g. the command line).
    void reload();

Q_SIGNALS:
    // The pause began, was lifted, or ended by itself.
    void changed();

private:
    void apply(bool untilResumed, const QDateTime &until);
    void armExpiry();

    QSettings *m_settings;
    QTimer *m_expiry;
    bool m_untilResumed = false;
    QDateTime m_until; // UTC; invalid when not paused with an end
};
