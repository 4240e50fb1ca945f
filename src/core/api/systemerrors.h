#pragma once

#include "errors.h"

#include <QString>

// Own Russian texts for the failures the platform reports in English (the file system; the
// network's are CurlRequest's). A person only ever sees these; the platform's raw text goes to
// the log.
namespace SystemErrors {

// A name or path as an error text quotes it: «path», cut in the middle to at most about a
// hundred characters ("«/home/…/the end of a long name»"), since a name may come from anywhere.
QString quoted(const QString &path);

// Why a file-system call failed, from its errno: "нет доступа", "нет места на диске", …
QString fileReason(int errorNumber);

// The failure of a file-system action: "<action> «<path>»: <reason>", or for a full disk
// "Недостаточно места на диске: «<path>»". action is e.g. "Не удалось записать файл".
// An errorNumber of 0 (unknown) gives fallbackReason, or a general reason when it is empty.
FileError fileError(const QString &action, const QString &path, int errorNumber,
                    const QString &fallbackReason = {});

} // namespace SystemErrors
