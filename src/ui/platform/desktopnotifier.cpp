/*
 * Sends notifications over D-Bus, holding them back until it is known whether the service reads
 * the body as markup. notify() cleans the texts and either sends at once or queues them and calls
 * askCapabilities(). The reply fills m_bodyMarkup and empties the queue in order through send();
 * an error discards the queue and leaves the answer unknown.
 */
#include "desktopnotifier.h"

#include "app/appidentity.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QSettings>
#include <QVariantMap>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcNotify, "nimbrel.notify")

namespace {

const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;
const QString kInterface = u"org.freedesktop.Notifications"_s;
constexpr int kCallTimeoutMs = 3000;
constexpr qsizetype kMaxBody = 1000;

QString categoryHint(DesktopNotifier::Category category)
{
    switch (category) {
    case DesktopNotifier::Category::syncError:
        return u"transfer.error"_s;
    case DesktopNotifier::Category::transferFailed:
        return u"transfer.error"_s;
    case DesktopNotifier::Category::transferDone:
        return u"transfer.complete"_s;
    case DesktopNotifier::Category::conflict:
    case DesktopNotifier::Category::deletionsHeld:
    case DesktopNotifier::Category::filesReturned:
        return u"transfer"_s;
    }
    // Reached for a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new category lacks a case.
    return u"transfer"_s;
}

} // namespace

DesktopNotifier::DesktopNotifier(QSettings *settings, QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_bus(std::move(bus))
{
}

DesktopNotifier::~DesktopNotifier() = default;

QString DesktopNotifier::enabledKey()
{
    return u"NotificationsEnabled"_s;
}

bool DesktopNotifier::isEnabled() const
{
    const QVariant value = m_settings ? m_settings->value(enabledKey()) : QVariant();
    // With no settings object or no stored value, notifications are on; without settings,
    // setEnabled() has no effect.
    return value.isValid() ? value.toBool() : true;
}

void DesktopNotifier::setEnabled(bool enabled)
{
    if (m_settings)
        m_settings->setValue(enabledKey(), enabled);
}

QString DesktopNotifier::cleanText(const QString &text)
{
    QString clean = text;
    for (QChar &c : clean) {
        // Replaced one for one, so the length stays the same; line breaks and tabs become spaces
        // too.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    // Applies to summaries as well as bodies. A text of 1001 characters keeps its first 999 and
    // gains the ellipsis, 1000 in all.
    if (clean.size() > kMaxBody)
        clean = clean.left(kMaxBody - 1) + u'…';
    return clean;
}

void DesktopNotifier::notify(Category category, const QString &summary, const QString &body)
{
    if (!isEnabled() || !m_bus.isConnected())
        return;
    const Pending notification{category, cleanText(summary), cleanText(body)};
    // Tests whether the answer is known, not what it is: a stored false also sends at once.
    if (m_bodyMarkup) {
        send(notification);
        return;
    }
    m_waiting.append(notification);
    askCapabilities();
}

void DesktopNotifier::askCapabilities()
{
    // One question at a time: notifications that arrive meanwhile join m_waiting and go out with
    // the same reply.
    if (m_asking)
        return;
    m_asking = true;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"GetCapabilities"_s);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_asking = false;
        QDBusPendingReply<QStringList> reply = *watcher;
        if (reply.isError()) {
            // No service: drop what waited; the next notification asks again.
            qCDebug(lcNotify) << "no notification service:" << reply.error().message();
            m_waiting.clear();
            return;
        }
        m_bodyMarkup = reply.value().contains(u"body-markup"_s);
        // The queue is emptied before the loop, because send() emits a signal whose handlers may
        // call notify() again.
        const QList<Pending> waiting = std::exchange(m_waiting, {});
        for (const Pending &notification : waiting)
            send(notification);
    });
}

void DesktopNotifier::send(const Pending &notification)
{
    // Escaped after cleanText() has shortened the text, so the cut cannot split an entity such as
    // &lt;. The summary goes out unescaped.
    const QString body = m_bodyMarkup.value_or(true) ? notification.body.toHtmlEscaped() : notification.body;
    QVariantMap hints;
    hints.insert(u"desktop-entry"_s, AppIdentity::desktopFileName());
    hints.insert(u"category"_s, categoryHint(notification.category));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"Notify"_s);
    // The casts matter, as the argument types form the call's D-Bus signature. Zero asks for a new
    // notification rather than replacing one, and -1 leaves the display time to the service.
    call << AppIdentity::applicationName() << uint(0) << u"nimbrel"_s << notification.summary << body
         << QStringList() << hints << int(-1);
    m_bus.asyncCall(call, kCallTimeoutMs);
    // Emitted without waiting for a reply, and with the body as it was before escaping.
    Q_EMIT sent(notification.summary, notification.body);
}
