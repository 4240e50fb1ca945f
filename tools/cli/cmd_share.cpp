// Publishing: publish (prints the public link) and unpublish.

#include "cli.h"

using namespace Qt::StringLiterals;

namespace {

// Builds the access settings from the options and checks them all before the client is created, so
// a usage error sends no request. Options not given leave the defaults of ShareAccessSettings in
// place.
QCoro::Task<int> runPublish(CliContext &c)
{
    ShareAccessSettings settings;
    if (const auto rights = c.takeOption(u"--rights"_s)) {
        const auto right = shareRightFromWire(*rights);
        if (!right) {
            QStringList known;
            for (ShareRight r : allShareRights())
                known << wireText(r);
            throw CliUsageError(u"unknown rights "_s + *rights + u" (one of: "_s + known.join(u", "_s) + u")"_s);
        }
        settings.rights = *right;
    }
    if (const auto password = c.takeOption(u"--password"_s))
        settings.password = *password;
    if (const auto expires = c.takeOption(u"--expires"_s)) {
        bool ok = false;
        const qint64 seconds = expires->toLongLong(&ok);
        // toLongLong() clears ok unless the whole text is a number, so "1h" is refused, as are "0"
        // and "-5", while "3600" is stored as 3600 seconds.
        if (!ok || seconds <= 0)
            throw CliUsageError(u"--expires needs a positive number of seconds"_s);
        settings.availableUntilSeconds = seconds;
    }
    // The flag is negative and the field positive: without --not-everyone, everyone is set to
    // true.
    settings.everyone = !c.takeFlag(u"--not-everyone"_s);
    const QString path = c.positional(1).first();
    c.out << co_await c.client()->publish(path, settings) << '\n';
    co_return 0;
}

QCoro::Task<int> runUnpublish(CliContext &c)
{
    const QString path = c.positional(1).first();
    co_await c.client()->unpublish(path);
    co_return 0;
}

const bool registered =
    registerCommand(u"publish"_s,
                    u"PATH [--rights WIRE_TEXT] [--password P] [--expires SECONDS] [--not-everyone]"_s,
                    &runPublish)
    && registerCommand(u"unpublish"_s, u"PATH"_s, &runUnpublish);

} // namespace
