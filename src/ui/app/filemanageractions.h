#pragma once

#include "launchoptions.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AppDelegate;
class AppStore;
struct SyncFolderEntry;

// The file manager's actions on an entry of the sync folder, asked for on the command line
// ("nimbrel --share PATH", "--free-up", "--keep-local", "--open-in-app"), by a first start or
// handed over by a later one to the running instance:
//   share      "Скопировать публичную ссылку": publishes the entry (unless it already has a
//              link) and copies its public link to the clipboard
//   freeUp     "Освободить место": cloudOnly for the entry, after the mode-change preview sheet
//   keepLocal  "Хранить на компьютере": everywhere for the entry, after the same sheet
//   openInApp  "Открыть в Nimbrel": the main window at the folder (for a file: at its folder,
//              the file selected)
// The path comes from outside and is checked first (SyncFolderEntry::resolve): anything that is
// not an existing file or folder inside the sync folder (links and ".." resolved), a link, or an
// excluded name is refused with a Russian message and nothing happens.
//
// Outcomes go to the reporter: ok with what was done, or not ok with why not. A sheet the person
// cancelled reports nothing.
class FileManagerActions : public QObject
{
    Q_OBJECT
public:
    using Reporter = std::function<void(bool ok, const QString &text)>;

    // store and delegate are not owned and must outlive this object.
    FileManagerActions(AppStore *store, AppDelegate *delegate, Reporter reporter, QObject *parent = nullptr);

    // Starts the command without waiting for it (from a slot or the start-up).
    void start(LaunchOptions::FileCommand command);
    // The command, to its end (the sheet answered, the link copied). Never throws.
    QCoro::Task<void> perform(LaunchOptions::FileCommand command);

    // The texts of the actions as the file managers show them.
    static QString actionTitle(LaunchOptions::Command command);

Q_SIGNALS:
    // Every outcome, a cancelled sheet too (ok false, cancelled true), after the reporter.
    void finished(bool ok, const QString &text, bool cancelled);

private:
    void report(bool ok, const QString &text, bool cancelled = false);
    QCoro::Task<void> share(SyncFolderEntry entry);
    QCoro::Task<void> changeMode(SyncFolderEntry entry, bool freeUp);
    void openInApp(const SyncFolderEntry &entry);

    QPointer<AppStore> m_store;
    QPointer<AppDelegate> m_delegate;
    Reporter m_reporter;
};
