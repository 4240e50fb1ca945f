/*
 * Resolves the service's settings in layers: load() starts from the values compiled in, then
 * passes each one through a single lookup that lets an accepted environment or file value replace
 * it. The address fields share one check, which rests on isSafeForToken(), so an override cannot
 * point them at a plain-HTTP host off this machine. forOrigin() skips both override layers and
 * derives its addresses from one origin. Nothing is cached: each call builds a fresh value.
 */
#include "serviceconfig.h"

#include "buildsettings.h"

#include <QDir>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <functional>

Q_LOGGING_CATEGORY(lcConfig, "nimbrel.config")

using namespace Qt::StringLiterals;

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool isUsableAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // Text without a scheme, such as host/path, parses as a relative address with an empty host
    // and is refused here.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return ServiceConfig::isSafeForToken(url);
}

QString configFilePath(const QProcessEnvironment &env)
{
    const QString explicitPath = env.value(u"NIMBREL_CONFIG"_s);
    // The named path is returned without checking that it exists. If it does not, load() goes on
    // without a file and does not fall back to nimbrel.conf.
    if (!explicitPath.isEmpty())
        return explicitPath;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return dir.isEmpty() ? QString() : QDir(dir).filePath(u"nimbrel.conf"_s);
}

} // namespace

bool ServiceConfig::isSafeForToken(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https"_s)
        return true;
    return scheme == u"http"_s && isLoopbackHost(url.host());
}

ServiceConfig ServiceConfig::buildDefaults()
{
    ServiceConfig c;
    c.baseURL = QUrl(QString::fromUtf8(NIMBREL_BUILD_BASE_URL));
    c.authorizePage = QUrl(QString::fromUtf8(NIMBREL_BUILD_AUTHORIZE_PAGE));
    c.oauthClientID = QString::fromUtf8(NIMBREL_BUILD_OAUTH_CLIENT_ID);
    c.publicLinkPrefix = QString::fromUtf8(NIMBREL_BUILD_PUBLIC_LINK_PREFIX);
    c.webClientURL = QString::fromUtf8(NIMBREL_BUILD_WEB_CLIENT_URL);
    c.webDomainFragment = QString::fromUtf8(NIMBREL_BUILD_WEB_DOMAIN_FRAGMENT);
    c.shortLinkDomain = QString::fromUtf8(NIMBREL_BUILD_SHORT_LINK_DOMAIN);
    return c;
}

ServiceConfig ServiceConfig::load(const QProcessEnvironment &env)
{
    ServiceConfig c = buildDefaults();
    const QString path = configFilePath(env);
    std::unique_ptr<QSettings> file;
    if (!path.isEmpty() && QFileInfo::exists(path))
        file = std::make_unique<QSettings>(path, QSettings::IniFormat);

    // First acceptable value of: environment, file; else the build default stays.
    auto pick = [&](const QString &envName, const QString &fileKey, QString current,
                    const std::function<bool(const QString &)> &accept) {
        const QString fromEnv = env.value(envName);
        // An empty variable counts as unset, so it cannot blank a value. A refused one falls
        // through to the file, and the warning names the variable but not its content.
        if (!fromEnv.isEmpty()) {
            if (accept(fromEnv))
                return fromEnv;
            qCWarning(lcConfig) << "ignoring unusable value of" << envName;
        }
        if (file) {
            const QString fromFile = file->value(fileKey).toString();
            if (!fromFile.isEmpty()) {
                if (accept(fromFile))
                    return fromFile;
                qCWarning(lcConfig) << "ignoring unusable value of" << fileKey << "in" << path;
            }
        }
        return current;
    };
    auto anyText = [](const QString &) { return true; };
    auto clientId = [](const QString &v) {
        static const QRegularExpression re(u"^[0-9a-f]{32}$"_s);
        return re.match(v).hasMatch();
    };

    c.baseURL = QUrl(pick(u"NIMBREL_BASE_URL"_s, u"BaseURL"_s, c.baseURL.toString(), isUsableAddress));
    c.authorizePage = QUrl(pick(u"NIMBREL_AUTHORIZE_PAGE"_s, u"AuthorizePage"_s, c.authorizePage.toString(), isUsableAddress));
    c.oauthClientID = pick(u"NIMBREL_OAUTH_CLIENT_ID"_s, u"OAuthClientID"_s, c.oauthClientID, clientId);
    c.publicLinkPrefix = pick(u"NIMBREL_PUBLIC_LINK_PREFIX"_s, u"PublicLinkPrefix"_s, c.publicLinkPrefix, isUsableAddress);
    c.webClientURL = pick(u"NIMBREL_WEB_CLIENT_URL"_s, u"WebClientURL"_s, c.webClientURL, isUsableAddress);
    c.webDomainFragment = pick(u"NIMBREL_WEB_DOMAIN_FRAGMENT"_s, u"WebDomainFragment"_s, c.webDomainFragment, anyText);
    c.shortLinkDomain = pick(u"NIMBREL_SHORT_LINK_DOMAIN"_s, u"ShortLinkDomain"_s, c.shortLinkDomain, anyText);
    return c;
}

ServiceConfig ServiceConfig::forOrigin(const QUrl &origin)
{
    ServiceConfig c = buildDefaults();
    const QString o = origin.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                                      | QUrl::StripTrailingSlash);
    c.baseURL = QUrl(o + u"/v1/disk"_s);
    c.authorizePage = QUrl(o + u"/authorize"_s);
    c.publicLinkPrefix = o + u"/d/"_s;
    c.webClientURL = o + u"/client/disk"_s;
    // The host without its port, then a colon. The client identifier and the short link domain
    // keep their build values.
    c.webDomainFragment = origin.host() + u":"_s;
    return c;
}
