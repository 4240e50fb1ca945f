#include "cli.h"

// The one place where nimbrel-cli reads the desktop app's stored token. Until the credential
// store is wired in here, the token comes from --token or NIMBREL_TOKEN only.
QString tokenFromCredentialStore()
{
    return {};
}
