/*
 * Works out what a change of mode would free, keep or download, before the change is made.
 * previewModeChange puts the new mode into its own copy of the policy and then goes one of two
 * ways: for cloudOnly it walks the local tree and compares it with cloud listings, for other modes
 * it walks the cloud tree and looks at the local places. Both ways add to one SyncPreview through
 * a PreviewWalk, and summaryLines turns the totals into text. A folder that cannot be listed does
 * not stop a walk but marks the result incomplete.
 */
#include "syncpreview.h"
#include "synccontent.h"
#include "syncdecision.h"
#include "syncrun.h"

#include "api/diskapiclient.h"
#include "api/errors.h"
#include "api/records.h"
#include "util/bytecountformatter.h"
#include "util/interfacelanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>



using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcPreview, "nimbrel.sync.preview")

namespace {

QString nameKey(const QString &name)
{
    // The two sides may spell one name differently: "й" can be one code point or a letter plus a
    // combining mark. Without NFC such a file would count as missing from the cloud.
    return name.normalized(QString::NormalizationForm_C);
}

// A cloud name that can be a single component of a local path.
bool isSafeName(const QString &name)
{
    // A slash would add a component, "." and ".." would point elsewhere, and a null character
    // would cut the path short in a system call.
    if (name.isEmpty() || name == u"."_s || name == u".."_s || name.contains(u'/') || name.contains(QChar(0)))
        return false;
    return true;
}

QString joined(const QString &relative, const QString &name)
{
    // An empty relative stands for the top folder, so its entries are listed as "a.txt" and not as
    // "/a.txt".
    return relative.isEmpty() ? name : relative + u'/' + name;
}

// Hidden and System bring in dot files, sockets, FIFOs and dangling links, which would otherwise
// be missing from the kept totals.
constexpr QDir::Filters kAllEntries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// The walks of one preview; kept alive by the shared pointer each coroutine holds.
class PreviewWalk
{
public:
    // result is not owned and must outlive the walk; previewModeChange holds both until the walks
    // it awaits have finished.
    PreviewWalk(std::shared_ptr<DiskAPIClient> api, SyncPreview *result, SyncPolicyStore policy,
                IgnoreRules ignore)
        : m_api(std::move(api)), m_result(result), m_policy(std::move(policy)), m_ignore(std::move(ignore))
    {
    }

    bool isExcluded(const QString &cloudPath, bool isDir) const { return m_ignore.isExcluded(cloudPath, isDir); }

    void keep(const QString &relative, qint64 size, SyncPreview::KeepReason reason)
    {
        // The excluded counters are a part of the kept ones, not an addition to them, and
        // summaryLines subtracts them again. The list stops at maxListed entries while the totals
        // go on counting.
        ++m_result->keptFiles;
        m_result->keptBytes += size;
        if (reason == SyncPreview::KeepReason::excluded) {
            ++m_result->excludedFiles;
            m_result->excludedBytes += size;
        }
        if (m_result->kept.size() < SyncPreview::maxListed)
            m_result->kept.append({relative, size, reason});
    }

    void freed(qint64 size)
    {
        ++m_result->freedFiles;
        m_result->freedBytes += size;
    }

    // Everything below a local folder stays, for one reason.
    void keepAll(const QString &localDir, const QString &relative, SyncPreview::KeepReason reason)
    {
        const QFileInfoList entries = QDir(localDir).entryInfoList(kAllEntries, QDir::Name);
        for (const QFileInfo &entry : entries) {
            const QString path = joined(relative, entry.fileName());
            // The link test comes first because isDir() and isFile() follow links: a linked folder
            // would be walked as if its content lay here, and a link to a parent could recurse
            // without end. Such entries get their own reason, whatever reason was passed in.
            if (entry.isSymLink() || (!entry.isDir() && !entry.isFile()))
                keep(path, 0, SyncPreview::KeepReason::notRegularFile);
            else if (entry.isDir())
                keepAll(entry.filePath(), path, reason);
            else
                keep(path, entry.size(), reason);
        }
    }

