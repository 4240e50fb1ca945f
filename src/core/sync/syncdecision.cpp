#include "syncdecision.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace {

SyncDecision act(SyncAction action, bool overwrite = false)
{
    return SyncDecision{action, overwrite, {}};
}

// Folders: entered, made on the side that lacks them, or followed into a deletion.
SyncDecision decideFolder(const DecisionInput &in, const DecisionSettings &s)
{
    const bool localDir = in.local && in.local->isDir();
    const bool cloudDir = in.cloud && in.cloud->isDir;
    const bool baseDir = in.base && in.base->isDir;
    if (in.mode == SyncMode::cloudOnly)
        return act(localDir && cloudDir && s.listingComplete ? SyncAction::removeLocalCopy
                                                             : SyncAction::nothing);
    if (localDir && cloudDir)
        return act(SyncAction::enterFolder);
    if (cloudDir) { // the computer lacks it
        if (baseDir && s.propagateDeletes)
            return act(SyncAction::enterDeletedLocally);
        return act(SyncAction::createLocalFolder);
    }
    // The cloud lacks it (or a partial listing did not show it).
    if (in.hidden)
        return act(SyncAction::nothing);
    if (!s.listingComplete)
        return act(SyncAction::nothing);
    if (baseDir && s.propagateDeletes && in.mode == SyncMode::everywhere)
        return act(SyncAction::enterDeletedInCloud);
    return act(SyncAction::createCloudFolder);
}

// A file on one side, a folder on the other. Where the base tells which side changed its kind,
// that change is carried over: the other side's item goes as a deletion would, only while it
// is unchanged since the base (a file is judged here; a folder, all of whose entries must be,
// when acted on). Anything else keeps both.
SyncDecision decideKindChange(const DecisionInput &in)
{
    if (in.base) {
        if (in.base->isDir != in.local->isDir()) { // changed here; the cloud holds the base's kind
            if (!in.base->isDir && cloudChanged(*in.cloud, *in.base))
                return act(SyncAction::keepBothKinds);
            return act(SyncAction::replaceInCloud);
        }
        // Changed in the cloud; computerOnly never removes a local item.
        if (in.mode == SyncMode::computerOnly || (!in.base->isDir && localChanged(*in.local, *in.base)))
            return act(SyncAction::keepBothKinds);
        return act(SyncAction::replaceLocally);
    }
    return act(SyncAction::keepBothKinds);
}

// Files with a base: the journal's table.
SyncDecision decideWithBase(const DecisionInput &in, const DecisionSettings &s)
{
    const BaseState &base = *in.base;
    const bool computerOnly = in.mode == SyncMode::computerOnly;
    if (in.local && in.cloud) {
        const bool lc = localChanged(*in.local, base);
        const bool cc = cloudChanged(*in.cloud, base);
        if (!lc && !cc)
            return act(SyncAction::nothing);
        if (lc && !cc) // a partial listing never leads to an upload over a name
            return act(s.listingComplete ? SyncAction::upload : SyncAction::nothing, true);
        if (computerOnly) // never replaces a local file, and keeps the cloud's edit beside it
            return act(lc ? SyncAction::conflictKeepLocal : SyncAction::nothing);
        return act(lc ? SyncAction::conflict : SyncAction::download);
    }
    if (in.cloud) { // deleted here since the base
        if (cloudChanged(*in.cloud, base) || !s.propagateDeletes)
            return act(SyncAction::download);
        return act(s.listingComplete ? SyncAction::deleteCloud : SyncAction::nothing);
    }
    if (in.local) { // gone from the cloud since the base
        if (!s.listingComplete)
            return act(SyncAction::nothing); // absent from a partial listing means nothing
        if (localChanged(*in.local, base) || !s.propagateDeletes || computerOnly)
            return act(SyncAction::upload, false);
        return act(SyncAction::deleteLocal);
    }
    return act(s.listingComplete ? SyncAction::forget : SyncAction::nothing);
}

// Files without a base: what exists decides (a first meeting: a first run, a lost journal, the
// same new name on two computers).
SyncDecision decideWithoutBase(const DecisionInput &in, const DecisionSettings &s)
{
    if (in.local && in.cloud) {
        // The same bytes are recorded; different ones are both kept, on both sides.
        return act(in.mode == SyncMode::computerOnly ? SyncAction::conflictKeepLocal : SyncAction::conflict);
    }
    if (in.cloud)
        return act(SyncAction::download);
    if (in.local) { // absent from a partial listing tells nothing: the name may well exist
        const bool upload = !in.hidden && s.listingComplete;
        return act(upload ? SyncAction::upload : SyncAction::nothing, false);
    }
    return act(SyncAction::nothing);
}

} // namespace

bool localChanged(const LocalState &local, const BaseState &base)
{
    return local.size != base.localSize || local.mtimeNs != base.localMtimeNs
        || (base.localInode != 0 && local.inode != base.localInode)
        || (base.localCtimeNs != 0 && local.ctimeNs != base.localCtimeNs);
}

