/*
 * Settles between dark and light from two sources and signals only when the verdict flips. A value
 * from the desktop portal, requested once at construction and then followed through its change
 * signal, is kept in m_portalDark and overrides the palette; without one, the palette's lightness
 * decides. Portal answers, portal signals and the application's own palette events all end in
 * notifyIfChanged(), which compares isDark() with m_lastDark.
 */
#include "systemappearance.h"

#include "appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcAppearance, "nimbrel.app.appearance", QtInfoMsg)

namespace {
const QString kPortalService = u"org.freedesktop.portal.Desktop"_s;
const QString kPortalPath = u"/org/freedesktop/portal/desktop"_s;
const QString kSettingsInterface = u"org.freedesktop.portal.Settings"_s;
const QString kAppearanceNamespace = u"org.freedesktop.appearance"_s;
const QString kColorSchemeKey = u"color-scheme"_s;
constexpr int kPortalTimeoutMs = 1500;

bool haveSessionBus()
{
    return qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
}
} // namespace

SystemAppearance::SystemAppearance(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
    // Taken before a portal answer can arrive, so this is the palette's verdict; a later portal
    // answer that agrees with it emits nothing.
    m_lastDark = isDark();
    if (!haveSessionBus())
        return;
    qDBusRegisterMetaType<QDBusVariant>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the first read, so that a change made while that read is pending is still
    // noticed.
    bus.connect(kPortalService, kPortalPath, kSettingsInterface, u"SettingChanged"_s, this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    readPortal();
}

SystemAppearance::~SystemAppearance() = default;

bool SystemAppearance::isDark() const
{
    if (m_portalDark)
        return *m_portalDark;
    const QPalette palette = Appearance::systemPalette();
    // Dark means a background darker than the text on it: a window lightness of 40 under text of
    // 230 gives true, and equal values give false.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

std::optional<bool> SystemAppearance::darkFromPortalValue(const QVariant &value)
{
    QVariant v = value;
    // The portal wraps the value in one or two variants.
    for (int depth = 0; depth < 4 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        v = qvariant_cast<QDBusVariant>(v).variant();
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    // toUInt() would also convert a text such as "1", so strings are refused by type even where
    // the conversion succeeds.
    if (!ok || v.metaType() == QMetaType::fromType<QString>())
        return std::nullopt;
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt;
}

void SystemAppearance::readPortal()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       kSettingsInterface, u"Read"_s);
    call << kAppearanceNamespace << kColorSchemeKey;
    // As a child of this object the watcher goes away with it; after an answer the handler
    // disposes of it through deleteLater(), because the watcher is still emitting at that moment.
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, kPortalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // An error reply, which is also how a time-out arrives, leaves m_portalDark untouched.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qCDebug(lcAppearance) << "no colour scheme from the desktop portal";
            return;
        }
        setPortalDark(darkFromPortalValue(reply.arguments().constFirst()));
    });
}

void SystemAppearance::onSettingChanged(const QString &nameSpace, const QString &key,
                                        const QDBusVariant &value)
{
    // The subscription has no argument filter, so changes of unrelated settings arrive here too.
    if (nameSpace != kAppearanceNamespace || key != kColorSchemeKey)
        return;
    setPortalDark(darkFromPortalValue(value.variant()));
}

void SystemAppearance::setPortalDark(std::optional<bool> dark)
{
    // An empty value is stored as well: a change to 0, "no preference", hands the decision back to
    // the palette.
    m_portalDark = dark;
    notifyIfChanged();
}

void SystemAppearance::notifyIfChanged()
{
    const bool dark = isDark();
    if (dark == m_lastDark)
        return;
    // Updated before the signal, so that a slot leading back here compares with the new value.
    m_lastDark = dark;
    Q_EMIT changed();
}

bool SystemAppearance::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object sees the events of other objects too, hence the test of
    // the receiver.
    if (watched == qApp && (event->type() == QEvent::ApplicationPaletteChange
                            || event->type() == QEvent::ThemeChange))
        notifyIfChanged();
    return QObject::eventFilter(watched, event);
}
