/*
 * Moves network settings between QSettings, the credential store and command-line text, and checks
 * them. load and save mirror each other key by key, and both use needsPassword to decide whether
 * the stored password matters. load repairs single values but does not call problem, so a loaded
 * manual proxy can still lack a host or port; applyProxyAddress does call it before it changes
 * anything.
 */
#include "networkpreferences.h"

#include "auth/tokenstore.h"

#include <QCoreApplication>
#include <QSettings>
#include <QUrl>

#include <limits>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const QString kMode = u"ProxyMode"_s;
const QString kType = u"ProxyType"_s;
const QString kHost = u"ProxyHost"_s;
const QString kPort = u"ProxyPort"_s;
const QString kUser = u"ProxyUser"_s;
const QString kCaFile = u"CAFile"_s;
const QString kUpload = u"MaxUploadRate"_s;
const QString kDownload = u"MaxDownloadRate"_s;

// The texts must match those load compares with. The system mode leaves the switch for the final
// return, which is also what load assumes for an unknown text.
QString modeText(NetworkSettings::ProxyMode mode)
{
    switch (mode) {
    case NetworkSettings::ProxyMode::none:
        return u"none"_s;
    case NetworkSettings::ProxyMode::manual:
        return u"manual"_s;
    case NetworkSettings::ProxyMode::system:
        break;
    }
    return u"system"_s;
}

QString textValue(const QSettings &settings, const QString &key)
{
    // The type is checked first because toString() would also turn a stored number or boolean into
    // text.
    const QVariant value = settings.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// A whole number in [0, max] stored as a number or as its decimal text; fallback otherwise.
qint64 numberValue(const QSettings &settings, const QString &key, qint64 max, qint64 fallback)
{
    const QVariant value = settings.value(key);
    bool ok = false;
    qint64 number = 0;
    // Other types, such as a double or a boolean, leave ok false and so give the fallback. With
    // max 65535, the text "8080" gives 8080, while "70000" gives the fallback.
    if (value.typeId() == QMetaType::QString)
        number = value.toString().toLongLong(&ok);
    else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong
             || value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::ULongLong)
        number = value.toLongLong(&ok);
    return ok && number >= 0 && number <= max ? number : fallback;
}

bool cleanHost(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    // Besides spaces and control characters, this refuses the characters that separate the parts
    // of a URL, so a host cannot bring along a user, path, query or fragment.
    for (const QChar c : host) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'/' || c == u'@' || c == u'?' || c == u'#')
            return false;
    }
    return true;
}

bool needsPassword(const NetworkSettings &value)
{
    return value.proxyMode == NetworkSettings::ProxyMode::manual && !value.proxyUser.isEmpty();
}

} // namespace

