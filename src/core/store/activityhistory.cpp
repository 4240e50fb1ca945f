/*
 * Turns the live transfer lists into rows, newest first, and keeps them in one JSON file. open()
 * loads the rows through read() and fromJson(), follow() merges each live list into them, and
 * close() writes and empties them. Changes that should reach the disk soon go through
 * scheduleSave(), whose timer leads to saveNow(), and that rebuilds the whole file with toJson().
 * The sets of seen ids tell a new task from one whose row was removed. follow() does nothing until
 * open() has set a path.
 */
#include "activityhistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(lcHistory, "nimbrel.store.history")

using namespace Qt::StringLiterals;

namespace {

// Written by saveNow() and compared by read(). A file with another number, or with none (toInt()
// then gives 0), is treated as unreadable.
constexpr int formatVersion = 1;
// Longer texts are not a path or a reason this program wrote.
constexpr qsizetype maxTextLength = 32 * 1024;

// The order of the tests matters: fromJson() gives a cancelled row isError as well, so
// cancellation has to be tested before failure or the row would be written as "failed" the next
// time.
QString stateText(const TransferTask &task)
{
    if (!task.isFinished)
        return u"running"_s;
    if (task.isCancelled)
        return u"cancelled"_s;
    return task.isError ? u"failed"_s : u"succeeded"_s;
}

// Fields that fromJson() can do without are left out when they hold nothing. Times are written in
// UTC with milliseconds, so a row reads the same after a change of time zone.
QJsonObject toJson(const TransferTask &task)
{
    QJsonObject row{
        {u"id"_s, task.id.toString(QUuid::WithoutBraces)},
        {u"kind"_s, rawValue(task.kind)},
        {u"origin"_s, rawValue(task.origin)},
        {u"path"_s, task.path},
        {u"state"_s, stateText(task)},
        {u"bytesDone"_s, double(task.bytesDone)},
        {u"bytesTotal"_s, double(task.bytesTotal)},
        {u"startedAt"_s, task.startedAt.toUTC().toString(Qt::ISODateWithMs)},
    };
    if (!task.localPath.isEmpty())
        row.insert(u"localPath"_s, task.localPath);
    if (!task.errorMessage.isEmpty())
        row.insert(u"error"_s, task.errorMessage);
    if (task.finishedAt.isValid())
        row.insert(u"finishedAt"_s, task.finishedAt.toUTC().toString(Qt::ISODateWithMs));
    if (task.isFolder) {
        row.insert(u"folder"_s, true);
        row.insert(u"fileCount"_s, task.fileCount);
        row.insert(u"filesDone"_s, task.filesDone);
        row.insert(u"filesFailed"_s, task.filesFailed);
    }
    return row;
}

// Three results: the text, an empty string for an absent optional field, and nullopt for a field
// that is missing though required, is no string or is too long. A required field may still be an
// empty string, so fromJson() tests path for that itself.
std::optional<QString> textField(const QJsonObject &row, const QString &key, bool required)
{
    const QJsonValue value = row.value(key);
    if (value.isUndefined())
        return required ? std::nullopt : std::optional<QString>(QString());
    if (!value.isString() || value.toString().size() > maxTextLength)
        return std::nullopt;
    return value.toString();
}

// A whole number from 0 to max; nullopt for anything else. An absent field is 0.
std::optional<qint64> countField(const QJsonObject &row, const QString &key, qint64 max)
{
    const QJsonValue value = row.value(key);
    if (value.isUndefined())
        return 0;
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The negated comparison also refuses NaN. The range is tested before the cast because
    // converting an out-of-range double to an integer is undefined in C++. The last test refuses
    // fractions: 2.5 becomes 2, and 2.0 differs from 2.5.
    if (!(number >= 0.0) || number > double(max) || number != double(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

// Builds a task from one row, or gives nullopt as soon as a field does not fit, so that read() can
// skip this row and keep the others. Whatever the stored state was, the task comes back finished,
// since no transfer from an earlier run is still going.
std::optional<TransferTask> fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject row = value.toObject();
    TransferTask task;
    const std::optional<QString> id = textField(row, u"id"_s, true);
    const std::optional<QString> kind = textField(row, u"kind"_s, true);
    const std::optional<QString> origin = textField(row, u"origin"_s, true);
    const std::optional<QString> path = textField(row, u"path"_s, true);
    const std::optional<QString> state = textField(row, u"state"_s, true);
    const std::optional<QString> localPath = textField(row, u"localPath"_s, false);
    const std::optional<QString> error = textField(row, u"error"_s, false);
    const std::optional<QString> started = textField(row, u"startedAt"_s, true);
    const std::optional<QString> finished = textField(row, u"finishedAt"_s, false);
    if (!id || !kind || !origin || !path || path->isEmpty() || !state || !localPath || !error || !started
        || !finished)
        return std::nullopt;
    // fromString() gives a null id for malformed text. Such a row could not be told apart from
    // others by entry() or forget(), so it is dropped.
    task.id = QUuid::fromString(*id);
    if (task.id.isNull())
        return std::nullopt;
    if (*kind == rawValue(TransferTask::Kind::upload))
        task.kind = TransferTask::Kind::upload;
    else if (*kind == rawValue(TransferTask::Kind::download))
        task.kind = TransferTask::Kind::download;
    else
        return std::nullopt;
    if (*origin == rawValue(TransferTask::Origin::user))
        task.origin = TransferTask::Origin::user;
    else if (*origin == rawValue(TransferTask::Origin::sync))
        task.origin = TransferTask::Origin::sync;
    else
        return std::nullopt;
    task.path = *path;
    task.localPath = *localPath;
    task.startedAt = QDateTime::fromString(*started, Qt::ISODateWithMs);
    if (!task.startedAt.isValid())
        return std::nullopt;
    task.startedAt = task.startedAt.toUTC();
    // An empty text here means the field was absent or empty, which is allowed: toJson() leaves it
    // out for a running row. The end time is then filled in below from the start time.
    if (!finished->isEmpty()) {
        task.finishedAt = QDateTime::fromString(*finished, Qt::ISODateWithMs);
        if (!task.finishedAt.isValid())
            return std::nullopt;
        task.finishedAt = task.finishedAt.toUTC();
    }

    // JSON numbers pass through double, which holds every whole number up to 2^53 exactly. Beyond
    // that, neighbouring byte counts would merge.
    constexpr qint64 maxBytes = qint64(1) << 53;
    const std::optional<qint64> done = countField(row, u"bytesDone"_s, maxBytes);
    const std::optional<qint64> total = countField(row, u"bytesTotal"_s, maxBytes);
    if (!done || !total)
        return std::nullopt;
    task.bytesDone = *done;
    task.bytesTotal = *total;

    // Absent means a single file, as toJson() writes this field for folders only. The three
    // counters are then not read and keep the values of a new TransferTask.
    const QJsonValue folder = row.value(u"folder"_s);
    if (!folder.isUndefined() && !folder.isBool())
        return std::nullopt;
    task.isFolder = folder.toBool(false);
    if (task.isFolder) {
        // The counters are int in the task, so this limit keeps the casts below from overflowing.
        constexpr qint64 maxFiles = std::numeric_limits<int>::max();
        const std::optional<qint64> files = countField(row, u"fileCount"_s, maxFiles);
        const std::optional<qint64> filesDone = countField(row, u"filesDone"_s, maxFiles);
        const std::optional<qint64> filesFailed = countField(row, u"filesFailed"_s, maxFiles);
        if (!files || !filesDone || !filesFailed)
            return std::nullopt;
        task.fileCount = int(*files);
        task.filesDone = int(*filesDone);
        task.filesFailed = int(*filesFailed);
    }

    if (*state == u"running") {
        // The application ended while it ran.
        task.isFinished = true;
        task.isError = true;
        task.errorMessage = ActivityHistory::interruptedText();
        if (!task.finishedAt.isValid())
            task.finishedAt = task.startedAt;
    } else if (*state == u"succeeded") {
        task.isFinished = true;
    } else if (*state == u"failed" || *state == u"cancelled") {
        // A cancelled row counts as an error too and differs from a failed one by isCancelled
        // alone. stateText() relies on this pairing.
        task.isFinished = true;
        task.isError = true;
        task.isCancelled = *state == u"cancelled";
        task.errorMessage = *error;
    } else {
        return std::nullopt;
    }
    if (!task.finishedAt.isValid())
        task.finishedAt = task.startedAt;
    // Progress is not stored but worked out again. A failed row with 30 of 120 bytes gets 0.25,
    // one with an unknown total of 0 gets 0.0, and more bytes done than the total is held at 1.0.
    // A succeeded row is 1.0 whatever its counts say.
    task.progress = task.isError ? (task.bytesTotal > 0 ? std::min(1.0, double(task.bytesDone) / double(task.bytesTotal)) : 0.0)
                                 : 1.0;
    return task;
}

} // namespace

ActivityHistory::ActivityHistory(QObject *parent)
    : QObject(parent)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { saveNow(); });
}

