#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

// The service's addresses and the OAuth client identifier.
//
// Each value is looked up, first match wins: the environment variable (NIMBREL_BASE_URL,
// NIMBREL_AUTHORIZE_PAGE, NIMBREL_OAUTH_CLIENT_ID, NIMBREL_PUBLIC_LINK_PREFIX,
// NIMBREL_WEB_CLIENT_URL, NIMBREL_WEB_DOMAIN_FRAGMENT, NIMBREL_SHORT_LINK_DOMAIN); the
// configuration file (NIMBREL_CONFIG, else nimbrel.conf in the per-user configuration folder,
// INI keys BaseURL, AuthorizePage, OAuthClientID, PublicLinkPrefix, WebClientURL,
// WebDomainFragment, ShortLinkDomain); the build defaults.
//
// An address value that is not a valid http(s) address, or a plain-HTTP address whose host is
// not a loopback host, is refused at its layer (with a warning) and the next layer is used, so
// a token is never sent in the clear off this machine.
struct ServiceConfig {
    QUrl baseURL;          // path ends in /v1/disk
    QUrl authorizePage;    // path /authorize
    QString oauthClientID; // 32 lowercase hexadecimal digits
    QString publicLinkPrefix; // web site followed by /d/
    QString webClientURL;  // path ends in /client/disk
    QString webDomainFragment;
    QString shortLinkDomain;

    // The build defaults only.
    static ServiceConfig buildDefaults();
    // Environment, configuration file, build defaults, as described above.
    static ServiceConfig load(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
    // A configuration for a server at origin (scheme://host:port), e.g. the in-process stand-in.
    static ServiceConfig forOrigin(const QUrl &origin);

    // True when a request carrying the token may go to url: https, or http to a loopback host.
    static bool isSafeForToken(const QUrl &url);
};
