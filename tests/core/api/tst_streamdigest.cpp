// The transfers' MD5: read back from a file as it is written or sent (in line while small, on a
// thread of its own beyond), and stopped by a cancel or a failed read.

#include "api/streamdigest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryFile>
#include <QTest>

#include <cerrno>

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
    // Read back from the file as far as it is written, in line and then on the thread; the
    // writer never waits, and a smaller size told later (a body sent again from its start)
    // changes nothing.
    void fileAsItIsWritten_data()
    {
        QTest::addColumn<QList<qsizetype>>("sizes"); // the chunks written, in turn
        QTest::addColumn<bool>("sentAgain");         // written() told a smaller size after each chunk
        const qsizetype inLine = StreamDigest::InlineBytes;
        QTest::newRow("nothing") << QList<qsizetype>{} << false;
        QTest::newRow("one byte") << QList<qsizetype>{1} << false;
        QTest::newRow("in line, then on the thread") << QList<qsizetype>{inLine - 10, 100, 3'000'000} << false;
        QTest::newRow("many pieces") << QList<qsizetype>(40, 300'007) << false;
        QTest::newRow("sent again, in line") << QList<qsizetype>{1000, 2000} << true;
        QTest::newRow("sent again, on the thread") << QList<qsizetype>{inLine, 2'000'000, 5} << true;
    }
    void fileAsItIsWritten()
    {
        QFETCH(QList<qsizetype>, sizes);
        QFETCH(bool, sentAgain);
        QTemporaryFile file;
        QVERIFY(file.open());
        StreamDigest digest(int(file.handle()), {});
        QByteArray expected;
        for (int i = 0; i < sizes.size(); ++i) {
            const QByteArray chunk = pattern(sizes.at(i), char(i));
            QCOMPARE(file.write(chunk), chunk.size());
            QVERIFY(file.flush());
            expected += chunk;
            digest.written(expected.size());
            if (sentAgain)
                digest.written(expected.size() / 2);
        }
        QCOMPARE(digest.waitForResult(), md5Of(expected));
    }

    // A small file is hashed by its producer, in line: no thread is started for it, and a
    // cancel still gives an empty result.
    void smallInputInLine()
    {
        const auto threads = [] { return QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
        const qsizetype before = threads();
        const QByteArray data = pattern(4096, 's');
        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(file.write(data), data.size());
        QVERIFY(file.flush());
        StreamDigest written(int(file.handle()), {});
        written.written(1000);
        written.written(data.size());
        auto cancel = std::make_shared<TransferCancel>();
        StreamDigest cancelled(int(file.handle()), cancel);
        cancelled.written(data.size());
        QCOMPARE(threads(), before);
        QCOMPARE(written.waitForResult(), md5Of(data));
        cancel->cancel();
        QCOMPARE(cancelled.waitForResult(), QString());
    }

    // A cancel ends the hash on the thread with an empty result.
    void cancelled()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        const QByteArray data = pattern(4 * StreamDigest::InlineBytes, 'c');
        QCOMPARE(file.write(data), data.size());
        QVERIFY(file.flush());
        auto cancel = std::make_shared<TransferCancel>();
        StreamDigest digest(int(file.handle()), cancel);
        cancel->cancel();
        digest.written(data.size());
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
