#pragma once

// What the journal's source files share: its log, and how a statement is run.

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

Q_DECLARE_LOGGING_CATEGORY(lcJournal)

namespace syncjournal_detail {

// Runs a prepared statement with the values bound in order; logs and returns false on failure.
inline bool exec(QSqlQuery *query, const QVariantList &values = {})
{
    if (!query)
        return false;
    for (qsizetype i = 0; i < values.size(); ++i)
        query->bindValue(int(i), values.at(i));
    if (!query->exec()) {
        qCWarning(lcJournal) << "journal statement failed:" << query->lastError().text();
        return false;
    }
    return true;
}

} // namespace syncjournal_detail
