#include "async.h"

#include "api/errors.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAsync, "nimbrel.async")

namespace {

QCoro::Task<void> guarded(QCoro::Task<void> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (...) {
        qCWarning(lcAsync).noquote() << what << "failed:" << describeError(std::current_exception());
    }
}

} // namespace

void launchDetached(QCoro::Task<void> task, QString what)
{
    // The returned task is eager and runs to its end on its own.
    guarded(std::move(task), std::move(what));
}
