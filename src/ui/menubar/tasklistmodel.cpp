/*
 * Keeps a list of transfer tasks in step with the store's activity history and formats each task
 * for display. Every change of the history hands over the whole list, and apply() compares it with
 * the rows by task id and reports just the differences to the views. Role values are worked out
 * from the stored task on each request, so nothing formatted is cached. The text helpers are
 * static and depend on no model state.
 */
#include "tasklistmodel.h"

#include "store/activityhistory.h"
#include "store/appstore.h"
#include "store/cloudpaths.h"
#include "util/bytecountformatter.h"

#include <QCoreApplication>
#include <QSet>

#include <cmath>

using namespace Qt::StringLiterals;

TaskListModel::TaskListModel(AppStore *store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
{
    // Only later changes come through the signal, so the present entries are loaded by the call
    // after it.
    connect(store->history(), &ActivityHistory::entriesChanged, this, &TaskListModel::refresh);
    refresh();
}

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_tasks.size());
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    // Refuses an index of another model, one with a parent or one past the last row, so the at()
    // below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TransferTask &t = m_tasks.at(index.row());
    const bool upload = t.kind == TransferTask::Kind::upload;
    switch (role) {
    case Qt::DisplayRole:
        return shownText(fileName(t.path));
    case Qt::ToolTipRole:
        return t.localPath.isEmpty() ? shownText(t.path) : QString(shownText(t.path) + u'\n' + shownText(t.localPath));
    case KindTextRole:
        return upload ? QCoreApplication::translate("TaskListModel", "Загрузка") : QCoreApplication::translate("TaskListModel", "Скачивание");
    case OriginTextRole:
        return QString((t.origin == TransferTask::Origin::sync ? QCoreApplication::translate("TaskListModel", "Синхронизация")
                                                               : QCoreApplication::translate("TaskListModel", "Вручную"))
                       + u" · "_s + shownText(folderText(t.path)));
    case TimeTextRole:
        // A finished task without a valid end time falls back to its start. The conversion matters
        // because timeText() compares calendar dates with a local now.
        return timeText((t.isFinished && t.finishedAt.isValid() ? t.finishedAt : t.startedAt).toLocalTime());
    case RetryableRole:
        return m_store && m_store->canRetry(t);
    case IsFolderRole:
        return t.isFolder;
    case DirectionSymbolRole:
        return upload ? u"arrow.up.circle"_s : u"arrow.down.circle"_s;
    case StatusRole:
        return QVariant::fromValue(!t.isFinished ? Status::running : t.isError ? Status::failed : Status::succeeded);
    case IsErrorRole:
        return t.isError;
    case IdRole:
        return t.id;
    case ProgressRole:
        // A success counts as full and a failure as unknown, whatever progress was last stored.
        // While running, a known size is enough for a real value, so a transfer that has just
        // begun gives 0 and an empty bar, not -1.
        if (t.isFinished)
            return t.isError ? -1.0 : 1.0;
        return t.bytesTotal > 0 || t.progress > 0.0 ? t.progress : -1.0;
    case DetailTextRole:
        // Escaped as a whole, since the detail can carry an error message along with the fixed
        // words.
        return shownText(detailText(t));
    case CancellableRole:
        return t.cancellable && !t.isFinished;
    case IsUserRole:
        return t.origin == TransferTask::Origin::user;
    default:
        return {};
    }
}

QHash<int, QByteArray> TaskListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KindTextRole, "kindText");
    names.insert(DirectionSymbolRole, "directionSymbol");
    names.insert(StatusRole, "status");
    names.insert(IsErrorRole, "isError");
    names.insert(IdRole, "taskId");
    return names;
}

bool TaskListModel::hasRunningTask() const
{
    return std::any_of(m_tasks.cbegin(), m_tasks.cend(), [](const TransferTask &t) { return !t.isFinished; });
}

bool TaskListModel::hasFinishedTask() const
{
    return std::any_of(m_tasks.cbegin(), m_tasks.cend(), [](const TransferTask &t) { return t.isFinished; });
}

QString TaskListModel::fileName(const QString &path)
{
    // Stopping at length 1 keeps "/" whole. "disk:/Photos/" is cut to "disk:/Photos" and gives
    // "Photos"; without any slash lastIndexOf() is -1, so mid(0) returns the whole name.
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == u'/')
        --end;
    const QString trimmed = path.left(end);
    if (trimmed == u"/"_s)
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

