#include "resourceselection.h"

#include "listingprep.h"

ResourceSelection::ResourceSelection(QSet<QString> paths)
    : m_count(paths.size()), m_paths(std::move(paths))
{
}

ResourceSelection::ResourceSelection(QList<DiskResource> listing, QBitArray positions)
    : m_listing(std::move(listing)), m_positions(std::move(positions)), m_byPosition(true),
      m_pathsMade(false)
{
    Q_ASSERT(m_positions.size() == m_listing.size());
    m_positions.resize(m_listing.size());
    m_count = m_positions.count(true);
    if (m_count == 0) {
        // Nothing selected holds on to no listing.
        m_listing = {};
        m_positions = {};
        m_byPosition = false;
        m_pathsMade = true;
    }
}

const QSet<QString> &ResourceSelection::paths() const
{
    if (!m_pathsMade) {
        m_paths.reserve(m_count);
        for (qsizetype i = 0; i < m_positions.size(); ++i) {
            if (m_positions.testBit(i))
                m_paths.insert(m_listing.at(i).path);
        }
        m_pathsMade = true;
        // Asked for paths, the selection is kept by them from now on: the listing (often a
        // replaced one) is let go.
        m_byPosition = false;
        m_positions = {};
        ListingPrep::release(std::move(m_listing));
        m_listing = {};
    }
    return m_paths;
}

qsizetype ResourceSelection::size() const
{
    // A listing holds each path once; should it not, the paths tell.
    return m_pathsMade ? m_paths.size() : m_count;
}

const QBitArray *ResourceSelection::positionsIn(const QList<DiskResource> &listing) const
{
    if (!m_byPosition || !m_listing.isSharedWith(listing) || m_listing.size() != listing.size())
        return nullptr;
    return &m_positions;
}

bool ResourceSelection::operator==(const ResourceSelection &other) const
{
    if (m_byPosition && other.m_byPosition && m_listing.isSharedWith(other.m_listing)
        && m_listing.size() == other.m_listing.size())
        return m_positions == other.m_positions;
    return size() == other.size() && paths() == other.paths();
}
