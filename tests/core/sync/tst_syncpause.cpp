// The user's pause: its lengths, its persistence, its texts, its end, and the engine keeping
// to it.

#include "syncfixture.h"

#include "sync/syncfolderwatcher.h"
#include "sync/syncpause.h"
#include "util/async.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks a pause object that keeps its end in settings, and a sync engine that must stay still
// while paused. The settings key holds either the text untilResumed or an ISO date, and several
// tests write it directly to reach states that pause() alone would not give. Each test gets a
// fresh settings file, so a pause stored by one cannot affect the next. The last test uses the
// engine's own pause object and shows that requests, schedule and local changes start nothing
// until resume() is called.
Q_DECLARE_METATYPE(SyncPause::Length)

class TestSyncPause : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void lengths_data();
    void lengths();
    void storedValues_data();
    void storedValues();
    void statusText_data();
    void statusText();
    void endsByItself();
    void engineKeepsToPause();

private:
    // Declared before the settings so that it is destroyed after them: the ini file lives in this
    // directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
};

void TestSyncPause::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_settings = std::make_unique<QSettings>(m_dir->filePath(u"settings.ini"_s), QSettings::IniFormat);
}

void TestSyncPause::lengths_data()
{
    QTest::addColumn<SyncPause::Length>("length");
    QTest::addColumn<QString>("label");
    QTest::newRow("one hour") << SyncPause::Length::oneHour << u"На 1 час"_s;
    QTest::newRow("until tomorrow") << SyncPause::Length::untilTomorrow << u"До завтра"_s;
    QTest::newRow("until resumed") << SyncPause::Length::untilResumed << u"До возобновления"_s;
}

void TestSyncPause::lengths()
{
    QFETCH(SyncPause::Length, length);
    QFETCH(QString, label);
    QCOMPARE(SyncPause::lengthLabel(length), label);

    // Taken before pause() so that the end time can be bracketed: it is at least this moment plus
    // 3600 s and at most the time of the check plus 3600 s, however slowly the test runs.
    const QDateTime before = QDateTime::currentDateTime();
    SyncPause pause(m_settings.get());
    QSignalSpy changed(&pause, &SyncPause::changed);
    QVERIFY(!pause.isPaused());
    pause.pause(length);
    QVERIFY(pause.isPaused());
    QCOMPARE(changed.count(), 1);
    const QDateTime until = pause.pausedUntil();
    switch (length) {
    case SyncPause::Length::oneHour:
        QVERIFY(until >= before.addSecs(3600) && until <= QDateTime::currentDateTime().addSecs(3600));
        break;
    case SyncPause::Length::untilTomorrow:
        // The end is the next local midnight, not 24 hours ahead: a pause begun at 15:20 on 4 May
        // ends at 00:00 on 5 May.
        QCOMPARE(until.toLocalTime(), QDateTime(before.date().addDays(1), QTime(0, 0)));
        break;
    case SyncPause::Length::untilResumed:
        // An open-ended pause is paused without a valid end time, so callers must ask
        // isUntilResumed() before using the date.
        QVERIFY(!until.isValid());
        QVERIFY(pause.isUntilResumed());
        break;
    }

    // Persisted: another object on the same settings (the next start) is paused the same way.
    m_settings->sync();
    QSettings again(m_settings->fileName(), QSettings::IniFormat);
    SyncPause restored(&again);
    QVERIFY(restored.isPaused());
    // The comparison is to the millisecond, so the stored form has to keep fractions of a second.
    QCOMPARE(restored.pausedUntil(), until);
    QCOMPARE(restored.isUntilResumed(), pause.isUntilResumed());

    // Resuming signals once more and deletes the key instead of storing an empty value, so a later
    // start finds no pause.
    pause.resume();
    QVERIFY(!pause.isPaused());
    QCOMPARE(changed.count(), 2);
    QVERIFY(!m_settings->contains(SyncPause::settingsKey));
    QVERIFY(pause.statusText().isEmpty());
}

void TestSyncPause::storedValues_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("paused");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QTest::newRow("until resumed") << u"untilResumed"_s << true;
    QTest::newRow("ends later") << now.addSecs(600).toString(Qt::ISODateWithMs) << true;
    QTest::newRow("ended") << now.addSecs(-600).toString(Qt::ISODateWithMs) << false;
    // Text that is neither the untilResumed marker nor a date counts as no pause, so a damaged
    // value cannot hold up syncing indefinitely.
    QTest::newRow("not a date") << u"soon"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestSyncPause::storedValues()
{
    QFETCH(QString, stored);
    QFETCH(bool, paused);
    // Written before the object is built, because the constructor is what reads the stored pause.
    m_settings->setValue(SyncPause::settingsKey, stored);
    SyncPause pause(m_settings.get());
    QCOMPARE(pause.isPaused(), paused);
}