void TaskListModel::refresh()
{
    apply(m_store ? m_store->history()->entries() : QList<TransferTask>());
}

QString TaskListModel::folderText(const QString &path)
{
    const QString folder = CloudPaths::diskRelative(CloudPaths::parent(path));
    QString inside = folder;
    // Slashes at both ends go first, so that exactly one stands after the disk's name and a root
    // path becomes empty.
    while (inside.startsWith(u'/'))
        inside.remove(0, 1);
    while (inside.endsWith(u'/'))
        inside.chop(1);
    const QString disk = QCoreApplication::translate("TaskListModel", "Диск");
    return inside.isEmpty() || inside == u"disk:"_s ? disk : disk + u'/' + inside;
}

QString TaskListModel::remainingText(const TransferTask &t)
{
    // Besides hiding a meaningless estimate, this keeps the division below away from a zero speed
    // and the result positive.
    if (t.isFinished || t.bytesTotal <= 0 || t.bytesPerSecond <= 0.0 || t.bytesDone >= t.bytesTotal)
        return {};
    // Rounded up, so an unfinished transfer never shows 0 seconds: 1000 bytes left at 300 per
    // second give 4.
    const qint64 seconds = qint64(std::ceil(double(t.bytesTotal - t.bytesDone) / t.bytesPerSecond));
    if (seconds < 60)
        return QCoreApplication::translate("TaskListModel", "осталось %1 с").arg(seconds);
    // Minutes round up as well: 61 seconds become 2 minutes, and 4800 seconds become 80 minutes,
    // shown as 1 hour 20.
    const qint64 minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return QCoreApplication::translate("TaskListModel", "осталось %1 мин").arg(minutes);
    return QCoreApplication::translate("TaskListModel", "осталось %1 ч %2 мин").arg(minutes / 60).arg(minutes % 60);
}

QString TaskListModel::timeText(const QDateTime &when, const QDateTime &now)
{
    if (!when.isValid())
        return {};
    const QString time = when.toString(u"HH:mm"_s);
    // Counts calendar days, not spans of 24 hours: 23:50 seen at 00:10 is already yesterday. A
    // date in the future gives a negative number and is written out in full.
    const qint64 days = when.date().daysTo(now.date());
    if (days == 0)
        return time;
    if (days == 1)
        return QCoreApplication::translate("TaskListModel", "вчера %1").arg(time);
    return when.toString(u"dd.MM.yyyy HH:mm"_s);
}

QString TaskListModel::shownText(const QString &text)
{
    auto escaped = [](char16_t c) {
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
        const bool layout = c == 0x2028 || c == 0x2029 || c == 0x200e || c == 0x200f
                            || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
        return control || layout;
    };
    // Text with nothing to escape is returned as it is, without building a new string.
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return escaped(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    // Escapes have a fixed width, two digits below 0x100 and four above, because number() drops
    // leading zeros: a line feed gives "A" and is padded to "\x0A".
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (!escaped(code))
            out.append(c);
        else if (code < 0x100)
            out.append(u"\\x"_s + QString::number(code, 16).toUpper().rightJustified(2, u'0'));
        else
            out.append(u"\\u"_s + QString::number(code, 16).toUpper().rightJustified(4, u'0'));
    }
    return out;
}

