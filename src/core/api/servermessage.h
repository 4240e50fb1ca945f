#pragma once

#include <QByteArray>
#include <QString>

namespace DiskAPIDetail {

// The message of a server failure: a JSON object's string "description", else the body as
// text when it is valid UTF-8 (empty body, empty message), else "HTTP <status>".
QString serverMessage(const QByteArray &body, int status);

// Only the JSON object's string "description", trimmed, with control characters dropped and at
// most maxDescriptionLength characters; empty when the body carries none. The text the service
// gave for a status the client also knows by itself (404, 409...).
constexpr qsizetype maxDescriptionLength = 500;
QString serverDescription(const QByteArray &body);

} // namespace DiskAPIDetail