    // One local file against what the cloud holds at its place.
    QCoro::Task<void> weighFile(std::optional<DiskResource> item, QString localPath, QString relative,
                                SyncPreview::KeepReason missing)
    {
        // The coroutines take their arguments by value, since a reference could dangle once they
        // are suspended.
        const QFileInfo info(localPath);
        if (!item) {
            keep(relative, info.size(), missing);
            co_return;
        }
        // A cloud folder of the same name cannot hold this file's bytes, so the file counts as
        // absent there.
        if (item->isDir()) {
            keep(relative, info.size(), SyncPreview::KeepReason::notInCloud);
            co_return;
        }
        // Equal names are not enough: the file counts as freed only when cloudHoldsFile confirms
        // it, and as kept otherwise.
        if (co_await cloudHoldsFile(*item, localPath))
            freed(info.size());
        else
            keep(relative, info.size(), SyncPreview::KeepReason::differentInCloud);
    }

    // A local folder whose cloud counterpart is the folder cloudDir.
    QCoro::Task<void> weighFolder(QString localDir, QString cloudDir, QString relative)
    {
        const QFileInfoList entries = QDir(localDir).entryInfoList(kAllEntries, QDir::Name);
        // Nothing here to free or keep, so the cloud request is spared.
        if (entries.isEmpty())
            co_return;
        QHash<QString, DiskResource> byName;
        try {
            const QList<DiskResource> items = co_await m_api->listDirectory(cloudDir);
            // If two cloud names have the same NFC form, the one listed last is used.
            for (const DiskResource &child : items)
                byName.insert(nameKey(child.displayName()), child);
        } catch (const DiskAPIError &error) {
            // NotFound goes on with an empty byName: the entries below are then weighed as absent
            // from the cloud, with overrides and exclusions still applied. After any other error
            // absence is not proven, so the whole subtree is kept as not checked.
            if (error.kind() != DiskAPIError::Kind::NotFound) {
                qCInfo(lcPreview).noquote() << "cannot list" << cloudDir << error.errorDescription();
                m_result->complete = false;
                keepAll(localDir, relative, SyncPreview::KeepReason::notChecked);
                co_return;
            }
        }
        for (const QFileInfo &entry : entries) {
            const QString path = joined(relative, entry.fileName());
            std::optional<DiskResource> child;
            if (const auto found = byName.constFind(nameKey(entry.fileName())); found != byName.cend())
                child = *found;
            // The cloud's own spelling is used when there is a match. Otherwise a path is
            // composed, so that the policy and the ignore rules can be asked about an entry the
            // cloud does not have.
            const QString childPath = child ? child->path : cloudDir + u'/' + entry.fileName();
            // Such an entry goes into neither total. If "/A" becomes cloudOnly while "/A/b" has an
            // override with another mode, b is passed over, but its siblings are weighed.
            if (keptByItsOwnMode(childPath))
                continue; // a deeper override keeps it here
            // Asked before any comparison, so an excluded entry stays even when the cloud holds
            // the same bytes.
            if (isExcluded(childPath, entry.isDir())) {
                if (entry.isDir())
                    keepAll(entry.filePath(), path, SyncPreview::KeepReason::excluded);
                else
                    keep(path, entry.isFile() ? entry.size() : 0, SyncPreview::KeepReason::excluded);
                continue;
            }
            if (entry.isSymLink() || (!entry.isDir() && !entry.isFile())) {
                keep(path, 0, SyncPreview::KeepReason::notRegularFile);
                continue;
            }
            if (entry.isDir()) {
                // Without a cloud folder to match there is nothing to compare below, so the
                // subtree is kept without further requests.
                if (!child || !child->isDir())
                    keepAll(entry.filePath(), path, SyncPreview::KeepReason::notInCloud);
                else
                    co_await weighFolder(entry.filePath(), child->path, path);
                continue;
            }
            co_await weighFile(child, entry.filePath(), path, SyncPreview::KeepReason::notInCloud);
        }
    }

