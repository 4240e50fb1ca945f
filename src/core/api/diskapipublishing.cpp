// Publishing of DiskAPIClient: the publish body, publish with its read-back, unpublish.

#include "diskapiclient.h"

#include "diskapiclient_p.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

QByteArray DiskAPIClient::publishBody(const ShareAccessSettings &settings)
{
    QJsonObject publicSettings;
    // An end time or a password that is not set is left out of the object, not sent as an empty
    // value.
    if (settings.availableUntilSeconds)
        publicSettings.insert("available_until"_L1, QJsonValue(*settings.availableUntilSeconds));
    if (!settings.password.isEmpty())
        publicSettings.insert("password"_L1, settings.password);
    if (settings.everyone) {
        // A password changes the right that is sent only when that right is Read; any other goes
        // out as it is, next to the password.
        const QString rights = settings.rights == ShareRight::Read && !settings.password.isEmpty()
            ? wireText(ShareRight::ReadWithPassword)
            : wireText(settings.rights);
        QJsonObject access;
        access.insert("macros"_L1, QJsonArray{u"all"_s});
        access.insert("rights"_L1, QJsonArray{rights});
        publicSettings.insert("accesses"_L1, QJsonArray{access});
    }
    // The inner object is present even when no setting was given: the body is then
    // {"public_settings":{}}.
    QJsonObject body;
    body.insert("public_settings"_L1, publicSettings);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QCoro::Task<QString> DiskAPIClient::publish(QString path, ShareAccessSettings settings)
{
    Request request = makeRequest(u"resources/publish"_s, "PUT",
                                  {{u"path"_s, diskPath(path)}, {u"allow_address_access"_s, u"true"_s}});
    request.body = publishBody(settings);
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    co_await send(std::move(request));

    // The reply to the publish request is not used: the link is read back from the resource. If
    // this second request fails, its error reaches the caller although the publishing itself has
    // succeeded.
    const DiskResource published = co_await resource(path, 500, 0);
    // The address the service gives comes first; without one, the link is the configured prefix
    // followed by the public key, and with neither the call fails.
    if (published.publicUrl && !published.publicUrl->isEmpty())
        co_return *published.publicUrl;
    if (!published.publicKey)
        throw DiskAPIError::transport(QCoreApplication::translate("DiskAPIClient", "Ссылка не создана"));
    co_return config().publicLinkPrefix + *published.publicKey;
}

QCoro::Task<void> DiskAPIClient::unpublish(QString path)
{
    Request request = makeRequest(u"resources/unpublish"_s, "PUT", {{u"path"_s, diskPath(path)}});
    co_await send(std::move(request));
}