QString TaskListModel::detailText(const TransferTask &t)
{
    QStringList parts{t.isFolder ? QCoreApplication::translate("TaskListModel", "Загрузка папки")
                      : t.kind == TransferTask::Kind::upload ? QCoreApplication::translate("TaskListModel", "Загрузка")
                                                             : QCoreApplication::translate("TaskListModel", "Скачивание")};
    // While the folder is running, failed files count as dealt with; once it has finished, only
    // the successful ones do. With 10 files, 6 done and 1 failed, it reads 7 of 10 at first and 6
    // of 10 at the end.
    const QString files = t.isFolder ? QCoreApplication::translate("TaskListModel", "файлы: %1 из %2")
                                           .arg(t.filesDone + (t.isFinished ? 0 : t.filesFailed))
                                           .arg(t.fileCount)
                                     : QString();
    if (t.isFinished) {
        // Tested before the error, so a cancelled task shows no error message even if it is marked
        // as failed too.
        if (t.isCancelled) {
            parts.append(QCoreApplication::translate("TaskListModel", "отменено"));
        } else if (t.isError) {
            if (t.isFolder)
                parts.append(files);
            if (!t.errorMessage.isEmpty())
                parts.append(t.errorMessage);
        } else {
            if (t.isFolder)
                parts.append(QCoreApplication::translate("TaskListModel", "файлы: %1").arg(t.filesDone));
            if (t.bytesTotal > 0)
                parts.append(ByteCountFormatter::format(t.bytesTotal));
        }
        return parts.join(u" · "_s);
    }
    // Percent and total need a known size; without one, only the bytes moved so far are shown.
    if (t.bytesTotal > 0) {
        parts.append(QString::number(t.percent()) + u" %"_s);
        parts.append(QCoreApplication::translate("TaskListModel", "%1 из %2")
                         .arg(ByteCountFormatter::format(t.bytesDone), ByteCountFormatter::format(t.bytesTotal)));
    } else if (t.bytesDone > 0) {
        parts.append(ByteCountFormatter::format(t.bytesDone));
    }
    // How long the rest of a folder takes, once its speed is known.
    if (const QString remaining = t.isFolder ? remainingText(t) : QString(); !remaining.isEmpty())
        parts.append(remaining);
    if (t.bytesPerSecond > 0.0)
        parts.append(QCoreApplication::translate("TaskListModel", "%1/с").arg(ByteCountFormatter::format(qint64(t.bytesPerSecond))));
    if (t.isFolder)
        parts.append(files);
    return parts.join(u" · "_s);
}

// Works in two passes: rows missing from next are removed, then next is walked to update and
// insert. From A B C D to X A C, first D and then B go, X is inserted at 0, and A and C are
// matched in place. Each change to m_tasks lies between its begin and end call, as views require,
// and rows that stay keep their identity in the view.
void TaskListModel::apply(const QList<TransferTask> &next)
{
    QSet<QUuid> nextIds;
    nextIds.reserve(next.size());
    for (const TransferTask &t : next)
        nextIds.insert(t.id);

    // Rows whose task is gone, bottom up, one removal per run of neighbours.
    for (qsizetype row = m_tasks.size() - 1; row >= 0; --row) {
        if (nextIds.contains(m_tasks.at(row).id))
            continue;
        // Finds the run's upper end. Going upwards through the list, a removal does not shift the
        // rows still to be looked at.
        const qsizetype last = row;
        while (row > 0 && !nextIds.contains(m_tasks.at(row - 1).id))
            --row;
        beginRemoveRows({}, int(row), int(last));
        m_tasks.remove(row, last - row + 1);
        endRemoveRows();
    }

    // After the removals, each of these ids also occurs in next, so a mismatch below means either
    // a new task or a changed order.
    QSet<QUuid> kept;
    kept.reserve(m_tasks.size());
    for (const TransferTask &t : std::as_const(m_tasks))
        kept.insert(t.id);

    // The remaining rows are a subsequence of next unless tasks swapped places.
    qsizetype row = 0;
    // Before each step the rows above row already equal the entries of next before i.
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (row < m_tasks.size() && m_tasks.at(row).id == next.at(i).id) {
            // Comparing first spares the views a repaint for tasks that did not change.
            if (!(m_tasks.at(row) == next.at(i))) {
                m_tasks[row] = next.at(i);
                const QModelIndex changed = index(int(row));
                Q_EMIT dataChanged(changed, changed);
            }
            ++row;
            continue;
        }
        // The task has a row, but not at this place, so the order differs: A B against B A ends
        // here at once. Taking over next whole also covers any rows already changed in this pass.
        if (kept.contains(next.at(i).id)) {
            beginResetModel();
            m_tasks = next;
            endResetModel();
            return;
        }
        const qsizetype first = i;
        while (i + 1 < next.size() && !kept.contains(next.at(i + 1).id))
            ++i;
        const qsizetype count = i - first + 1;
        beginInsertRows({}, int(row), int(row + count - 1));
        // Making room once moves the tail a single time for the whole run; the blanks are filled
        // before endInsertRows(), so views do not read them.
        m_tasks.insert(row, count, TransferTask{});
        for (qsizetype k = 0; k < count; ++k)
            m_tasks[row + k] = next.at(first + k);
        endInsertRows();
        row += count;
    }
}