// The first hash known on both sides settles the matter: equal md5 means unchanged even if the
// modified text differs. That text decides only when no hash can be compared. A missing size
// counts as -1, which equals the default of a base without one.
bool cloudChanged(const CloudState &cloud, const BaseState &base)
{
    if (cloud.size.value_or(-1) != base.cloudSize)
        return true;
    if (!cloud.md5.isEmpty() && !base.md5.isEmpty())
        return cloud.md5.compare(base.md5, Qt::CaseInsensitive) != 0;
    if (!cloud.sha256.isEmpty() && !base.sha256.isEmpty())
        return cloud.sha256.compare(base.sha256, Qt::CaseInsensitive) != 0;
    return cloud.modified != base.cloudModified;
}

SyncDecision decide(const DecisionInput &in, const DecisionSettings &s)
{
    // Left out whatever either side holds: nothing is uploaded, downloaded or deleted, and a
    // record of the last agreement is dropped (it would read as a deletion once the rule goes).
    if (in.excluded)
        return act(SyncAction::exclude);
    const bool localFile = in.local && in.local->isFile();
    const bool localDir = in.local && in.local->isDir();
    const bool cloudDir = in.cloud && in.cloud->isDir;
    const bool cloudFile = in.cloud && !in.cloud->isDir;

    // Anything but a plain file or folder here (a link above all) is never followed or replaced.
    if (in.local && !localFile && !localDir)
        return act(SyncAction::nothing);
    if ((localFile && cloudDir) || (localDir && cloudFile)) {
        // From a partial listing nothing is removed or replaced.
        if (in.mode == SyncMode::cloudOnly || !s.listingComplete)
            return act(SyncAction::nothing);
        return decideKindChange(in);
    }
    if (localDir || cloudDir)
        return decideFolder(in, s);
    if (!in.local && !in.cloud && in.base && in.base->isDir)
        return act(s.listingComplete ? SyncAction::forget : SyncAction::nothing);

    if (in.mode == SyncMode::cloudOnly) {
        if (in.local && in.cloud && s.listingComplete)
            return act(SyncAction::removeLocalCopy);
        return act(in.base && s.listingComplete ? SyncAction::forget : SyncAction::nothing);
    }
    // A base that recorded a folder says nothing about a file of the same name.
    if (in.base && !in.base->isDir)
        return decideWithBase(in, s);
    return decideWithoutBase(in, s);
}

QString conflictName(const QString &name, const QDateTime &when)
{
    constexpr qsizetype MaxNameBytes = 255;
    const auto bytes = [](QStringView text) { return text.toUtf8().size(); };
    const QString suffix = u' '
        + QCoreApplication::translate("SyncDecision", "(конфликт %1)")
              .arg(when.toString(u"yyyy-MM-dd HH-mm-ss"_s));
    const qsizetype dot = name.lastIndexOf(u'.');
    QString stem = dot > 0 ? name.left(dot) : name;
    QString ext = dot > 0 ? name.mid(dot) : QString();
    if (bytes(suffix) + bytes(ext) >= MaxNameBytes) { // an "extension" that leaves no room
        stem = name;
        ext.clear();
    }
    const qsizetype budget = MaxNameBytes - bytes(suffix) - bytes(ext);
    if (bytes(stem) > budget) {
        // Cut between characters as a person sees them, never inside one.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stem);
        qsizetype cut = 0;
        for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
            if (bytes(QStringView(stem).left(next)) > budget)
                break;
            cut = next;
        }
        stem.truncate(cut);
    }
    return stem + suffix + ext;
}

QString rawValue(SyncAction action)
{
    switch (action) {
    case SyncAction::nothing: return u"nothing"_s;
    case SyncAction::forget: return u"forget"_s;
    case SyncAction::upload: return u"upload"_s;
    case SyncAction::download: return u"download"_s;
    case SyncAction::conflict: return u"conflict"_s;
    case SyncAction::conflictKeepLocal: return u"conflictKeepLocal"_s;
    case SyncAction::deleteLocal: return u"deleteLocal"_s;
    case SyncAction::deleteCloud: return u"deleteCloud"_s;
    case SyncAction::removeLocalCopy: return u"removeLocalCopy"_s;
    case SyncAction::enterFolder: return u"enterFolder"_s;
    case SyncAction::createLocalFolder: return u"createLocalFolder"_s;
    case SyncAction::createCloudFolder: return u"createCloudFolder"_s;
    case SyncAction::enterDeletedLocally: return u"enterDeletedLocally"_s;
    case SyncAction::enterDeletedInCloud: return u"enterDeletedInCloud"_s;
    case SyncAction::replaceInCloud: return u"replaceInCloud"_s;
    case SyncAction::replaceLocally: return u"replaceLocally"_s;
    case SyncAction::keepBothKinds: return u"keepBothKinds"_s;
    case SyncAction::exclude: return u"exclude"_s;
    case SyncAction::fail: return u"fail"_s;
    }
    return {};
}
