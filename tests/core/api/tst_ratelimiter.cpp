// The client's rate limits are shared by all its transfers of a direction: four downloads (or
// uploads) at once over loopback move together no faster than the limit, all four in flight
// side by side and every byte intact; a limit changed meanwhile applies to the transfers going
// on; transfers cancelled while held leave the limit to the next; and a transfer the limit
// holds back is not cut as idle.

#include "apifixture.h"

#include <QCryptographicHash>
#include <QElapsedTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QByteArray pattern(qsizetype size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 31 + i / 1021 + seed * 7) & 0xff);
    return data;
}

QByteArray md5(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

QByteArray md5Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return "<unreadable>";
    return hash.result().toHex();
}

// One transfer of a group going on at once, as the test sees it.
struct Lane {
    QString cloudPath;
    QString localPath;
    QByteArray data;
    qint64 moved = 0;        // the last progress
    qint64 firstByteMs = -1; // when progress first showed bytes
    qint64 doneMs = -1;
    QString error;           // empty: succeeded
    QString md5;             // as the transfer computed it
};

QCoro::Task<void> runLane(std::shared_ptr<DiskAPIClient> client, Lane *lane, bool upload, const QElapsedTimer *clock,
                          std::shared_ptr<TransferCancel> cancel)
{
    const auto progress = [lane, clock](qint64 done, qint64) {
        lane->moved = done;
        if (done > 0 && lane->firstByteMs < 0)
            lane->firstByteMs = clock->elapsed();
    };
    try {
        TransferResult result;
        if (upload)
            result = co_await client->uploadFile(lane->localPath, lane->cloudPath, true, progress, cancel, TransferDigest::md5);
        else
            result = co_await client->downloadFile(lane->cloudPath, lane->localPath, progress, cancel, TransferDigest::md5);
        lane->md5 = result.md5;
    } catch (...) {
        lane->error = describeError(std::current_exception());
    }
    lane->doneMs = clock->elapsed();
}

// Files of size bytes on the side they leave from, one per lane.
struct Group {
    ApiFixture &f;
    bool upload;
    QList<Lane> lanes;
    QElapsedTimer clock;
    std::shared_ptr<TransferCancel> cancel = std::make_shared<TransferCancel>(); // of every lane
    std::vector<QCoro::Task<void>> running;

    Group(ApiFixture &fixture, bool up, int count, qsizetype size)
        : f(fixture)
        , upload(up)
    {
        for (int i = 0; i < count; ++i) {
            Lane lane;
            lane.cloudPath = u"/f%1.bin"_s.arg(i);
            lane.localPath = f.scratch.filePath(u"f%1.bin"_s.arg(i));
            lane.data = pattern(size, i);
            if (upload) {
                QFile file(lane.localPath);
                if (!file.open(QIODevice::WriteOnly) || file.write(lane.data) != size)
                    qFatal("cannot write the local file");
            } else {
                f.writeFile(lane.cloudPath.mid(1), lane.data);
            }
            lanes.append(lane);
        }
    }
    qint64 total() const
    {
        qint64 sum = 0;
        for (const Lane &lane : lanes)
            sum += lane.data.size();
        return sum;
    }
    qint64 moved() const
    {
        qint64 sum = 0;
        for (const Lane &lane : lanes)
            sum += lane.moved;
        return sum;
    }
    // The client's limit of this group's direction, from now on.
    void setRate(qint64 rate) const
    {
        NetworkSettings settings = f.client->networkSettings();
        (upload ? settings.maxUploadRate : settings.maxDownloadRate) = rate;
        f.client->setNetworkSettings(settings);
    }
    // Starts every transfer at once (each coroutine runs up to its first wait here).
    void start()
    {
        clock.start();
        for (Lane &lane : lanes)
            running.push_back(runLane(f.client, &lane, upload, &clock, cancel));
    }
    bool finished() const
    {
        return std::all_of(lanes.cbegin(), lanes.cend(), [](const Lane &lane) { return lane.doneMs >= 0; });
    }
    qint64 lastDoneMs() const
    {
        qint64 last = 0;
        for (const Lane &lane : lanes)
            last = std::max(last, lane.doneMs);
        return last;
    }
    void waitForEnd() const
    {
        QTRY_VERIFY_WITH_TIMEOUT(finished(), 60000);
        verifyIntact();
    }
    // Each transfer succeeded, its bytes arrived as they left (MD5 of the file on the far side
    // and of what the transfer computed), and it went over the wire once.
    void verifyIntact() const
    {
        for (const Lane &lane : lanes) {
            QVERIFY2(lane.error.isEmpty(), qPrintable(lane.cloudPath + u": "_s + lane.error));
            const QString arrived = upload ? QDir(f.server->root()).filePath(lane.cloudPath.mid(1)) : lane.localPath;
            QCOMPARE(md5Of(arrived), md5(lane.data));
            QCOMPARE(lane.md5.toLatin1(), md5(lane.data));
        }
        const QString route = upload ? u"PUT /transfer/upload/*"_s : u"GET /transfer/download/*"_s;
        QCOMPARE(f.server->requests(route).size(), lanes.size());
    }
};

} // namespace

