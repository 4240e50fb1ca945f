// Synchronisation from the command line: one engine run, and per-folder modes.

#include "cli.h"

#include "auth/accountkey.h"
#include "sync/syncengine.h"
#include "sync/syncpause.h"
#include "sync/syncpreview.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

const QStringList SyncKeys{u"SyncPolicyStore"_s, u"SyncFolderPath"_s, u"SyncEnabled"_s,
                           u"SyncPropagateDeletes"_s, QString::fromLatin1(IgnoreRules::settingsKey)};

// The app's settings, where the app keeps them: NIMBREL_SETTINGS_DIR moves them (as it does for
// the app, so that a demo never touches the real profile).
void useAppSettingsFolder()
{
    if (const QString dir = qEnvironmentVariable("NIMBREL_SETTINGS_DIR"); !dir.isEmpty())
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
}

SyncMode parseMode(const QString &text)
{
    const std::optional<SyncMode> mode = syncModeFromRawValue(text);
    if (!mode)
        throw CliUsageError(QCoreApplication::translate("Cli", "неизвестный режим «%1»: everywhere, computerOnly или cloudOnly").arg(text));
    return *mode;
}

QString outcome(const TransferTask &task)
{
    if (!task.isFinished)
        return u"running"_s;
    return task.isError ? u"failed"_s : u"ok"_s;
}

// sync --once [--folder DIR] [--mode MODE] [--propagate-deletes] [--allow-mass-delete]
// [--exclude PATTERN]... [--force]: exactly one run with the app's sync settings; the options apply to this run only
// and are not saved. While the user has paused synchronisation it refuses, unless --force.
QCoro::Task<int> runSync(CliContext &c)
{
    if (!c.takeFlag(u"--once"_s))
        throw CliUsageError(QCoreApplication::translate("Cli", "нужен --once: команда выполняет ровно один проход"));
    const std::optional<QString> folder = c.takeOption(u"--folder"_s);
    const std::optional<QString> modeText = c.takeOption(u"--mode"_s);
    const bool force = c.takeFlag(u"--force"_s);
    const bool propagateDeletes = c.takeFlag(u"--propagate-deletes"_s);
    const bool allowMassDelete = c.takeFlag(u"--allow-mass-delete"_s);
    // Each --exclude adds one pattern to the app's list, for this run.
    QStringList excludes;
    while (const std::optional<QString> pattern = c.takeOption(u"--exclude"_s)) {
        if (const std::optional<QString> problem = IgnoreRules::patternProblem(*pattern))
            throw CliUsageError(QCoreApplication::translate("Cli", "шаблон «%1» не подходит: %2").arg(*pattern, *problem));
        excludes.append(*pattern);
    }
    c.positional(0);
    useAppSettingsFolder();
    const std::optional<SyncMode> mode = modeText ? std::optional(parseMode(*modeText)) : std::nullopt;

    if (!force) {
        QSettings app;
        if (const SyncPause pause(&app); pause.isPaused()) {
            c.err << QCoreApplication::translate("Cli", "%1. Чтобы выполнить проход всё равно, добавьте --force").arg(pause.statusText())
                  << '\n';
            co_return 1;
        }
    }

    // The engine works on a copy of the app's three settings, so nothing of this run is saved.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        c.err << QCoreApplication::translate("Cli", "Не удалось создать временную папку: %1").arg(scratch.errorString()) << '\n';
        co_return 1;
    }
    QSettings runSettings(scratch.filePath(u"sync.ini"_s), QSettings::IniFormat);
    {
        const QSettings app;
        for (const QString &key : SyncKeys) {
            if (app.contains(key))
                runSettings.setValue(key, app.value(key));
        }
    }
    SyncEngine engine(&runSettings);
    engine.setAccountKey(accountKey(c.token)); // first: the folder's journal says whether it was synced
    // Only a folder of the person's own, given by its full path (the root, the home folder and
    // system folders are refused, in the engine's words).
    if (folder) {
        if (const std::optional<QString> problem = engine.setSyncFolder(*folder))
            throw CliUsageError(*problem);
    }
    if (mode)
        engine.setGlobalMode(*mode); // no client yet: starts no run
    if (!engine.isSyncEnabled())
        engine.setSyncEnabled(true); // asked for explicitly; still no client, so no run
    if (propagateDeletes)
        engine.setPropagateDeletes(true);
    if (allowMassDelete)
        engine.confirmDeletions();
    if (!excludes.isEmpty())
        engine.setIgnorePatterns(engine.ignoreRules().patterns() + excludes);

    // Transfers are printed as they end (the engine keeps only the 30 newest).
    QSet<QUuid> printed;
    QJsonArray transfers;
    auto report = [&] {
        const QList<TransferTask> &tasks = engine.tasks();
        for (auto it = tasks.crbegin(); it != tasks.crend(); ++it) {
            if (!it->isFinished || printed.contains(it->id))
                continue;
            printed.insert(it->id);
            if (c.json) {
                transfers.append(QJsonObject{{u"kind"_s, rawValue(it->kind)},
                                             {u"path"_s, it->path},
                                             {u"result"_s, outcome(*it)},
                                             {u"message"_s, it->errorMessage}});
            } else {
                c.out << rawValue(it->kind) << '\t' << it->path << '\t' << outcome(*it);
                if (it->isError && !it->errorMessage.isEmpty())
                    c.out << '\t' << it->errorMessage;
                c.out << '\n';
                c.out.flush();
            }
        }
    };
    QObject::connect(&engine, &SyncEngine::tasksChanged, &engine, report);

    engine.setApi(c.client());
    co_await engine.syncNow();
    report();

    const SyncState state = engine.state();
    if (c.json) {
        printJson(c, QJsonObject{{u"folder"_s, engine.syncFolderPath()},
                                 {u"transfers"_s, transfers},
                                 {u"state"_s, rawValue(state.kind())},
                                 {u"message"_s, state.message()}});
    } else {
        c.out << "state\t" << rawValue(state.kind());
        if (!state.message().isEmpty())
            c.out << '\t' << state.message();
        c.out << '\n';
    }
    const bool failed = state.kind() == SyncState::Kind::error || state.kind() == SyncState::Kind::offline;
    co_return failed ? 1 : 0;
}

