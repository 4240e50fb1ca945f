/*
 * Carries out one command on one entry of the sync folder. start launches the perform coroutine
 * detached; perform resolves the path, opens the entry in the window at once if that was asked,
 * and otherwise makes sure the store has an API client before it hands the entry to share or
 * changeMode. Both of those suspend while the network or the person answers, so they hold their
 * own copy of the entry and test guarded pointers when they resume. Outcomes go through report,
 * which feeds the reporter first and the finished signal after it.
 */
#include "filemanageractions.h"

#include "appdelegate.h"
#include "api/diskapiclient.h"
#include "api/errors.h"
#include "platform/desktopservices.h"
#include "sheets/modechangepreview.h"
#include "store/appstore.h"
#include "store/sidebaritem.h"
#include "sync/syncengine.h"
#include "sync/syncfolderentry.h"
#include "sync/syncmode.h"
#include "util/async.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcFileManager, "nimbrel.filemanager")

namespace {

// Built from the local entry alone, without asking the server: path, name and type are set, and
// the other fields keep their defaults.
DiskResource resourceOf(const SyncFolderEntry &entry)
{
    DiskResource resource;
    resource.path = entry.cloudPath;
    resource.name = entry.name;
    resource.type = entry.isDir ? ResourceType::Dir : ResourceType::File;
    return resource;
}

// The cloud folder holding the entry, cut from its path relative to the sync folder: "docs/a.txt"
// gives "disk:/docs", while "a.txt" has no slash and gives the root, "/".
QString parentCloudPath(const SyncFolderEntry &entry)
{
    const qsizetype slash = entry.relative.lastIndexOf(u'/');
    return slash < 0 ? u"/"_s : u"disk:/"_s + entry.relative.left(slash);
}

} // namespace

