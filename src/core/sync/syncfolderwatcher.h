#pragma once

#include "ignorerules.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class QSocketNotifier;
class QTimer;

// Watches the sync folder and every folder below it (links are not followed) with inotify and
// reports local changes: a file or folder created, a file closed after writing, an entry moved
// or deleted. Folders that appear later are watched as they come. The engine's own temporary
// files (partial downloads, ".nimbrel-" names) and the entries the ignore rules exclude are
// ignored. Bursts are folded into one
// changed() at most debounceMs after the first event of the burst.
//
// When the system's watch limit is reached (inotify_add_watch fails with ENOSPC) the remaining
// folders stay unwatched: their changes are found by the timed runs only, and
// unwatchedFolders() says how many there are. statusText() gives the preferences' line.
//
// One object on the UI thread; it does nothing until watch().
class SyncFolderWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultDebounceMs = 500;

    explicit SyncFolderWatcher(QObject *parent = nullptr);
    ~SyncFolderWatcher() override;

    // Watches folder and its tree; a different folder replaces the one watched before. Does
    // nothing when that folder is already watched. False when the folder cannot be watched at
    // all (missing, not a folder, no inotify).
    bool watch(const QString &folder);
    // Stops watching; unwatchedFolders() becomes 0.
    void stop();

    bool isWatching() const { return m_rootWd >= 0; }
    QString folder() const { return m_folder; }
    int watchedFolders() const { return int(m_paths.size()); }
    // Folders of the tree that could not be watched because the watch limit was reached.
    int unwatchedFolders() const { return int(m_unwatched.size()); }
    // "Отслеживание изменений: работает", or "Отслеживание изменений: ограничено (N папок без
    // наблюдения)" (the noun agreeing with N); "Отслеживание изменений: выключено" while no
    // folder is watched (before watch(), or the folder is missing).
    QString statusText() const;
    static QString statusText(bool watching, int unwatched);
    // "папка", "папки" or "папок", as the noun goes with the count n.
    static QString foldersText(int n);

    // What changed since the last takeChanges(): the folders (absolute paths) in which an entry
    // was created, written, moved or deleted, and whether that list can be trusted to be
    // whole (false once events were lost, the folder itself went away, or watching (re)started,
    // since nothing was seen before it).
    struct Changes {
        QSet<QString> folders;
        bool whole = true;
    };
    Changes takeChanges();
    // Everything before now has been looked at (a walk of the whole tree starts): the changes
    // are whole again from here on, as far as the watch reaches.
    void forgetLostEvents() { m_lostEvents = !isWatching(); }
    // Every folder of the tree is watched: the changes name everything that changed.
    bool coversTree() const { return isWatching() && m_unwatched.isEmpty(); }

    // Events taken as changes since watch(), for diagnostics; and whether a changed() is due.
    int noticedEvents() const { return m_noticed; }
    bool hasPendingChange() const;

    // Tests: behave as if the system allowed at most this many watches (-1: the system's).
    void setMaxWatches(int maxWatches) { m_maxWatches = maxWatches; }
    void setDebounceInterval(int ms);

    // Changes to entries these rules exclude (by their path below the folder) are not reported.
    void setIgnoreRules(IgnoreRules rules) { m_ignore = std::move(rules); }

    // Whether an entry of this name is the engine's own temporary file.
    static bool isOwnTemporaryName(const QString &name);

Q_SIGNALS:
    // Something changed in the watched tree (debounced).
    void changed();
    // watchedFolders(), unwatchedFolders() or isWatching() changed.
    void statusChanged();

private:
    void readEvents();
    // Watches dir and the folders below it; those that hit the limit are noted as unwatched.
    void addTree(const QString &dir);
    // 0, or the errno of the failed inotify_add_watch.
    int addOne(const QString &dir);
    void removeTree(const QString &dir);
    void forgetWatch(int wd);
    // Tries the unwatched folders again after watches were released.
    void retryUnwatched();
    void closeAll();
    void noteChange();
    // path (absolute, in the watched folder) is excluded by the ignore rules.
    bool isExcluded(const QString &path, bool isDir) const;

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_debounce;
    QString m_folder;
    int m_rootWd = -1;
    QHash<int, QString> m_paths; // watch descriptor -> absolute folder path
    QHash<QString, int> m_watches;
    QSet<QString> m_unwatched;
    int m_maxWatches = -1;
    int m_noticed = 0;
    QSet<QString> m_changedFolders;
    bool m_lostEvents = true;
    IgnoreRules m_ignore;
};
