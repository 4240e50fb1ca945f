/*
 * Starts several SingleInstance objects against each other inside one process and checks the role
 * each gets and the arguments that reach the primary. The tests around SingleInstance each make a
 * temporary folder, so the shared key never meets the lock or socket of another test. The primary
 * lives on the test's thread and later starts run through LaterStart; the QTRY_ waits in between
 * keep the event loop turning, without which the primary could not answer. The launchOptions pair
 * stands apart and checks LaunchOptions::parse from a table.
 */
#include "app/launchoptions.h"
#include "platform/singleinstance.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"nimbrel-test"_s;

// A later start runs on a thread of its own: its hand-over blocks while the primary, on the
// test's thread, needs its event loop to answer.
class LaterStart
{
public:
    // The folder and arguments are captured by value because the thread goes on after this
    // constructor has returned. The instance is created inside the lambda, so it belongs to the
    // new thread and is gone again before that thread finishes.
    LaterStart(const QString &folder, const QStringList &arguments, int timeoutMs = 5000)
    {
        m_thread.reset(QThread::create([this, folder, arguments, timeoutMs] {
            SingleInstance instance(kKey, folder);
            m_role = int(instance.start(arguments, timeoutMs));
        }));
        m_thread->start();
    }
    // The lambda writes to m_role through this, and a QThread must not be destroyed while it runs,
    // so the members may only go once the thread has ended.
    ~LaterStart() { m_thread->wait(); }

    bool finished() const { return m_thread->isFinished(); }
    SingleInstance::Role role() const { return SingleInstance::Role(m_role.load()); }

private:
    std::unique_ptr<QThread> m_thread;
    // Written on the later start's thread and read on the test's, hence atomic. It stays -1 until
    // start() has returned, so role() means something only after finished() is true.
    std::atomic<int> m_role{-1};
};

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondStartHandsItsArgumentsToTheFirst()
    {
        QTemporaryDir folder;
        SingleInstance first(kKey, folder.path());
        QCOMPARE(first.start({}), SingleInstance::Role::Primary);
        QSignalSpy received(&first, &SingleInstance::argumentsReceived);

        const QStringList arguments = {u"--background"_s, u"/home/пользователь/Файл с пробелом"_s};
        LaterStart second(folder.path(), arguments);
        // The 10 s here outlast the 5 s that LaterStart gives start() by default, so a hand-over
        // that times out shows up as a wrong role in the next check.
        QTRY_VERIFY_WITH_TIMEOUT(second.finished(), 10000);
        QCOMPARE(second.role(), SingleInstance::Role::Secondary);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(), arguments);

        // And again: the first keeps serving later starts.
        LaterStart third(folder.path(), {});
        QTRY_VERIFY_WITH_TIMEOUT(third.finished(), 10000);
        QCOMPARE(third.role(), SingleInstance::Role::Secondary);
        QCOMPARE(received.size(), 2);
        // A start without arguments must still emit the signal, with an empty list; size 2 alone
        // would not show what came with it.
        QCOMPARE(received.at(1).at(0).toStringList(), QStringList());
    }

    void socketIsOpenToItsUserOnly()
    {
        QTemporaryDir folder;
        SingleInstance first(kKey, folder.path());
        QCOMPARE(first.start({}), SingleInstance::Role::Primary);
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        // Checked first because a missing file has no permission bits either and would pass the
        // comparison below.
        QVERIFY(QFileInfo::exists(first.socketPath()));
        QCOMPARE(QFileInfo(first.socketPath()).permissions() & others, QFile::Permissions());
    }

    void leftoversOfADeadRunAreTakenOver()
    {
        QTemporaryDir folder;
        // A run that died: its lock names a process that is gone, its socket file is still there.
        QProcess gone;
        gone.start(u"true"_s);
        QVERIFY(gone.waitForFinished(10000));
        const qint64 deadPid = gone.processId() ? gone.processId() : 999999;
        {
            // The probe is never started and only tells the two paths. The inner block closes both
            // files, which also flushes the lock's text to disk before the first start reads it.
            SingleInstance probe(kKey, folder.path());
            QFile lock(probe.lockPath());
            QVERIFY(lock.open(QIODevice::WriteOnly));
            // QLockFile's own layout: process id, application name, host name, one per line. The
            // host has to be this machine's, since a process id can only be looked up on the host
            // that wrote it.
            lock.write(QByteArray::number(deadPid) + "\nnimbrel\n" + QSysInfo::machineHostName().toUtf8() + '\n');
            QFile socket(probe.socketPath());
            QVERIFY(socket.open(QIODevice::WriteOnly));
        }
        SingleInstance first(kKey, folder.path());
        QCOMPARE(first.start({}), SingleInstance::Role::Primary);
        LaterStart second(folder.path(), {u"x"_s});
        QTRY_VERIFY_WITH_TIMEOUT(second.finished(), 10000);
        QCOMPARE(second.role(), SingleInstance::Role::Secondary);
    }

    void aHolderThatDoesNotAnswerFailsTheStart()
    {
        QTemporaryDir folder;
        SingleInstance probe(kKey, folder.path());
        QLockFile held(probe.lockPath());
        // The lock is taken but nobody listens on the socket, so the later start can neither
        // become primary nor hand over its arguments. Its 300 ms limit keeps the test short.
        QVERIFY(held.tryLock(0));
        LaterStart second(folder.path(), {}, 300);
        QTRY_VERIFY_WITH_TIMEOUT(second.finished(), 10000);
        QCOMPARE(second.role(), SingleInstance::Role::Failed);
    }

    void malformedMessagesAreDroppedAndServingGoesOn_data()
    {
        QTest::addColumn<QByteArray>("message");
        // The sizes are given because a plain literal would end at its first zero byte: 4 leading
        // bytes and 3 of text make 7. The literals are split after \x03 because the letters of abc
        // are hex digits and would be read as part of the escape.
        QTest::newRow("too long") << QByteArray("\x7f\xff\xff\xff", 4);
        QTest::newRow("not json") << QByteArray("\x00\x00\x00\x03" "abc", 7);
        QTest::newRow("not strings") << QByteArray("\x00\x00\x00\x03" "[1]", 7);
    }

    void malformedMessagesAreDroppedAndServingGoesOn()
    {
        QFETCH(QByteArray, message);
        QTemporaryDir folder;
        SingleInstance first(kKey, folder.path());
        QCOMPARE(first.start({}), SingleInstance::Role::Primary);
        QSignalSpy received(&first, &SingleInstance::argumentsReceived);

        QLocalSocket raw;
        raw.connectToServer(first.socketPath());
        QVERIFY(raw.waitForConnected(5000));
        raw.write(message);
        raw.flush();
        // The test never closes this socket itself, so reaching the unconnected state means the
        // primary hung up.
        QTRY_COMPARE_WITH_TIMEOUT(raw.state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(received.size(), 0);

        LaterStart second(folder.path(), {u"ok"_s});
        QTRY_VERIFY_WITH_TIMEOUT(second.finished(), 10000);
        QCOMPARE(second.role(), SingleInstance::Role::Secondary);
        QCOMPARE(received.size(), 1);
    }

    void launchOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("background");
        QTest::newRow("none") << QStringList() << false;
        QTest::newRow("background") << QStringList{u"--background"_s} << true;
        QTest::newRow("among others") << QStringList{u"--other"_s, u"--background"_s} << true;
        QTest::newRow("look-alike") << QStringList{u"--background=no"_s, u"-background"_s} << false;
    }

    void launchOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, background);
        QCOMPARE(LaunchOptions::parse(arguments).background, background);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
