#pragma once

#include "diskapiclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include "curlmulti.h"

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcApi)

struct DiskAPIClient::Private {
    CurlMulti *multi = nullptr; // child of the client: its connections go with it
    int idleMs = 60000;
    int wholeMs = 600000;
    std::function<void()> beforeDownloadFlush;
};

namespace DiskAPIDetail {

// The body parsed as a JSON object and decoded into T; throws DiskAPIError::Decoding.
template<typename T>
T decodeBody(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DiskAPIError(DiskAPIError::Kind::Decoding);
    std::optional<T> value = T::decode(document.object());
    if (!value)
        throw DiskAPIError(DiskAPIError::Kind::Decoding);
    return std::move(*value);
}

// "true" / "false" as query values.
inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace DiskAPIDetail