    // One cloud file against its local place, decided as a run decides it (a first run's
    // rules: no record of an earlier agreement is consulted).
    void countDownload(const DiskResource &item, const QString &localPath)
    {
        DecisionInput in;
        in.local = localState(localPath);
        CloudState cloud;
        cloud.isDir = item.isDir();
        cloud.size = item.size;
        cloud.md5 = md5Text(item.md5);
        in.cloud = cloud;
        // The policy already contains the new mode, so the item is judged as it will be after the
        // change, including overrides deeper down.
        in.mode = m_policy.mode(item.path);
        in.hidden = item.displayName().startsWith(u'.');
        in.excluded = isExcluded(item.path, item.isDir());
        DecisionSettings settings;
        const SyncAction action = decide(in, settings).action;
        // Met without a base, other bytes are kept on both sides: the cloud's come down beside
        // the local ones (told apart here by their size; the same size is taken as the same).
        const bool metOther = (action == SyncAction::conflict || action == SyncAction::conflictKeepLocal)
            && in.local && item.size != in.local->size;
        if (action != SyncAction::download && !metOther)
            return;
        ++m_result->downloadFiles;
        // A file of unknown size still counts as a file but adds no bytes, so the byte total can
        // be too low.
        m_result->downloadBytes += item.size.value_or(0);
    }

    // A cloud folder and its place here (may not exist; empty: no local counterpart), walked as
    // a run walks it, at any depth: a folder kept in the cloud only is passed through only for
    // the overrides below it that keep something here.
    QCoro::Task<void> countFolder(QString cloudDir, QString localDir)
    {
        QList<DiskResource> items;
        try {
            items = co_await m_api->listDirectory(cloudDir);
        } catch (const DiskAPIError &error) {
            // Unlike in weighFolder, NotFound counts as a failure here too. What was counted
            // before stays, and the caller goes on with the next folder.
            qCInfo(lcPreview).noquote() << "cannot list" << cloudDir << error.errorDescription();
            m_result->complete = false;
            co_return;
        }
        for (const DiskResource &item : std::as_const(items)) {
            const QString name = item.displayName();
            // With an empty localDir no item has a place here, so nothing is counted at all.
            if (!isSafeName(name) || localDir.isEmpty())
                continue;
            const QString local = localDir + u'/' + name;
            // Files are handled before the folder tests below, because countDownload looks up mode
            // and exclusion for itself.
            if (!item.isDir()) {
                countDownload(item, local);
                continue;
            }
            // With "/A" cloudOnly and an override that keeps "/A/b", "/A" is still entered to
            // reach b. The other files met on the way are judged by their own mode, cloudOnly.
            if (m_policy.mode(item.path) == SyncMode::cloudOnly && !m_policy.keepsSomethingBelow(item.path))
                continue; // kept in the cloud, and nothing below it is kept here
            if (isExcluded(item.path, true))
                continue; // never entered
            const QFileInfo info(local);
            // A link or a file stands where the folder would go, so nothing below it can come
            // down. isSymLink() is needed because exists() is false for a dangling link.
            if (info.isSymLink() || (info.exists() && !info.isDir()))
                continue; // never entered
            co_await countFolder(item.path, local);
        }
    }

    static std::optional<LocalState> localState(const QString &path)
    {
        const QFileInfo info(path);
        // exists() follows links, so a dangling one would look like a free place without the
        // second test.
        if (!info.exists() && !info.isSymLink())
            return std::nullopt;
        LocalState state;
        if (info.isSymLink() || (!info.isFile() && !info.isDir()))
            state.kind = LocalState::Kind::other;
        else if (info.isDir())
            state.kind = LocalState::Kind::dir;
        else
            state.size = info.size();
        return state;
    }

