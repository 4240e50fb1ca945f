#pragma once

#include <QByteArray>
#include <QString>

namespace DiskAPIDetail {

// The message of a server failure: a JSON object's string "description", else the body as
// text when it is valid UTF-8 (empty body, empty message), else "HTTP <status>".
QString serverMessage(const QByteArray &body, int status);

} // namespace DiskAPIDetail
