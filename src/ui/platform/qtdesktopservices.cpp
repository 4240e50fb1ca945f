/*
 * Hands addresses and paths to the desktop and runs the file panels as coroutines. Each chooser
 * seeds its dialog from startFolder(), suspends in runDialog(), reads the result and only then
 * disposes of the dialog. A confirmed choice passes through rememberFolder() under that panel's
 * key ("save", "upload" or "folder"), where the next startFolder() finds it. The dialogs are held
 * in QPointers because a parent window can be destroyed, and its dialogs with it, while a chooser
 * waits.
 */
#include "qtdesktopservices.h"

#include "filesandfoldersdialog.h"

#include <QCoreApplication>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QTreeView>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

#include <QCoroSignal>

using namespace Qt::StringLiterals;

// The QtInfoMsg threshold keeps this category's debug output off unless a logging rule enables it;
// warnings still appear.
Q_LOGGING_CATEGORY(lcDesktop, "nimbrel.desktop", QtInfoMsg)

QtDesktopServices::QtDesktopServices(QObject *parent) : QObject(parent) {}

QtDesktopServices::~QtDesktopServices() = default;

void QtDesktopServices::openUrl(const QUrl &url)
{
    // Only the scheme is logged, so the rest of the address, with any query in it, stays out of
    // the log. Unlike open(), this path does not call reportFailure().
    if (!QDesktopServices::openUrl(url))
        qCWarning(lcDesktop) << "no application opened an address of scheme" << url.scheme();
}

bool QtDesktopServices::open(const QString &localPath, const QString &failureText)
{
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(localPath)))
        return true;
    qCWarning(lcDesktop) << "no application opened" << localPath;
    reportFailure(failureText);
    return false;
}

void QtDesktopServices::openLocalPath(const QString &localPath)
{
    open(localPath, tr("Не удалось открыть «%1»: в системе не нашлось программы, которая его покажет "
                       "(например, файлового менеджера).")
                        .arg(QDir::toNativeSeparators(localPath)));
}

void QtDesktopServices::revealFile(const QString &localPath)
{
    // The containing folder: "/home/a/b.txt" gives "/home/a". It is worked out before the call
    // because both the fallback and its failure text need it.
    const QString folder = QFileInfo(localPath).absolutePath();
    const QString failure = tr("Не удалось показать «%1» в файловом менеджере: файловый менеджер не найден. "
                               "Файл лежит в папке «%2».")
                                .arg(QFileInfo(localPath).fileName(), QDir::toNativeSeparators(folder));
    // Without a session bus address, D-Bus would autolaunch a bus of its own.
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")
        || !QDBusConnection::sessionBus().isConnected()) {
        open(folder, failure);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
        u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    // ShowItems has the D-Bus signature "as" plus "s": a list of URIs and a startup id. The second
    // argument must be present even when it carries nothing, or the signature would not match.
    call << QStringList{QUrl::fromLocalFile(localPath).toString()} << QString();
    // asyncCall() returns at once, so a slow file manager cannot freeze the interface. As a child
    // of this object, the watcher is destroyed with it if no reply has come.
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, revealTimeoutMs), this);
    QPointer<QtDesktopServices> self(this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [self, folder, failure](QDBusPendingCallWatcher *w) {
                // The watcher is still emitting finished here, so it must not be deleted directly.
                w->deleteLater();
                if (!self)
                    return;
                // An error covers a missing service and the time-out alike; both end in opening
                // the folder, and the failure text is reported only if that fails too.
                if (w->isError()) {
                    qCDebug(lcDesktop) << "no file manager selected the file:" << w->error().name();
                    self->open(folder, failure);
                }
            });
}

void QtDesktopServices::setClipboardText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void QtDesktopServices::setFallbackParent(QWidget *window)
{
    // A plain pointer that is not owned: the window must stay alive while it is set here.
    m_fallbackParent = window;
}

void QtDesktopServices::setSettings(QSettings *settings)
{
    // Folders confirmed before this call are not copied into the settings, and startFolder() still
    // prefers them.
    m_settings = settings;
}

