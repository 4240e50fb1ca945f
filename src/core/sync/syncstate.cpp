/*
 * Compares sync states by value and turns their kinds into fixed lowercase words.
 */
#include "syncstate.h"

using namespace Qt::StringLiterals;

bool SyncState::operator==(const SyncState &other) const
{
    if (m_kind != other.m_kind)
        return false;
    // Offline states with different messages still compare equal here.
    return m_kind != Kind::error || m_message == other.m_message;
}

QString rawValue(SyncState::Kind kind)
{
    switch (kind) {
    case SyncState::Kind::idle:
        return u"idle"_s;
    case SyncState::Kind::syncing:
        return u"syncing"_s;
    case SyncState::Kind::success:
        return u"success"_s;
    case SyncState::Kind::offline:
        return u"offline"_s;
    case SyncState::Kind::error:
        return u"error"_s;
    }
    // Reached only by a value outside the enumerators; gives a null string.
    return {};
}
