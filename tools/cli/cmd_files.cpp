// Commands that change the disk: mkdir, cp, mv, rm, restore, empty-trash.

#include "cli.h"

using namespace Qt::StringLiterals;

namespace {

// Prints nothing on success; 0 is returned once the awaited request has finished.
QCoro::Task<int> runMkdir(CliContext &c)
{
    const QString path = c.positional(1).first();
    co_await c.client()->createDirectory(path);
    co_return 0;
}

QCoro::Task<int> runCp(CliContext &c)
{
    // Taken before positional(2), which would otherwise reject "--overwrite" as an unknown option.
    // For "a --overwrite b" the flag is removed and "a" and "b" remain as source and target, so it
    // may stand anywhere.
    const bool overwrite = c.takeFlag(u"--overwrite"_s);
    const QStringList args = c.positional(2);
    co_await c.client()->copy(args.at(0), args.at(1), overwrite);
    co_return 0;
}

QCoro::Task<int> runMv(CliContext &c)
{
    const bool overwrite = c.takeFlag(u"--overwrite"_s);
    const QStringList args = c.positional(2);
    co_await c.client()->move(args.at(0), args.at(1), overwrite);
    co_return 0;
}

QCoro::Task<int> runRm(CliContext &c)
{
    // Without the flag, false is passed on and the client is not asked for a permanent removal.
    const bool permanently = c.takeFlag(u"--permanently"_s);
    const QString path = c.positional(1).first();
    co_await c.client()->remove(path, permanently);
    co_return 0;
}

QCoro::Task<int> runRestore(CliContext &c)
{
    // Stays std::nullopt when --name is absent, which the client can tell apart from an empty
    // name.
    const std::optional<QString> name = c.takeOption(u"--name"_s);
    const QString path = c.positional(1).first();
    co_await c.client()->restoreFromTrash(path, name);
    co_return 0;
}

QCoro::Task<int> runEmptyTrash(CliContext &c)
{
    c.positional(0);
    co_await c.client()->emptyTrash();
    co_return 0;
}

// The usage texts list the options by hand, so keep them in step with the takeOption() and
// takeFlag() calls above.
const bool registered = registerCommand(u"mkdir"_s, u"PATH"_s, &runMkdir)
    && registerCommand(u"cp"_s, u"FROM TO [--overwrite]"_s, &runCp)
    && registerCommand(u"mv"_s, u"FROM TO [--overwrite]"_s, &runMv)
    && registerCommand(u"rm"_s, u"PATH [--permanently]"_s, &runRm)
    && registerCommand(u"restore"_s, u"TRASHPATH [--name NAME]"_s, &runRestore)
    && registerCommand(u"empty-trash"_s, QString(), &runEmptyTrash);

} // namespace
