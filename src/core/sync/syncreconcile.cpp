#include "syncengine.h"
#include "syncrun.h"

QCoro::Task<void> SyncEngine::syncNow() { co_return; }
QCoro::Task<void> SyncEngine::applyModeChange(SyncMode mode, QString path, std::optional<bool>) { setMode(mode, path); co_return; }
QString SyncEngine::localURL(QString) const { return {}; }
void SyncEngine::storeMode(SyncMode, const QString &) {}
