#pragma once

#include <QCoroTask>
#include <QString>

// Starts a coroutine that nobody awaits (from a slot, a timer, a button). Whatever it throws is
// logged under nimbrel.async together with what, so no failure is silently lost. Such a
// coroutine is an edge: it should catch its own failures; this is the last resort.
void launchDetached(QCoro::Task<void> task, QString what);