    // Whether a local entry at cloudPath is governed by the change at all: an override below
    // the changed folder that keeps it here leaves it as it is.
    bool keptByItsOwnMode(const QString &cloudPath) const
    {
        // The mode is looked up after the change, so an entry without a nearer override inherits
        // the new cloudOnly and is weighed.
        return m_policy.mode(cloudPath) != SyncMode::cloudOnly;
    }

private:
    std::shared_ptr<DiskAPIClient> m_api;
    SyncPreview *m_result;
    SyncPolicyStore m_policy; // after the change
    IgnoreRules m_ignore;
};

} // namespace

QString fileCountText(int count)
{
    if (InterfaceLanguage::current() != InterfaceLanguage::Language::russian)
        return QCoreApplication::translate("SyncPreview", "%n файл(ов)", nullptr, count);
    // Russian needs three forms, as in 1 файл, 2 файла, 5 файлов; other languages get theirs from
    // the translation of the %n text.
    return QString::number(count) + u' '
        + InterfaceLanguage::russianPlural(count, u"файл"_s, u"файла"_s, u"файлов"_s);
}

QString keepReasonText(SyncPreview::KeepReason reason)
{
    // There is no default case, so a compiler can warn when a new reason has no text.
    switch (reason) {
    case SyncPreview::KeepReason::notInCloud:
        return QCoreApplication::translate("SyncPreview", "нет в облаке");
    case SyncPreview::KeepReason::differentInCloud:
        return QCoreApplication::translate("SyncPreview", "в облаке другое содержимое");
    case SyncPreview::KeepReason::notChecked:
        return QCoreApplication::translate("SyncPreview", "не удалось проверить облако");
    case SyncPreview::KeepReason::notRegularFile:
        return QCoreApplication::translate("SyncPreview", "ссылка или особый файл");
    case SyncPreview::KeepReason::excluded:
        return QCoreApplication::translate("SyncPreview", "исключён");
    }
    return {};
}

QStringList SyncPreview::summaryLines() const
{
    QStringList lines;
    // Has to come first: nothing was walked in this case, and the zero totals would read as a
    // folder without files.
    if (wholeDiskKept) {
        lines.append(QCoreApplication::translate(
            "SyncPreview", "Для всего диска локальные копии не удаляются: файлы останутся на компьютере."));
    } else if (freesSpace()) {
        if (freedFiles == 0 && keptFiles == 0)
            lines.append(QCoreApplication::translate(
                "SyncPreview", "На компьютере нет файлов этой папки: освобождать нечего."));
        else
            lines.append(QCoreApplication::translate("SyncPreview", "Освободится на компьютере: %1, %2.")
                             .arg(fileCountText(freedFiles), ByteCountFormatter::format(freedBytes)));
        // With 5 kept files, 2 of them excluded, this line reports 3 and the next one 2, so no
        // file is named twice.
        if (keptFiles > excludedFiles)
            lines.append(QCoreApplication::translate(
                "SyncPreview", "Останутся на компьютере: %1, %2 — облако не хранит их содержимое.")
                             .arg(fileCountText(keptFiles - excludedFiles),
                                 ByteCountFormatter::format(keptBytes - excludedBytes)));
        if (excludedFiles > 0)
            lines.append(QCoreApplication::translate(
                "SyncPreview", "Исключены из синхронизации и останутся на компьютере: %1, %2.")
                             .arg(fileCountText(excludedFiles), ByteCountFormatter::format(excludedBytes)));
    } else if (downloadFiles == 0) {
        lines.append(
            QCoreApplication::translate("SyncPreview", "Скачивать нечего: всё уже есть на компьютере."));
    } else {
        lines.append(QCoreApplication::translate("SyncPreview", "Будет скачано: %1, %2.")
                         .arg(fileCountText(downloadFiles), ByteCountFormatter::format(downloadBytes)));
    }
    // Added after whichever lines came before, since a failed listing can leave any of the totals
    // short, even at zero.
    if (!complete)
        lines.append(QCoreApplication::translate(
            "SyncPreview", "Часть папок облака прочитать не удалось: цифры неполные."));
    return lines;
}

