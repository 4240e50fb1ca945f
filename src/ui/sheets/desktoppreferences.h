#pragma once

class QFormLayout;
class QSettings;
class QWidget;

// The general tab's rows about the desktop: "Запускать при входе в систему" (the autostart
// entry, written or removed at once; a failure is shown under the switch and the switch goes
// back) and "Показывать уведомления" (the notifications' switch in settings).
namespace DesktopPreferences {
void addRows(QFormLayout *rows, QSettings *settings, QWidget *page);
}
