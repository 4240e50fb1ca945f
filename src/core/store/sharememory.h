#pragma once

#include "api/records.h"

#include <QDateTime>
#include <QString>

#include <optional>

class QSettings;

// What this computer last applied to a resource's public link. The service does not report a
// link's settings back, so the share sheet shows these when it is opened again, marked as set
// here.
//
// Kept in the settings it is given (not owned), per account and resource path, under
// "SharedLinkSettings/<account key>/<path, percent-encoded>". The link's password is never
// kept: only that one was set.
struct RememberedShare {
    ShareRight rights = ShareRight::Read;
    bool everyone = true;
    bool passwordSet = false;
    QDateTime until;     // the end of the link's life (UTC); invalid: no limit
    QDateTime appliedAt; // when it was applied (UTC)

    bool operator==(const RememberedShare &other) const = default;
};

class ShareMemory
{
public:
    static inline const QString settingsGroup = QStringLiteral("SharedLinkSettings");

    explicit ShareMemory(QSettings *settings);

    // Nothing for an empty account or path, or a record that does not read back whole.
    std::optional<RememberedShare> recall(const QString &account, const QString &path) const;
    // Records settings as applied at now (an expiry counted from now).
    void remember(const QString &account, const QString &path, const ShareAccessSettings &applied,
                  const QDateTime &now = QDateTime::currentDateTimeUtc());
    void forget(const QString &account, const QString &path);

    // The settings to send again for remembered, as they stand at now: the expiry becomes what
    // is left of it (at least one second), the password empty (it is not known here).
    static ShareAccessSettings settingsFrom(const RememberedShare &remembered,
                                            const QDateTime &now = QDateTime::currentDateTimeUtc());

private:
    QString key(const QString &account, const QString &path) const;

    QSettings *m_settings;
};