ActivityHistory::~ActivityHistory()
{
    // Rows still running are written as "running" if a save is pending, and the next read() turns
    // them into interrupted ones.
    saveNow();
}

QString ActivityHistory::interruptedText()
{
    return QCoreApplication::translate("ActivityHistory", "Прервано: Nimbrel был закрыт");
}

// Gives an empty list on every failure to read the file as a whole, with a warning unless the file
// simply does not exist, which is normal before the first save. Single bad rows are skipped
// silently.
QList<TransferTask> ActivityHistory::read(const QString &filePath)
{
    QFile file(filePath);
    if (!file.exists())
        return {};
    if (file.size() > maxFileBytes) {
        qCWarning(lcHistory, "the activity history is too large to read; it starts afresh");
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcHistory, "the activity history cannot be read; it starts afresh");
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(maxFileBytes), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || document.object().value(u"version"_s).toInt() != formatVersion) {
        qCWarning(lcHistory, "the activity history is not readable; it starts afresh");
        return {};
    }
    QList<TransferTask> rows;
    QSet<QUuid> ids;
    const QJsonArray entries = document.object().value(u"entries"_s).toArray();
    for (const QJsonValue &value : entries) {
        // Counts accepted rows only, so skipped ones take no room. As the file is newest first,
        // the rows beyond the limit are the oldest.
        if (rows.size() >= maxEntries)
            break;
        std::optional<TransferTask> task = fromJson(value);
        // Of two rows with the same id the first, hence the upper one, is kept. The other methods
        // look rows up by id and expect one match.
        if (!task || ids.contains(task->id))
            continue;
        ids.insert(task->id);
        rows.append(std::move(*task));
    }
    return rows;
}

