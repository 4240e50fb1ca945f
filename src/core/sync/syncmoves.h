#pragma once

#include "syncdecision.h"
#include "syncjournal.h"
#include "synclocalfolder.h"

#include "api/records.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The evidence that an entry new at its name on one side is one the journal recorded at another
// place, which moved there: then the same move is made on the other side instead of sending the
// bytes again (and of bringing the old name back). Pure: every input is a plain value. Anything
// less than clear evidence is no move, and the entry is treated as a new one.

// What is known of an entry new at its name here (no record, nothing in the cloud there).
struct LocalMoveEvidence {
    LocalState entry;
    QList<JournalEntry> sameInode; // the records with its inode (two or more: ambiguous)
    bool recordedPlaceEmpty = false; // nothing here any more at the recorded place
    // A folder: a few of its entries, each with the record of its name at the recorded place,
    // and whether anything at all is recorded below that place.
    QList<std::pair<LocalState, std::optional<JournalEntry>>> entries;
    bool recordedEmpty = false;
};

// The recorded place the entry at key moved from, or nothing. One record with its inode, of
// its kind, its place empty now; a file with the size and modification time of the last
// agreement (a file edited along with its move is taken as a new one: an inode alone may have
// been used again by the system); a folder holding one of the recorded entries by its name
// and inode, or empty as the record was.
std::optional<JournalEntry> localMoveSource(const QString &key, const LocalMoveEvidence &evidence);

// What is known of an entry new at its name in the cloud (no record, nothing here there).
struct CloudMoveCandidate {
    JournalEntry record;
    std::optional<LocalState> here; // what is here at the recorded place now
    bool goneFromCloud = false;     // the cloud answered "not found" at the recorded place
    QList<JournalEntry> recordedChildren; // a folder: the records below it
};

// Whether the cloud item at key is the record's entry moved there: a file of the same size
// (not empty) and md5, or a folder holding every recorded child by name and kind (edits and
// additions are decided afterwards, entry by entry); gone from the cloud at the recorded place,
// and here unchanged since the record (a folder: still here, by its inode when recorded).
bool isCloudMove(const QString &key, const DiskResource &item, const QList<DiskResource> &items,
                 const CloudMoveCandidate &candidate);

// The one candidate that is a move, or nothing (none, or more than one: ambiguous).
std::optional<CloudMoveCandidate> cloudMoveSource(const QString &key, const DiskResource &item,
                                                  const QList<DiskResource> &items,
                                                  const QList<CloudMoveCandidate> &candidates);

// A move from one journal path to another at all: neither is the root, and neither holds the other.
bool isMovePair(const QString &fromKey, const QString &toKey);

// The name an entry has in folder: name itself or the same name in another normal form.
std::optional<QString> presentName(const LocalFolder &folder, const QString &name);
