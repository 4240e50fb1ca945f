#pragma once

#include "api/records.h"

#include <QString>

#include <QCoroTask>

// The cloud's file item holds exactly the content of the local file: same size and the same
// md5 (a cloud file without md5 is not known to hold it). Large files are hashed in slices with
// the event loop running in between, so the window never freezes. Never throws.
QCoro::Task<bool> cloudHoldsFile(DiskResource item, QString localPath);
