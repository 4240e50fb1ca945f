#pragma once

#include "store/appstatus.h"

#include <QIcon>

// The tray icon of each application status: the brand-red "cloud.fill" while all is well
// (signed out, idle, synced), a grey crossed-out cloud while offline, and the cloud with a
// badge in its lower right corner while syncing (blue arrows), paused (grey pause bars) or
// after a failed run (a red exclamation mark). Drawn at the sizes trays ask for.
namespace TrayIcons {

QIcon forStatus(AppStatus::Kind kind);
// The tool tip under "Nimbrel": the status's own line.
QString toolTip(const AppStatus &status);

} // namespace TrayIcons
