#pragma once

#include "api/networksettings.h"

#include <QString>

#include <optional>

class QSettings;
class TokenStore;

// The network settings as the person keeps them between runs: the proxy, an extra CA file and
// the transfer rate limits in the per-user settings store, the proxy password in its own item
// of the credential store (never in the settings, never in a log).
//
// Settings keys: "ProxyMode" ("system", "none", "manual"), "ProxyType" ("http", "socks5"),
// "ProxyHost", "ProxyPort", "ProxyUser", "CAFile", "MaxUploadRate" and "MaxDownloadRate"
// (bytes a second, 0 or absent: no limit). What the settings file holds is checked as it is
// read: an unknown mode reads as "system", a value of the wrong kind or range as absent.
namespace NetworkPreferences {

// The credential-store key of the proxy password (same service as the token).
inline constexpr auto PasswordKey = "proxy-password";

// The saved settings. passwords (may be null) is asked only for a manual proxy with a user.
NetworkSettings load(QSettings &settings, TokenStore *passwords);
// Saves value; its password goes to passwords (or is removed there when empty or not needed).
void save(QSettings &settings, TokenStore *passwords, const NetworkSettings &value);

// Why value cannot be used, as a text for the person (a manual proxy without a host or with a
// port out of range, a host with spaces or control characters, a negative rate), or nullopt.
std::optional<QString> problem(const NetworkSettings &value);

// A proxy address as given on a command line, "http://[USER@]HOST:PORT" or
// "socks5://[USER@]HOST:PORT", into the manual proxy fields of settings. A password in the
// address is refused (a command line is visible to every local user). Throws
// std::invalid_argument with the reason.
void applyProxyAddress(NetworkSettings &settings, const QString &address);

// A rate as given on a command line: bytes a second, with an optional suffix k, M (1000,
// 1,000,000) or K, Mi (1024, 1024²) ("500k", "2M"); 0 means no limit. Throws
// std::invalid_argument with the reason.
qint64 parseRate(const QString &text);

} // namespace NetworkPreferences