class TestRateLimiter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void direction_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::newRow("downloads") << false;
        QTest::newRow("uploads") << true;
    }

    // Four transfers at once under one limit take together about their bytes over the limit (a
    // limit of each transfer's own would let them through four times as fast), and each of them
    // moves from the start (none waits for another to end).
    void transfersShareOneLimit_data() { direction_data(); }
    void transfersShareOneLimit()
    {
        QFETCH(bool, upload);
        constexpr qint64 Rate = 400 * 1000;
        ApiFixture f;
        Group group(f, upload, 4, 300 * 1000); // 1.2 MB: 3 s at the rate
        group.setRate(Rate);
        group.start();
        group.waitForEnd();
        if (QTest::currentTestFailed())
            return;

        // Within the limit: no faster than the bytes less half a second's worth (what may go
        // before the first pause) over the rate; and not held back far below it.
        const qint64 elapsed = group.lastDoneMs();
        const qint64 least = (group.total() - Rate / 2) * 1000 / Rate;
        QVERIFY2(elapsed >= least, qPrintable(u"%1 bytes in %2 ms"_s.arg(group.total()).arg(elapsed)));
        QVERIFY2(elapsed <= 3 * group.total() * 1000 / Rate + 2000,
                 qPrintable(u"%1 bytes in %2 ms"_s.arg(group.total()).arg(elapsed)));
        // All four in flight together: each had moved bytes before the first of them ended.
        qint64 lastStart = 0;
        qint64 firstEnd = elapsed;
        for (const Lane &lane : std::as_const(group.lanes)) {
            QVERIFY2(lane.firstByteMs >= 0, qPrintable(lane.cloudPath));
            lastStart = std::max(lastStart, lane.firstByteMs);
            firstEnd = std::min(firstEnd, lane.doneMs);
        }
        QVERIFY2(lastStart < firstEnd, qPrintable(u"the last began at %1 ms, the first ended at %2 ms"_s.arg(lastStart).arg(firstEnd)));
    }

    // A limit changed while four transfers are going on applies to them at once: raised or
    // lifted, the rest comes at the new pace; lowered, the rest takes at least its bytes over
    // the new rate.
    void changedLimitAppliesToRunningTransfers_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("after"); // 0: lifted
        for (const bool upload : {false, true}) {
            const char *const kind = upload ? "uploads" : "downloads";
            QTest::addRow("%s, lowered", kind) << upload << qint64(1000 * 1000) << qint64(200 * 1000);
            QTest::addRow("%s, raised", kind) << upload << qint64(100 * 1000) << qint64(5000 * 1000);
            QTest::addRow("%s, lifted", kind) << upload << qint64(100 * 1000) << qint64(0);
        }
    }
    void changedLimitAppliesToRunningTransfers()
    {
        QFETCH(bool, upload);
        QFETCH(qint64, before);
        QFETCH(qint64, after);
        ApiFixture f;
        Group group(f, upload, 4, 250 * 1000); // 1 MB: 10 s at 100 kB/s, 1 s at 1 MB/s
        group.setRate(before);
        group.start();
        QTRY_VERIFY_WITH_TIMEOUT(group.moved() >= group.total() / 5, 30000);
        QVERIFY(!group.finished());
        // What has moved by now: at most what the progress showed, plus what the old rate lets
        // through in a progress interval and the poll's step, generously.
        const qint64 movedAtMost = group.moved() + before * 3 / 10;
        const qint64 changedMs = group.clock.elapsed();
        group.setRate(after);
        group.waitForEnd();
        if (QTest::currentTestFailed())
            return;

        const qint64 rest = group.lastDoneMs() - changedMs;
        const QString said = u"the rest in %1 ms"_s.arg(rest);
        if (after > 0 && after < before) {
            const qint64 least = (group.total() - movedAtMost - after / 2) * 1000 / after;
            QVERIFY2(rest >= least, qPrintable(said + u", expected at least %1 ms"_s.arg(least)));
        } else {
            // At the old rate the rest would take more than 7 s.
            QVERIFY2(rest < 4000, qPrintable(said));
        }
    }

    // Transfers cancelled while the limit holds them back end at once and leave it: one started
    // after them goes on at the limit, and its bytes arrive whole.
    void cancelledTransfersLeaveTheLimit_data() { direction_data(); }
    void cancelledTransfersLeaveTheLimit()
    {
        QFETCH(bool, upload);
        constexpr qint64 Rate = 20 * 1000;
        ApiFixture f;
        Group cancelled(f, upload, 4, 100 * 1000); // 20 s at the rate
        cancelled.setRate(Rate);
        cancelled.start();
        QTRY_VERIFY_WITH_TIMEOUT(cancelled.moved() >= Rate / 2, 10000);
        cancelled.cancel->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(cancelled.finished(), 5000);
        for (const Lane &lane : std::as_const(cancelled.lanes))
            QCOMPARE(lane.error, u"Передача отменена"_s);
        f.server->clearRequests();

        Group next(f, upload, 1, 10 * 1000); // 0.5 s at the rate
        next.start();
        next.waitForEnd();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(next.lastDoneMs() >= 200, qPrintable(QString::number(next.lastDoneMs())));
    }

    // The idle limit ends a transfer on which nothing moves, never one that the rate limit holds
    // back: here each of four transfers waits about a second for its turn, with an idle limit
    // of 0.4 s, and none of them is cut (a cut download would be resumed by a range request).
    void heldTransferIsNotIdle_data() { direction_data(); }
    void heldTransferIsNotIdle()
    {
        QFETCH(bool, upload);
        ApiFixture f;
        f.client->setTimeouts(400, 600000);
        Group group(f, upload, 4, 3 * 1024); // 12 KiB in pieces of 1 KiB: 3 s at 4 kB/s
        group.setRate(4000);
        group.start();
        group.waitForEnd();
        if (QTest::currentTestFailed())
            return;
        for (const auto &request : f.server->requests(u"GET /transfer/download/*"_s))
            QVERIFY2(!request.hasHeader("Range"), request.header("Range").constData());
        QVERIFY2(group.lastDoneMs() >= 2000, qPrintable(QString::number(group.lastDoneMs())));
    }
};

QTEST_GUILESS_MAIN(TestRateLimiter)
#include "tst_ratelimiter.moc"
