#include "cli.h"

#include "auth/keychainstore.h"

// The one place where nimbrel-cli reads the desktop app's stored token: the same credential-store
// item the app keeps (see KeychainStore). A store that does not answer within its watchdog gives
// no token, so the command then asks for --token or NIMBREL_TOKEN instead of hanging.
QString tokenFromCredentialStore()
{
    KeychainStore store;
    return store.loadToken().value_or(QString());
}
