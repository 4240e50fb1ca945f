#pragma once

#include "api/records.h"

#include <QList>
#include <QString>

// The display names of one listing folded for the folder search (see ListingPrep::searchFolded)
// and laid end to end in one text, each followed by a U+0000: a search reads one block of
// memory instead of a string per record scattered among them. A folded name contains a folded
// needle exactly when the case-insensitive search finds the needle in the name.
class SearchIndex
{
public:
    SearchIndex() = default;
    explicit SearchIndex(const QList<DiskResource> &items);

    // The size of the listing it was made from.
    qsizetype size() const { return m_starts.isEmpty() ? 0 : m_starts.size() - 1; }
    // The folded name at position.
    QStringView key(qsizetype position) const;
    // The positions, rising, whose folded name contains foldedNeedle (not empty); among, when
    // given, the only positions to look at (rising).
    QList<qsizetype> matches(const QString &foldedNeedle, const QList<qsizetype> *among = nullptr) const;

private:
    QString m_text;
    QList<quint32> m_starts; // where each name begins in m_text, then m_text's size
};
