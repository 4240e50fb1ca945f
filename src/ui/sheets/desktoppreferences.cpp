/*
 * Adds the autostart and notification switches to a preferences form. Each click takes effect at
 * once, with no separate save step. Autostart keeps its own state, which is read back after each
 * change, while the notification choice lives in the settings under the key DesktopNotifier
 * supplies.
 */
#include "desktoppreferences.h"

#include "menubar/panelstyle.h"
#include "menubar/tonelabel.h"
#include "platform/autostart.h"
#include "platform/desktopnotifier.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace DesktopPreferences {

// The page owns the widgets and ends the connections when it goes. settings may be null, but
// otherwise must outlive the page, because the click handler keeps the pointer.
void addRows(QFormLayout *rows, QSettings *settings, QWidget *page)
{
    auto *autostart = new QCheckBox(QCoreApplication::translate("DesktopPreferences", "Запускать при входе в систему"), page);
    autostart->setObjectName(u"autostartToggle"_s);
    autostart->setChecked(Autostart::isEnabled());
    rows->addRow(autostart);
    auto *failure = new ToneLabel(QString(), PanelStyle::Tone::Red, PanelStyle::TextStyle::Caption, page);
    failure->setObjectName(u"autostartError"_s);
    failure->setWordWrap(true);
    failure->hide();
    rows->addRow(failure);
    // A separate settings profile: the switch is off and says why.
    if (const QString reason = Autostart::unavailableReason(); !reason.isEmpty()) {
        autostart->setEnabled(false);
        auto *why = new ToneLabel(reason, PanelStyle::Tone::Secondary, PanelStyle::TextStyle::Caption, page);
        why->setObjectName(u"autostartUnavailable"_s);
        why->setWordWrap(true);
        rows->addRow(why);
    }
    // clicked fires for the user's action only, so the setChecked() call inside does not run the
    // handler again.
    QObject::connect(autostart, &QCheckBox::clicked, page, [autostart, failure](bool checked) {
        QString error;
        const bool done = Autostart::setEnabled(checked, &error);
        // The box has already flipped by now; reading the real state back reverts it if the change
        // failed.
        autostart->setChecked(Autostart::isEnabled());
        failure->setText(error);
        failure->setVisible(!done);
    });

    auto *notifications = new QCheckBox(QCoreApplication::translate("DesktopPreferences", "Показывать уведомления"), page);
    notifications->setObjectName(u"notificationsToggle"_s);
    const QVariant stored = settings ? settings->value(DesktopNotifier::enabledKey()) : QVariant();
    // Notifications count as enabled until a choice has been stored.
    notifications->setChecked(stored.isValid() ? stored.toBool() : true);
    QObject::connect(notifications, &QCheckBox::clicked, page, [settings](bool checked) {
        if (settings)
            settings->setValue(DesktopNotifier::enabledKey(), checked);
    });
    rows->addRow(notifications);
}

} // namespace DesktopPreferences