QString QtDesktopServices::startFolder(const QString &kind, const QString &fallback) const
{
    // The session's own memory wins over the settings, which are read only for a kind not yet
    // confirmed in this run.
    QString last = m_lastFolders.value(kind);
    if (last.isEmpty() && m_settings)
        last = m_settings->value(u"LastFolders/"_s + kind).toString();
    // A stored value may be outdated or edited. A relative one would resolve against the working
    // directory, and a deleted folder cannot be shown, so both give way to the fallback.
    if (!last.isEmpty() && QFileInfo(last).isAbsolute() && QFileInfo(last).isDir())
        return last;
    return fallback;
}

void QtDesktopServices::rememberFolder(const QString &kind, const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    // Stored absolute and normalised, as startFolder() requires: "/home/a/../b/" becomes
    // "/home/b".
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    m_lastFolders.insert(kind, clean);
    if (m_settings)
        m_settings->setValue(u"LastFolders/"_s + kind, clean);
}

QWidget *QtDesktopServices::panelParent() const
{
    // There is no active window while another application has the focus; the fallback is used
    // then, and it may be null.
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return m_fallbackParent;
}

namespace {

// Shows dialog window-modal and resumes once it closes; true when the user confirmed.
QCoro::Task<bool> runDialog(QPointer<QFileDialog> dialog)
{
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
    // open() has returned at once, so the event loop keeps running while this waits for the dialog
    // to close.
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // A dialog destroyed in the meantime counts as cancelled.
    co_return dialog && result == QDialog::Accepted;
}

// The first selected path of a closed dialog (nothing when cancelled); disposes of the dialog.
std::optional<QString> takeFirstSelected(const QPointer<QFileDialog> &dialog, bool confirmed)
{
    if (!dialog)
        return std::nullopt;
    std::optional<QString> path;
    if (confirmed && !dialog->selectedFiles().isEmpty())
        path = dialog->selectedFiles().constFirst();
    // The coroutine may have been resumed from within the dialog's own finished signal, so
    // deletion waits for the event loop. Closing alone would only hide the dialog.
    dialog->deleteLater();
    return path;
}

} // namespace

// The name is taken by value because the coroutine's frame must keep it across the suspension.
// This object must outlive the open panel, since rememberFolder() runs on it afterwards.
QCoro::Task<std::optional<QString>> QtDesktopServices::chooseSaveLocation(QString suggestedName)
{
    QPointer<QFileDialog> dialog = new QFileDialog(panelParent());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    QString start = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (start.isEmpty())
        start = QDir::homePath();
    dialog->setDirectory(startFolder(u"save"_s, start));
    // Called after setDirectory(), so the bare name is placed in the folder already chosen.
    dialog->selectFile(suggestedName);
    const bool confirmed = co_await runDialog(dialog);
    std::optional<QString> chosen = takeFirstSelected(dialog, confirmed);
    if (chosen)
        rememberFolder(u"save"_s, QFileInfo(*chosen).absolutePath());
    co_return chosen;
}

QCoro::Task<QStringList> QtDesktopServices::chooseFilesToUpload()
{
    // Files and folders alike: Qt's own panel, since the desktop's file chooser cannot offer
    // both in one selection.
    auto *panel = new FilesAndFoldersDialog(panelParent());
    QPointer<QFileDialog> dialog = panel;
    dialog->setDirectory(startFolder(u"upload"_s, QDir::homePath()));
    const bool confirmed = co_await runDialog(dialog);
    if (!dialog)
        co_return QStringList{};
    // The check above proves that panel, which points to the same object, is still alive.
    const QStringList chosen = confirmed ? panel->chosen() : QStringList{};
    if (!chosen.isEmpty())
        rememberFolder(u"upload"_s, dialog->directory().absolutePath());
    // takeFirstSelected() is not used here, as it would return one path only, so the dialog is
    // disposed of directly.
    dialog->deleteLater();
    co_return chosen;
}

// Works like chooseSaveLocation(), but the panel accepts folders only. Choosing "/home/a/Photos"
// stores "/home/a".
QCoro::Task<std::optional<QString>> QtDesktopServices::chooseFolder()
{
    QPointer<QFileDialog> dialog = new QFileDialog(panelParent());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, QCoreApplication::translate("QtDesktopServices", "Выбрать"));
    dialog->setDirectory(startFolder(u"folder"_s, QDir::homePath()));
    const bool confirmed = co_await runDialog(dialog);
    std::optional<QString> chosen = takeFirstSelected(dialog, confirmed);
    // The next choice starts beside this one.
    if (chosen)
        rememberFolder(u"folder"_s, QFileInfo(*chosen).absolutePath());
    co_return chosen;
}