// mode PATH MODE --dry-run: what the change would free or download, as the app's preview shows.
QCoro::Task<int> previewMode(CliContext &c, QString path, SyncMode mode)
{
    QSettings app;
    const SyncEngine engine(&app); // only for the sync folder and its path mapping
    const SyncPreview preview
        = co_await previewModeChange(c.client(), path, engine.localURL(path), mode, engine.policy(),
                                     engine.ignoreRules());
    if (c.json) {
        QJsonArray kept;
        for (const SyncPreview::KeptFile &file : preview.kept)
            kept.append(QJsonObject{{u"path"_s, file.path}, {u"size"_s, file.size}, {u"reason"_s, keepReasonText(file.reason)}});
        printJson(c, QJsonObject{{u"mode"_s, rawValue(mode)},
                                 {u"freedFiles"_s, preview.freedFiles},
                                 {u"freedBytes"_s, preview.freedBytes},
                                 {u"keptFiles"_s, preview.keptFiles},
                                 {u"keptBytes"_s, preview.keptBytes},
                                 {u"kept"_s, kept},
                                 {u"downloadFiles"_s, preview.downloadFiles},
                                 {u"downloadBytes"_s, preview.downloadBytes},
                                 {u"complete"_s, preview.complete}});
        co_return 0;
    }
    for (const QString &line : preview.summaryLines())
        c.out << line << '\n';
    for (const SyncPreview::KeptFile &file : preview.kept)
        c.out << "  " << file.path << " — " << keepReasonText(file.reason) << '\n';
    if (preview.keptFiles > preview.kept.size())
        c.out << "  " << QCoreApplication::translate("Cli", "… и ещё %1").arg(fileCountText(preview.keptFiles - int(preview.kept.size())))
              << '\n';
    c.out << QCoreApplication::translate("Cli", "Ничего не изменено (--dry-run).") << '\n';
    co_return 0;
}

// mode PATH MODE: records a per-folder override in the app's settings, as the context menu does.
QCoro::Task<int> runMode(CliContext &c)
{
    const bool dryRun = c.takeFlag(u"--dry-run"_s);
    const QStringList args = c.positional(2);
    const SyncMode mode = parseMode(args.at(1));
    useAppSettingsFolder();
    if (dryRun)
        co_return co_await previewMode(c, args.at(0), mode);
    QSettings app;
    SyncEngine engine(&app); // without a client: the run that setMode() starts is refused
    engine.setMode(mode, args.at(0));
    app.sync();
    if (app.status() != QSettings::NoError) {
        c.err << QCoreApplication::translate("Cli", "Не удалось сохранить настройки: %1").arg(app.fileName()) << '\n';
        co_return 1;
    }
    c.out << QCoreApplication::translate("Cli", "Режим синхронизации: %1").arg(label(mode)) << '\n';
    co_return 0;
}

const bool registered =
    registerCommand(u"sync"_s,
                    u"--once [--folder DIR] [--mode everywhere|computerOnly|cloudOnly] "
                    u"[--propagate-deletes] [--allow-mass-delete] [--exclude PATTERN]... [--force]"_s,
                    &runSync)
    && registerCommand(u"mode"_s, u"PATH everywhere|computerOnly|cloudOnly [--dry-run]"_s, &runMode);

} // namespace
