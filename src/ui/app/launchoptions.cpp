/*
 * Looks for exact, case-sensitive matches of the flag; a repeated flag changes nothing more.
 */
#include "launchoptions.h"

LaunchOptions LaunchOptions::parse(const QStringList &arguments)
{
    LaunchOptions options;
    for (const QString &argument : arguments) {
        if (argument == QLatin1String(backgroundFlag))
            options.background = true;
    }
    return options;
}