QCoro::Task<SyncPreview> previewModeChange(std::shared_ptr<DiskAPIClient> api, QString cloudPath,
                                           QString localPath, SyncMode mode, SyncPolicyStore policy,
                                           IgnoreRules ignore)
{
    auto result = std::make_shared<SyncPreview>();
    result->mode = mode;
    result->cloudPath = cloudPath;
    // policy is this coroutine's own copy, so the caller's store is not changed by a preview.
    policy.pathModes.insert(cloudPath, mode);
    auto walk = std::make_shared<PreviewWalk>(api, result.get(), std::move(policy), std::move(ignore));
    // Both spellings of the root are caught, and the answer is given before any request is made.
    if (mode == SyncMode::cloudOnly && (cloudPath == u"/"_s || cloudPath == u"disk:/"_s)) {
        // The whole disk: the sync folder itself is never emptied by a mode change.
        result->wholeDiskKept = true;
        co_return *result;
    }

    std::optional<DiskResource> root;
    try {
        root = co_await api->resource(cloudPath, 1, 0);
    } catch (const DiskAPIError &error) {
        // Three outcomes: NotFound leaves root empty with complete still true, so absence is
        // known. Unauthorized and Transport go to the caller, who gets no preview. Other errors
        // leave root empty and the result incomplete, so absence is not known.
        switch (error.kind()) {
        case DiskAPIError::Kind::NotFound:
            break; // nothing in the cloud there
        case DiskAPIError::Kind::Unauthorized:
        case DiskAPIError::Kind::Transport:
            throw;
        default:
            result->complete = false;
            break;
        }
    }

    const QFileInfo local(localPath);
    if (mode == SyncMode::cloudOnly) {
        // Tells proven absence from a failed request; only the former may be shown as not in the
        // cloud.
        const auto missing = result->complete ? SyncPreview::KeepReason::notInCloud : SyncPreview::KeepReason::notChecked;
        const QString name = local.fileName();
        // The order matters from here on: a missing entry first, then links and special files,
        // then exclusion, and only then a comparison that may need requests.
        if (localPath.isEmpty() || (!local.exists() && !local.isSymLink())) {
            // nothing local to free
        } else if (local.isSymLink() || (!local.isDir() && !local.isFile())) {
            walk->keep(name, 0, SyncPreview::KeepReason::notRegularFile);
        } else if (walk->isExcluded(cloudPath, local.isDir())) {
            if (local.isDir())
                walk->keepAll(localPath, QString(), SyncPreview::KeepReason::excluded);
            else
                walk->keep(name, local.size(), SyncPreview::KeepReason::excluded);
        } else if (local.isFile()) {
            co_await walk->weighFile(root, localPath, name, missing);
        } else if (root && root->isDir()) {
            // Passes the path as the cloud returned it, since the paths of unmatched entries are
            // built from it.
            co_await walk->weighFolder(localPath, root->path, QString());
        } else {
            // A root that is present here must be a file in the place of the local folder, so the
            // content is surely not in the cloud; without a root, the reason found above applies.
            walk->keepAll(localPath, QString(), root ? SyncPreview::KeepReason::notInCloud : missing);
        }
        co_return *result;
    }

    // Without a cloud item, or with an excluded one, the download totals stay zero; complete still
    // tells whether the lookup failed.
    if (!root || walk->isExcluded(cloudPath, root->isDir()))
        co_return *result;
    if (root->isDir()) {
        // The same rule as for folders further down: a link or a file in the folder's place is not
        // entered, while a missing folder is fine because a run can create it.
        if (!local.isSymLink() && (!local.exists() || local.isDir()))
            co_await walk->countFolder(root->path, localPath);
    } else if (!localPath.isEmpty()) {
        // A single file is judged just like one met inside a folder, but it needs a local place to
        // be compared with.
        walk->countDownload(*root, localPath);
    }
    co_return *result;
}