namespace NetworkPreferences {

NetworkSettings load(QSettings &settings, TokenStore *passwords)
{
    NetworkSettings value;
    const QString mode = textValue(settings, kMode);
    if (mode == u"none"_s)
        value.proxyMode = NetworkSettings::ProxyMode::none;
    else if (mode == u"manual"_s)
        value.proxyMode = NetworkSettings::ProxyMode::manual;
    // Anything but the exact text "socks5", an absent key included, reads as http.
    value.proxyType = textValue(settings, kType) == u"socks5"_s ? NetworkSettings::ProxyType::socks5
                                                                : NetworkSettings::ProxyType::http;
    value.proxyHost = textValue(settings, kHost);
    value.proxyPort = int(numberValue(settings, kPort, 65535, 0));
    value.proxyUser = textValue(settings, kUser);
    value.caFile = textValue(settings, kCaFile);
    // parseRate has the same upper bound, so a rate it accepts is not dropped when read back after
    // a save.
    const qint64 maxRate = std::numeric_limits<qint64>::max() / 2;
    value.maxUploadRate = numberValue(settings, kUpload, maxRate, 0);
    value.maxDownloadRate = numberValue(settings, kDownload, maxRate, 0);
    // Mode and user must be filled in by now, since needsPassword looks at both. With no stored
    // password the field is an empty string.
    if (passwords && needsPassword(value))
        value.proxyPassword = passwords->loadToken().value_or(QString());
    return value;
}

void save(QSettings &settings, TokenStore *passwords, const NetworkSettings &value)
{
    settings.setValue(kMode, modeText(value.proxyMode));
    settings.setValue(kType, value.proxyType == NetworkSettings::ProxyType::socks5 ? u"socks5"_s : u"http"_s);
    settings.setValue(kHost, value.proxyHost);
    settings.setValue(kPort, value.proxyPort);
    settings.setValue(kUser, value.proxyUser);
    settings.setValue(kCaFile, value.caFile);
    settings.setValue(kUpload, value.maxUploadRate);
    settings.setValue(kDownload, value.maxDownloadRate);
    // Without a credential store the other settings are still saved, and the password is dropped
    // silently.
    if (!passwords)
        return;
    // Saving with another mode, no user or an empty password deletes the stored one, so switching
    // the proxy off and saving also forgets its password.
    if (needsPassword(value) && !value.proxyPassword.isEmpty())
        passwords->saveToken(value.proxyPassword);
    else
        passwords->deleteToken();
}

std::optional<QString> problem(const NetworkSettings &value)
{
    // Proxy fields are checked only in manual mode: leftovers from an earlier manual setup do not
    // block the other modes. The rates below are checked in every mode.
    if (value.proxyMode == NetworkSettings::ProxyMode::manual) {
        if (!cleanHost(value.proxyHost))
            return QCoreApplication::translate("NetworkPreferences", "Укажите адрес прокси-сервера без пробелов");
        if (value.proxyPort < 1 || value.proxyPort > 65535)
            return QCoreApplication::translate("NetworkPreferences", "Порт прокси-сервера должен быть от 1 до 65535");
        for (const QString &part : {value.proxyUser, value.proxyPassword}) {
            for (const QChar c : part) {
                if (c.category() == QChar::Other_Control)
                    return QCoreApplication::translate("NetworkPreferences", "Имя и пароль для прокси не должны содержать управляющих символов");
            }
        }
    }
    if (value.maxUploadRate < 0 || value.maxDownloadRate < 0)
        return QCoreApplication::translate("NetworkPreferences", "Ограничение скорости не может быть отрицательным");
    return std::nullopt;
}

void applyProxyAddress(NetworkSettings &settings, const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"socks5"_s))
        throw std::invalid_argument("the proxy address must be http://HOST:PORT or socks5://HOST:PORT");
    if (!url.password().isEmpty())
        throw std::invalid_argument("a password does not belong on the command line: set NIMBREL_PROXY_PASSWORD");
    if ((!url.path().isEmpty() && url.path() != u"/"_s) || url.hasQuery() || url.hasFragment())
        throw std::invalid_argument("the proxy address holds nothing but the host and port");
    // The work is done on a copy, so a throw from problem leaves the caller's settings as they
    // were. Rates and the CA file carry over unchanged.
    NetworkSettings next = settings;
    next.proxyMode = NetworkSettings::ProxyMode::manual;
    next.proxyType = scheme == u"socks5"_s ? NetworkSettings::ProxyType::socks5 : NetworkSettings::ProxyType::http;
    next.proxyHost = url.host();
    next.proxyPort = url.port(scheme == u"socks5"_s ? 1080 : 8080);
    next.proxyUser = url.userName();
    // The previous password must not go along to the newly given proxy and user.
    next.proxyPassword.clear();
    if (const std::optional<QString> reason = problem(next))
        throw std::invalid_argument(reason->toStdString());
    settings = next;
}

qint64 parseRate(const QString &text)
{
    QString digits = text.trimmed();
    qint64 unit = 1;
    const struct {
        const char16_t *suffix;
        qint64 unit;
    } suffixes[] = {{u"Ki", 1024}, {u"Mi", 1024 * 1024}, {u"k", 1000}, {u"K", 1000}, {u"M", 1000 * 1000}};
    // At most one suffix is removed, and what remains must be a plain number: "2M" leaves "2" with
    // unit 1,000,000 and gives 2,000,000. Without a suffix the unit stays 1.
    for (const auto &s : suffixes) {
        const QString suffix = QString::fromUtf16(s.suffix);
        if (digits.endsWith(suffix)) {
            digits.chop(suffix.size());
            unit = s.unit;
            break;
        }
    }
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    // Dividing the bound by unit tests the size before multiplying, so the product below cannot
    // overflow and stays within half the qint64 range.
    if (!ok || number < 0 || number > std::numeric_limits<qint64>::max() / 2 / unit)
        throw std::invalid_argument("a rate is a whole number of bytes a second, optionally with k, M, Ki or Mi");
    return number * unit;
}

} // namespace NetworkPreferences
