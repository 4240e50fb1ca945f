/*
 * Keeps one QSettings map per account and path, saying how a public link was last set up.
 * remember() turns a relative lifetime into an absolute UTC end, recall() reads the map back, and
 * settingsFrom() turns that end into seconds left. With a null settings pointer, reads find
 * nothing and writes do nothing.
 */
#include "sharememory.h"

#include <QSettings>
#include <QUrl>
#include <QVariantMap>

using namespace Qt::StringLiterals;

ShareMemory::ShareMemory(QSettings *settings)
    : m_settings(settings)
{
}

QString ShareMemory::key(const QString &account, const QString &path) const
{
    // An empty key tells callers to stop. With only the path missing, the key would name the
    // account's whole group, and forget() would remove every record in it.
    if (account.isEmpty() || path.isEmpty())
        return {};
    // Percent-encoded, so a "/" of the path makes no settings group of its own.
    return settingsGroup + u'/' + account + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(path));
}

std::optional<RememberedShare> ShareMemory::recall(const QString &account, const QString &path) const
{
    const QString where = key(account, path);
    if (where.isEmpty() || !m_settings)
        return std::nullopt;
    const QVariantMap record = m_settings->value(where).toMap();
    const std::optional<ShareRight> rights = shareRightFromWire(record.value(u"rights"_s).toString());
    const QDateTime applied = QDateTime::fromString(record.value(u"appliedAt"_s).toString(), Qt::ISODate);
    // An absent record ends here too: its empty map gives no valid appliedAt.
    if (!rights || !applied.isValid())
        return std::nullopt;
    RememberedShare remembered;
    remembered.rights = *rights;
    remembered.everyone = record.value(u"everyone"_s, true).toBool();
    remembered.passwordSet = record.value(u"passwordSet"_s, false).toBool();
    // Without a stored "until" the empty text parses to an invalid date, which settingsFrom()
    // takes as no limit.
    remembered.until = QDateTime::fromString(record.value(u"until"_s).toString(), Qt::ISODate);
    remembered.appliedAt = applied;
    return remembered;
}

void ShareMemory::remember(const QString &account, const QString &path, const ShareAccessSettings &applied,
                           const QDateTime &now)
{
    const QString where = key(account, path);
    if (where.isEmpty() || !m_settings)
        return;
    // Built afresh and stored whole, so an earlier "until" does not outlive a change to no limit.
    QVariantMap record;
    record.insert(u"rights"_s, wireText(applied.rights));
    record.insert(u"everyone"_s, applied.everyone);
    record.insert(u"passwordSet"_s, !applied.password.isEmpty());
    if (applied.availableUntilSeconds)
        record.insert(u"until"_s, now.toUTC().addSecs(*applied.availableUntilSeconds).toString(Qt::ISODate));
    record.insert(u"appliedAt"_s, now.toUTC().toString(Qt::ISODate));
    m_settings->setValue(where, record);
}

void ShareMemory::forget(const QString &account, const QString &path)
{
    const QString where = key(account, path);
    if (!where.isEmpty() && m_settings)
        m_settings->remove(where);
}

ShareAccessSettings ShareMemory::settingsFrom(const RememberedShare &remembered, const QDateTime &now)
{
    ShareAccessSettings settings;
    settings.rights = remembered.rights;
    settings.everyone = remembered.everyone;
    // An end at 13:00:00 gives 2400 at 12:20:00; at 13:05:00 the -300 becomes 1.
    if (remembered.until.isValid())
        settings.availableUntilSeconds = std::max<qint64>(now.secsTo(remembered.until), 1);
    return settings;
}