void ActivityHistory::open(QString filePath, const QSet<QUuid> &alreadyLive)
{
    // Must come before the path changes, or the pending rows of the earlier file would be written
    // into the new one.
    saveNow();
    m_filePath = std::move(filePath);
    m_entries = m_filePath.isEmpty() ? QList<TransferTask>() : read(m_filePath);
    // The given ids do not tell their origin, so both sets get them all. The first follow() of
    // each list then drops the ids that list does not hold.
    m_seenSync = alreadyLive;
    m_seenUser = alreadyLive;
    m_dirty = false;
    Q_EMIT entriesChanged();
}

// Without a reason the running rows keep their state, and a later read() reports them as
// interrupted. The seen sets are left as they are, because open() replaces them.
void ActivityHistory::close(const QString &runningReason)
{
    if (m_filePath.isEmpty() && m_entries.isEmpty())
        return;
    if (!runningReason.isEmpty()) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (TransferTask &task : m_entries) {
            if (task.isFinished)
                continue;
            task.isFinished = task.isError = true;
            task.cancellable = false;
            task.bytesPerSecond = 0.0;
            task.errorMessage = runningReason;
            task.finishedAt = now;
            m_dirty = true;
        }
    }
    // Has to run while path and rows are still there: saveNow() writes nothing without a path.
    saveNow();
    m_filePath.clear();
    m_entries.clear();
    Q_EMIT entriesChanged();
}

// The pointer leads into m_entries and holds only until the rows next change, for example through
// follow(), forget() or close().
const TransferTask *ActivityHistory::entry(const QUuid &id) const
{
    const auto found = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                    [&](const TransferTask &task) { return task.id == id; });
    return found == m_entries.cend() ? nullptr : &*found;
}