FileManagerActions::FileManagerActions(AppStore *store, AppDelegate *delegate, Reporter reporter, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_delegate(delegate)
    , m_reporter(std::move(reporter))
{
}

QString FileManagerActions::actionTitle(LaunchOptions::Command command)
{
    switch (command) {
    case LaunchOptions::Command::share:
        return tr("Скопировать публичную ссылку");
    case LaunchOptions::Command::freeUp:
        return tr("Освободить место");
    case LaunchOptions::Command::keepLocal:
        return tr("Хранить на компьютере");
    case LaunchOptions::Command::openInApp:
        return tr("Открыть в Nimbrel");
    }
    return {};
}

// A cancelled outcome is still logged and signalled, so a listener on finished learns that the
// command ended, but the reporter is skipped. An empty reporter is allowed.
void FileManagerActions::report(bool ok, const QString &text, bool cancelled)
{
    qCInfo(lcFileManager).noquote() << (ok ? "done:" : cancelled ? "cancelled:" : "refused:") << text;
    if (m_reporter && !cancelled)
        m_reporter(ok, text);
    Q_EMIT finished(ok, text, cancelled);
}

void FileManagerActions::start(LaunchOptions::FileCommand command)
{
    launchDetached(perform(std::move(command)), u"file manager action"_s);
}

// Takes the command by value because the coroutine can outlive the caller's copy. If the store has
// already gone, it ends without a report or a finished signal.
QCoro::Task<void> FileManagerActions::perform(LaunchOptions::FileCommand command)
{
    if (!m_store)
        co_return;
    SyncEngine *engine = m_store->syncEngine();
    const SyncFolderEntry::Result resolved =
        SyncFolderEntry::resolve(command.path, engine->syncFolderPath(), engine->ignoreRules());
    if (!resolved.entry) {
        report(false, resolved.refusal);
        co_return;
    }
    // The reference stays valid across the suspensions below because resolved lives in the
    // coroutine's frame.
    const SyncFolderEntry &entry = *resolved.entry;
    // Opening makes no request here, so it is handled before the client check and is not refused
    // for want of one.
    if (command.command == LaunchOptions::Command::openInApp) {
        openInApp(entry);
        co_return;
    }
    // Started by the action itself, the store has not started yet: it needs its client.
    m_store->bootstrap();
    if (!m_store->api()) {
        if (m_delegate)
            m_delegate->showMainWindow(); // with the sign-in sheet
        report(false, tr("Войдите в аккаунт, чтобы выполнить действие «%1»").arg(actionTitle(command.command)));
        co_return;
    }
    switch (command.command) {
    case LaunchOptions::Command::share:
        co_await share(entry);
        break;
    case LaunchOptions::Command::freeUp:
    case LaunchOptions::Command::keepLocal:
        co_await changeMode(entry, command.command == LaunchOptions::Command::freeUp);
        break;
    // Handled before the client check; the label only keeps the switch complete over the enum.
    case LaunchOptions::Command::openInApp:
        break;
    }
}

// Looks the entry up first and publishes it only when its public link is absent or empty, so an
// existing link is reused rather than published again.
QCoro::Task<void> FileManagerActions::share(SyncFolderEntry entry)
{
    // This object may be deleted during a co_await, so self is tested before any member is used
    // again.
    QPointer<FileManagerActions> self(this);
    if (entry.isRoot()) {
        report(false, tr("Всю папку синхронизации нельзя опубликовать: выберите файл или папку в ней"));
        co_return;
    }
    // The shared pointer keeps this client alive over both requests and is what the account check
    // below compares with.
    const std::shared_ptr<DiskAPIClient> api = m_store->api();
    const QString name = SyncFolderEntry::shown(entry.name);
    std::optional<QString> link;
    bool published = false;
    try {
        const DiskResource current = co_await api->resource(entry.cloudPath, 1, 0);
        if (current.publicUrl && !current.publicUrl->isEmpty()) {
            link = *current.publicUrl;
        } else {
            link = co_await api->publish(entry.cloudPath, ShareAccessSettings{});
            published = true;
        }
    } catch (const DiskAPIError &error) {
        if (!self)
            co_return;
        if (error.kind() == DiskAPIError::Kind::NotFound)
            report(false, tr("«%1» ещё нет в облаке: ссылку можно получить после синхронизации").arg(name));
        else
            report(false, tr("Не удалось получить ссылку на «%1»: %2").arg(name, error.errorDescription()));
        co_return;
    } catch (const NimbrelError &error) {
        if (self)
            report(false, tr("Не удалось получить ссылку на «%1»: %2").arg(name, error.errorDescription()));
        co_return;
    }
    if (!self || !m_store)
        co_return;
    // A client other than the one that made the requests means the account changed while waiting,
    // so the link is dropped instead of replacing what the clipboard holds.
    if (m_store->api() != api) {
        report(false, tr("Аккаунт сменился, ссылка не скопирована"));
        co_return;
    }
    m_store->desktopServices()->setClipboardText(*link);
    report(true, published ? tr("«%1» опубликован: публичная ссылка скопирована в буфер обмена").arg(name)
                           : tr("Публичная ссылка на «%1» скопирована в буфер обмена").arg(name));
}

QCoro::Task<void> FileManagerActions::changeMode(SyncFolderEntry entry, bool freeUp)
{
    QPointer<FileManagerActions> self(this);
    const SyncMode mode = freeUp ? SyncMode::cloudOnly : SyncMode::everywhere;
    // The sheet sits over the main window, as when the mode is chosen there.
    if (m_delegate)
        m_delegate->showMainWindow();
    // A guarded copy in the coroutine's frame: once the person confirms, the mode is applied even
    // if this object has gone, as long as the store lives. Only the report needs self.
    QPointer<AppStore> store = m_store;
    bool confirmed = false;
    // The whole folder goes straight to the engine under the path "/", while a single entry goes
    // through the store as a resource.
    if (entry.isRoot()) {
        confirmed = co_await ModeChangePreview::confirm(store, u"/"_s, tr("Весь Диск"), mode);
        if (confirmed && store)
            co_await store->syncEngine()->applyModeChange(mode, u"/"_s, true);
    } else {
        DiskResource item = resourceOf(entry);
        confirmed = co_await ModeChangePreview::confirm(store, item.path, item.displayName(), mode);
        if (confirmed && store)
            co_await store->applySyncMode(mode, std::move(item));
    }
    if (!self)
        co_return;
    const QString name = entry.isRoot() ? tr("Весь Диск") : SyncFolderEntry::shown(entry.name);
    if (!confirmed)
        report(false, tr("Режим «%1» не изменён").arg(name), true);
    else
        report(true, u"«"_s + name + u"»: "_s + label(mode));
}

// For the file "docs/a.txt" this navigates to "disk:/docs" and selects the file's cloud path; for
// a folder it navigates into the folder itself and sets an empty selection. The selection is set
// after navigating, since it belongs to the new folder.
void FileManagerActions::openInApp(const SyncFolderEntry &entry)
{
    if (m_store->sidebarSelection() != SidebarItem::disk)
        m_store->selectSidebar(SidebarItem::disk);
    const QString folder = entry.isDir ? (entry.isRoot() ? u"/"_s : entry.cloudPath) : parentCloudPath(entry);
    m_store->navigate(folder);
    m_store->setSelection(entry.isDir ? QSet<QString>() : QSet<QString>{entry.cloudPath});
    if (m_delegate)
        m_delegate->showMainWindow();
    report(true, tr("Открыто в Nimbrel: %1").arg(SyncFolderEntry::shown(entry.isRoot() ? tr("Весь Диск") : entry.relative)));
}
