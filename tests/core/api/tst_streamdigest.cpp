// The transfers' MD5 on its own thread: fed with chunks (a bounded queue, a body sent again)
// or by reading back a file as it is written, and stopped by a cancel or a failed read.

#include "api/streamdigest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryFile>
#include <QTest>

#include <cerrno>
#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

QByteArray pattern(qsizetype size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(seed + i * 31 + (i >> 9));
    return data;
}

QString md5Of(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

} // namespace

class TestStreamDigest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Chunks of every size, more than the queue holds at once; a reset forgets everything
    // before it, also what is still queued.
    void chunks_data()
    {
        QTest::addColumn<QList<qsizetype>>("sizes");
        QTest::addColumn<int>("resetAfter"); // index of the chunk after which reset() is called, or -1
        const qsizetype big = StreamDigest::MaxQueued / 2 + 1;
        QTest::newRow("nothing") << QList<qsizetype>{} << -1;
        QTest::newRow("one byte") << QList<qsizetype>{1} << -1;
        QTest::newRow("more than the queue holds") << QList<qsizetype>{big, big, big, 7, big} << -1;
        QTest::newRow("one chunk larger than the queue") << QList<qsizetype>{StreamDigest::MaxQueued * 2} << -1;
        QTest::newRow("reset, then a new body") << QList<qsizetype>{big, big, 5, 1000} << 2;
        QTest::newRow("reset at the end") << QList<qsizetype>{big, 3} << 1;
        const qsizetype inLine = StreamDigest::InlineBytes;
        QTest::newRow("in line, then on the thread") << QList<qsizetype>{inLine - 10, 100, big} << -1;
        QTest::newRow("reset in line, then on the thread") << QList<qsizetype>{1000, 2000, inLine, 5} << 1;
    }
    void chunks()
    {
        QFETCH(QList<qsizetype>, sizes);
        QFETCH(int, resetAfter);
        StreamDigest digest;
        QByteArray expected;
        for (int i = 0; i < sizes.size(); ++i) {
            const QByteArray chunk = pattern(sizes.at(i), char(i));
            digest.addData(chunk);
            expected += chunk;
            if (i == resetAfter) {
                digest.reset();
                expected.clear();
            }
        }
        QCOMPARE(digest.waitForResult(), md5Of(expected));
    }
    // A producer refused room hears from the hashing thread once half the queue is hashed,
    // once per refusal; the callback of another owner is left alone by a clear.
    void roomIsAnnounced()
    {
        StreamDigest digest;
        std::atomic<int> announced = 0;
        digest.setRoomCallback(this, [&] { ++announced; });
        digest.clearRoomCallback(&announced); // not its owner: kept
        const QByteArray chunk = pattern(StreamDigest::MaxQueued / 4, 3);
        QByteArray expected;
        bool refused = false;
        for (int i = 0; i < 1000 && !refused; ++i) {
            digest.addData(chunk);
            expected += chunk;
            refused = !digest.hasRoomFor(chunk.size());
        }
        QVERIFY(refused);
        QTRY_COMPARE(announced.load(), 1);
        QVERIFY(digest.hasRoomFor(chunk.size()));
        digest.clearRoomCallback(this);
        QCOMPARE(digest.waitForResult(), md5Of(expected));
        QCOMPARE(announced.load(), 1);
    }


    // Read back from the file as far as it is written; the writer never waits.
    void fileAsItIsWritten()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        StreamDigest digest(int(file.handle()), {});
        QByteArray expected;
        for (int i = 0; i < 40; ++i) {
            const QByteArray chunk = pattern(300'000 + i, char(i));
            QCOMPARE(file.write(chunk), chunk.size());
            QVERIFY(file.flush());
            expected += chunk;
            digest.written(expected.size());
        }
        QCOMPARE(digest.waitForResult(), md5Of(expected));
    }

    // A small body is hashed by its producer, in line: no thread is started for it, chunks or
    // a file alike, and a cancel still gives an empty result.
    void smallInputInLine()
    {
        const auto threads = [] { return QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
        const qsizetype before = threads();
        const QByteArray data = pattern(4096, 's');
        StreamDigest chunks;
        chunks.addData(data.left(1000));
        chunks.addData(data.mid(1000));
        QTemporaryFile file;
        QVERIFY(file.open());
        StreamDigest written(int(file.handle()), {});
        QCOMPARE(file.write(data), data.size());
        QVERIFY(file.flush());
        written.written(data.size());
        auto cancel = std::make_shared<TransferCancel>();
        StreamDigest cancelled(cancel);
        cancelled.addData(data);
        QCOMPARE(threads(), before);
        QCOMPARE(chunks.waitForResult(), md5Of(data));
        QCOMPARE(written.waitForResult(), md5Of(data));
        cancel->cancel();
        QCOMPARE(cancelled.waitForResult(), QString());
    }

    // A cancel ends the hash with an empty result, and a producer waiting for room in the
    // queue is let go instead of waiting for ever.
    void cancelled()
    {
        auto cancel = std::make_shared<TransferCancel>();
        StreamDigest digest(cancel);
        cancel->cancel();
        std::thread producer([&digest] {
            for (int i = 0; i < 8; ++i)
                digest.addData(pattern(StreamDigest::MaxQueued, 'c'));
        });
        producer.join();
        QCOMPARE(digest.waitForResult(), QString());
    }

    // A failed read of the file gives an empty result and the reason.
    void unreadableFile()
    {
        StreamDigest digest(-1, {});
        digest.written(10);
        QCOMPARE(digest.waitForResult(), QString());
        QCOMPARE(digest.errorNumber(), EBADF);
    }
};

QTEST_GUILESS_MAIN(TestStreamDigest)
#include "tst_streamdigest.moc"