// Goes through the live list and adds, updates or ignores each task. Rows whose task has left the
// list are not touched, so finished transfers stay in the history.
void ActivityHistory::follow(TransferTask::Origin origin, const QList<TransferTask> &live)
{
    if (!isOpen())
        return;
    QSet<QUuid> &seen = origin == TransferTask::Origin::sync ? m_seenSync : m_seenUser;
    QSet<QUuid> stillLive;
    stillLive.reserve(live.size());
    bool changed = false;
    bool structural = false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Oldest first, so that new tasks keep their order when each goes on top.
    for (auto it = live.crbegin(); it != live.crend(); ++it) {
        TransferTask task = *it;
        // Recorded before the child test, so the set describes the whole live list, files of
        // folder uploads included.
        stillLive.insert(task.id);
        if (!task.parentId.isNull())
            continue;
        task.origin = origin;
        const auto row = std::find_if(m_entries.begin(), m_entries.end(),
                                      [&](const TransferTask &known) { return known.id == task.id; });
        if (row == m_entries.end()) {
            if (seen.contains(task.id))
                continue; // removed from the history
            if (!task.startedAt.isValid())
                task.startedAt = now;
            if (task.isFinished && !task.finishedAt.isValid())
                task.finishedAt = now;
            m_entries.prepend(std::move(task));
            changed = structural = true;
            continue;
        }
        // Times the live task lacks are taken from its row before the comparison. Otherwise such a
        // task would differ from its row on every call and entriesChanged() would be sent without
        // need.
        if (!task.startedAt.isValid())
            task.startedAt = row->startedAt;
        if (task.isFinished && !task.finishedAt.isValid())
            task.finishedAt = row->finishedAt.isValid() ? row->finishedAt : now;
        if (task == *row)
            continue;
        // Only a new row or a flip of isFinished starts the save timer. A step from 40 to 50
        // percent just marks the rows as unsaved.
        structural = structural || task.isFinished != row->isFinished;
        *row = std::move(task);
        changed = true;
    }
    // Replaced even when no row changed, so ids that left the live list are dropped and the set
    // does not grow without end.
    seen = std::move(stillLive);
    if (!changed)
        return;
    trim();
    if (structural)
        scheduleSave();
    else
        m_dirty = true; // progress: written with the next change
    Q_EMIT entriesChanged();
}

// Walks from the bottom, where the oldest rows are. Removing row i shifts only rows already looked
// at, so the index stays right. If too few rows have finished, the list stays above maxEntries.
void ActivityHistory::trim()
{
    for (qsizetype i = m_entries.size() - 1; i >= 0 && m_entries.size() > maxEntries; --i) {
        if (m_entries.at(i).isFinished)
            m_entries.removeAt(i);
    }
}

int ActivityHistory::clearFinished()
{
    const qsizetype before = m_entries.size();
    m_entries.removeIf([](const TransferTask &task) { return task.isFinished; });
    const int removed = int(before - m_entries.size());
    if (removed > 0) {
        scheduleSave();
        Q_EMIT entriesChanged();
    }
    return removed;
}

void ActivityHistory::forget(const QUuid &id)
{
    const qsizetype before = m_entries.size();
    m_entries.removeIf([&](const TransferTask &task) { return task.id == id && task.isFinished; });
    if (m_entries.size() == before)
        return;
    scheduleSave();
    Q_EMIT entriesChanged();
}

void ActivityHistory::scheduleSave()
{
    m_dirty = true;
    // A running timer is not restarted. Changes at 0 and 200 ms are both written at 300 ms, and a
    // steady stream of changes cannot put the save off forever.
    if (!m_saveTimer.isActive())
        m_saveTimer.start();
}

bool ActivityHistory::saveNow()
{
    m_saveTimer.stop();
    if (!m_dirty || m_filePath.isEmpty())
        return true;
    m_dirty = false;
    QJsonArray rows;
    for (const TransferTask &task : std::as_const(m_entries))
        rows.append(toJson(task));
    const QJsonObject document{{u"version"_s, formatVersion}, {u"entries"_s, rows}};
    // QSaveFile does not create folders. If this fails, open() below fails too and reports it.
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcHistory, "the activity history cannot be written");
        return false;
    }
    file.write(QJsonDocument(document).toJson(QJsonDocument::Compact));
    // commit() also fails when an earlier write did, which is why the result of write() is not
    // looked at. On failure the previous file stays in place.
    if (!file.commit()) {
        qCWarning(lcHistory, "the activity history could not be written");
        return false;
    }
    return true;
}
