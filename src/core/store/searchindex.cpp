#include "searchindex.h"

#include "listingprep.h"

#include <QStringMatcher>

#include <limits>

namespace {

constexpr QChar Separator = QChar(0);

} // namespace

SearchIndex::SearchIndex(const QList<DiskResource> &items)
{
    QList<QString> folded;
    folded.reserve(items.size());
    qsizetype total = 0;
    for (const DiskResource &item : items) {
        folded.append(ListingPrep::searchFolded(item.displayName()));
        total += folded.constLast().size() + 1;
    }
    // Positions are kept in 32 bits; no listing's names come near that.
    if (total >= qsizetype(std::numeric_limits<quint32>::max()))
        qFatal("a listing's names are too long to be searched");
    m_text.reserve(total);
    m_starts.reserve(items.size() + 1);
    for (const QString &name : std::as_const(folded)) {
        m_starts.append(quint32(m_text.size()));
        m_text.append(name);
        m_text.append(Separator);
    }
    m_starts.append(quint32(m_text.size()));
}

QStringView SearchIndex::key(qsizetype position) const
{
    const quint32 begin = m_starts.at(position);
    return QStringView(m_text).sliced(begin, m_starts.at(position + 1) - begin - 1);
}

QList<qsizetype> SearchIndex::matches(const QString &foldedNeedle, const QList<qsizetype> *among) const
{
    QList<qsizetype> out;
    const QStringMatcher matcher(foldedNeedle);
    if (among || foldedNeedle.contains(Separator)) {
        // Name by name: a needle with the separator in it would otherwise match across names.
        const qsizetype count = among ? among->size() : size();
        for (qsizetype i = 0; i < count; ++i) {
            const qsizetype position = among ? among->at(i) : i;
            if (matcher.indexIn(key(position)) >= 0)
                out.append(position);
        }
        return out;
    }
    // The whole text in one pass: after a hit the search goes on at the next name. A hit cannot
    // span two names, since the needle has no separator.
    const QStringView text(m_text);
    qsizetype position = 0;
    qsizetype from = 0;
    while (position < size()) {
        const qsizetype hit = foldedNeedle.size() == 1 ? text.indexOf(foldedNeedle.front(), from)
                                                       : matcher.indexIn(text, from);
        if (hit < 0)
            break;
        while (m_starts.at(position + 1) <= hit)
            ++position;
        out.append(position);
        from = m_starts.at(++position);
    }
    return out;
}