void TestSyncPause::statusText_data()
{
    QTest::addColumn<QDateTime>("until"); // invalid: until resumed
    QTest::addColumn<QString>("text");
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime inTwoHours = now.addSecs(7200);
    const QDateTime tomorrow(now.date().addDays(1), QTime(0, 0));
    const QDateTime inAWeek = now.addDays(7);
    QTest::newRow("until resumed") << QDateTime() << u"Синхронизация приостановлена"_s;
    QTest::newRow("hours") << inTwoHours << u"Синхронизация приостановлена до "_s + inTwoHours.toString(u"HH:mm"_s);
    // An end at the coming midnight is worded as "tomorrow" and shows no clock time.
    QTest::newRow("tomorrow") << tomorrow << u"Синхронизация приостановлена до завтра"_s;
    // Beyond tomorrow a time alone would be ambiguous, so the date is shown as well.
    QTest::newRow("later") << inAWeek
                           << u"Синхронизация приостановлена до "_s + inAWeek.toString(u"dd.MM.yyyy HH:mm"_s);
}

void TestSyncPause::statusText()
{
    QFETCH(QDateTime, until);
    QFETCH(QString, text);
    // Dates are written as UTC while the expected texts use local time, so the status text has to
    // convert back.
    m_settings->setValue(SyncPause::settingsKey,
                         until.isValid() ? until.toUTC().toString(Qt::ISODateWithMs) : u"untilResumed"_s);
    SyncPause pause(m_settings.get());
    QCOMPARE(pause.statusText(), text);
}

void TestSyncPause::endsByItself()
{
    SyncPause pause(m_settings.get());
    QSignalSpy changed(&pause, &SyncPause::changed);
    // The object already exists and has read empty settings, so this write goes unnoticed until
    // reload(), which accounts for the first changed signal.
    m_settings->setValue(SyncPause::settingsKey,
                         QDateTime::currentDateTimeUtc().addMSecs(300).toString(Qt::ISODateWithMs));
    pause.reload();
    QVERIFY(pause.isPaused());
    QCOMPARE(changed.count(), 1);
    // The stored end is 300 ms away; the 5-second limit only leaves room for a slow machine. The
    // second signal must come without resume() being called.
    QTRY_VERIFY_WITH_TIMEOUT(!pause.isPaused(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 5000);
    // A pause that runs out cleans up its key just as resume() does.
    QVERIFY(!m_settings->contains(SyncPause::settingsKey));
}

void TestSyncPause::engineKeepsToPause()
{
    SyncFixture f;
    QVERIFY(f.start(SyncMode::everywhere));
    QVERIFY(f.cloudFile(u"a.txt"_s, "cloud"));
    QSignalSpy finished(f.engine.get(), &SyncEngine::runFinished);
    f.engine->pause()->pause(SyncPause::Length::untilResumed);

    // Paused: no run, not from a request, not from the schedule, not from a local change.
    f.run();
    // A 50 ms interval fits about six times into the 300 ms wait below, so a schedule that ignored
    // the pause would have several chances to show itself.
    f.engine->setSyncInterval(50);
    f.engine->startTimer();
    QVERIFY(f.localFile(u"local.txt"_s, "local"));
    // The signal is emitted by hand, so the test does not depend on when the file system reports
    // the new file.
    Q_EMIT f.engine->watcher()->changed();
    // Seeing that nothing happens takes time: several firings of the schedule.
    QTest::qWait(300);
    // Requests are counted besides finished runs, so a run that reached the server but had not
    // finished would still be caught.
    QCOMPARE(f.count(u"* /v1/*"_s), 0);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(f.engine->state(), SyncState::idle());
    QVERIFY(!f.hasLocal(u"a.txt"_s));

    // Resumed: a run starts at once.
    f.engine->setSyncInterval(600'000);
    f.engine->startTimer(); // its own run is refused too
    f.engine->pause()->resume();
    // At least one run, not exactly one, since a further run may follow. The contents are polled
    // separately for the same reason: a.txt must come down and local.txt, written during the
    // pause, must go up.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, 10'000);
    QTRY_COMPARE_WITH_TIMEOUT(f.local(u"a.txt"_s), QByteArray("cloud"), 10'000);
    QTRY_COMPARE_WITH_TIMEOUT(f.cloud(u"local.txt"_s), QByteArray("local"), 10'000);
}

QTEST_GUILESS_MAIN(TestSyncPause)
#include "tst_syncpause.moc"
