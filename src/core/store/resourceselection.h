#pragma once

#include "api/records.h"

#include <QBitArray>
#include <QList>
#include <QSet>
#include <QString>

// The resources selected in the file table, by path. A selection made on the rows of one
// listing can be held as the positions of those rows in it, so that selecting or keeping every
// row of a big folder costs a bit per row rather than a path per row; its paths are made only
// when someone asks for them.
class ResourceSelection
{
public:
    ResourceSelection() = default;
    explicit ResourceSelection(QSet<QString> paths);
    // The resources at the set positions of listing (positions.size() == listing.size()).
    ResourceSelection(QList<DiskResource> listing, QBitArray positions);

    // The selected paths (made on the first call for a selection by positions, which from then
    // on is held by its paths).
    const QSet<QString> &paths() const;
    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    // The selected positions when the selection is held by positions in this very listing (the
    // same shared list, not an equal one), else nullptr.
    const QBitArray *positionsIn(const QList<DiskResource> &listing) const;

    // The same paths selected.
    bool operator==(const ResourceSelection &other) const;

private:
    // The listing and positions while held by positions: until the paths are first asked for.
    mutable QList<DiskResource> m_listing;
    mutable QBitArray m_positions;
    mutable bool m_byPosition = false;
    qsizetype m_count = 0;
    mutable QSet<QString> m_paths;
    mutable bool m_pathsMade = true;
};
