// File transfers: get and put.

#include "cli.h"

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<int> runGet(CliContext &c)
{
    const QStringList args = c.positional(2);
    co_await c.client()->downloadFile(args.at(0), args.at(1));
    co_return 0;
}

QCoro::Task<int> runPut(CliContext &c)
{
    const QStringList args = c.positional(2);
    co_await c.client()->uploadFile(args.at(0), args.at(1), true);
    co_return 0;
}

// The initialiser runs during static initialisation and adds both commands to the list main
// searches; put is registered only if registering get returned true.
const bool registered = registerCommand(u"get"_s, u"PATH LOCALFILE"_s, &runGet)
    && registerCommand(u"put"_s, u"LOCALFILE PATH"_s, &runPut);

} // namespace
