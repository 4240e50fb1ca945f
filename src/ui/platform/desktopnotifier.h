#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QSettings;

// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). Calls never block: each one is sent
// asynchronously, and where no service answers nothing is shown and nothing is reported.
//
// The texts come partly from outside (file names, server messages): control characters become
// spaces, and markup is escaped where the service interprets the body as markup (it says so in
// its capabilities, asked once before the first notification).
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    // settings (not owned) holds enabledKey(); bus is the session bus unless a test gives another.
    explicit DesktopNotifier(QSettings *settings, QDBusConnection bus = QDBusConnection::sessionBus(),
                             QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // The settings key of the switch in the preferences (boolean, default true).
    static QString enabledKey();
    bool isEnabled() const;
    void setEnabled(bool enabled);

    // What a notification is about; sent as the standard category hint.
    enum class Category { syncError, conflict, deletionsHeld, filesReturned, transferDone, transferFailed };

    // Shows one notification, unless they are turned off.
    void notify(Category category, const QString &summary, const QString &body);

    // The text as sent: control characters replaced (exposed for tests).
    static QString cleanText(const QString &text);

Q_SIGNALS:
    // A notification was handed to the bus (for tests and diagnostics).
    void sent(const QString &summary, const QString &body);

private:
    struct Pending {
        Category category;
        QString summary;
        QString body;
    };
    void askCapabilities();
    void send(const Pending &notification);

    QSettings *m_settings;
    QDBusConnection m_bus;
    std::optional<bool> m_bodyMarkup; // unknown until the service answered
    bool m_asking = false;
    QList<Pending> m_waiting;
};
