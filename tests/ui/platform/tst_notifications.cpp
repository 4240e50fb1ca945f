/*
 * Plays the org.freedesktop.Notifications service on the session bus and checks what
 * DesktopNotifier sends to it, first directly and then through SyncNotifications, which turns
 * events of the store and its sync engine into notifications. One recording server lives for the
 * whole run: initTestCase() puts it on the bus and init() empties it before each test. A
 * notification arrives later than the code that sent it, so tests either wait for the list to grow
 * or call flush() before they count. The tests built on StoreFixture set files and faults on a
 * development server, then drive syncs or uploads to their end.
 */
#include "devserver.h"
#include "platform/desktopnotifier.h"
#include "platform/syncnotifications.h"
#include "storefixture.h"
#include "asynctest.h"

#include "sync/syncengine.h"
#include "sync/syncpreview.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The freedesktop notification service, played on the private test bus: it records what it
// is asked to show.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify() call as it arrived, without the arguments no test looks at. Notify() fills this
    // by position, so swapping two of the strings here would still compile and mix up the texts.
    struct Shown {
        QString appName;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
    };
    QList<Shown> shown;
    // Dropping "body-markup" from this list plays a service that shows plain text only. init()
    // puts the same pair back before each test, so the two lists have to stay equal.
    QStringList capabilities = {u"body"_s, u"body-markup"_s};

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    // The parameter types make up the D-Bus signature that clients call with, so the unused ones
    // have to stay.
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(replacesId);
        Q_UNUSED(actions);
        Q_UNUSED(timeout);
        shown.append({appName, icon, summary, body, hints});
        // The length of the list after the append serves as the id: the first notification gets 1,
        // and 0 is never returned. Ids repeat once the list shrinks, which does not matter here
        // because replacesId is ignored.
        return uint(shown.size());
    }
};

} // namespace

class TestNotifications : public QObject
{
    Q_OBJECT

private:
    FakeNotificationServer m_server;
    // QDBusConnection has no default constructor, so the member needs some name here;
    // initTestCase() assigns the real connection.
    QDBusConnection m_serverBus{QString()};
    QTemporaryDir m_temp;
    // Used by the tests that build a notifier without a store; the others take the settings of
    // their fixture. Declared after m_temp, so it is destroyed first and can still write its file
    // while the directory exists.
    std::unique_ptr<QSettings> m_settings;

    // Waits until everything notifier sent before now has arrived: a last notification of its
    // own is delivered after them (one connection keeps its order), then taken away again.
    bool flush(DesktopNotifier &notifier)
    {
        // The sentinel is an ordinary notification, so flush() needs the notifier to be switched
        // on.
        notifier.notify(DesktopNotifier::Category::transferDone, u"sentinel"_s, QString());
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            // Looks at the end of the list only. Something sent after the sentinel could hide it,
            // and flush() would then give up after 5 seconds and return false.
            if (!m_server.shown.isEmpty() && m_server.shown.last().summary == u"sentinel"_s) {
                // Callers compare the size of the list with the number of their own notifications,
                // so the sentinel must not stay in it.
                m_server.shown.removeLast();
                return true;
            }
            // The wait has to run the event loop: m_server lives in this thread and gets its
            // Notify() calls through that loop, so a plain sleep would block the very call it
            // waits for.
            QTest::qWait(10);
        }
        return false;
    }

    // Waits for any run going on, then runs a whole sync and waits for it to end.
    static bool syncToTheEnd(SyncEngine *engine)
    {
        const auto idle = [engine] { return !engine->isRunning(); };
        // The steps run from left to right and stop at the first that fails. The wait in front
        // keeps a run already going from being mistaken for the caller's own; the one behind
        // covers an engine that still counts as running when the awaited call returns.
        return QTest::qWaitFor(idle, 10000) && QCoro::waitFor(captureOutcome(engine->syncNow())).ok()
            && QTest::qWaitFor(idle, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The server has its own connection, so the notifier's calls really cross the bus.
        m_serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-notification-server"_s);
        // A skip in initTestCase() skips the whole class, batchSummaries() included, although that
        // one needs no bus.
        if (!m_serverBus.isConnected())
            QSKIP("no session bus (scripts/test.sh runs the tests in a private one)");
        // The object goes up before the name is claimed, so a client that sees the name finds the
        // object already there. Both public slots are exported under the interface named in
        // Q_CLASSINFO.
        QVERIFY(m_serverBus.registerObject(u"/org/freedesktop/Notifications"_s, &m_server,
                                           QDBusConnection::ExportAllSlots));
        // Fails when another process already owns the name, as on a desktop session with its own
        // notification service.
        QVERIFY(m_serverBus.registerService(u"org.freedesktop.Notifications"_s));
        m_settings = std::make_unique<QSettings>(m_temp.filePath(u"settings.ini"_s), QSettings::IniFormat);
    }

    void init()
    {
        // Runs before each test and also before each data row, so neither recorded notifications,
        // reduced capabilities nor a changed switch reach the next one.
        m_server.shown.clear();
        m_server.capabilities = {u"body"_s, u"body-markup"_s};
        m_settings->clear();
    }

    void notificationReachesTheService()
    {
        DesktopNotifier notifier(m_settings.get());
        notifier.notify(DesktopNotifier::Category::transferDone, u"Файл скачан"_s, u"отчёт.pdf"_s);
        // notify() does not wait for delivery, so the size is polled while the event loop runs.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.shown.size(), 1, 5000);
        const auto &shown = m_server.shown.first();
        QCOMPARE(shown.appName, u"Nimbrel"_s);
        QCOMPARE(shown.icon, u"nimbrel"_s);
        QCOMPARE(shown.summary, u"Файл скачан"_s);
        QCOMPARE(shown.body, u"отчёт.pdf"_s);
        QCOMPARE(shown.hints.value(u"desktop-entry"_s).toString(), u"nimbrel"_s);
        QCOMPARE(shown.hints.value(u"category"_s).toString(), u"transfer.complete"_s);
    }

    void bodiesFromOutsideAreShownAsText_data()
    {
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        // A service with markup would read <b> as formatting, so <, > and & must arrive escaped. A
        // plain one would show the escapes literally, so there the same text must arrive
        // unchanged.
        QTest::newRow("markup service") << true << u"<b>a</b> & b"_s << u"&lt;b&gt;a&lt;/b&gt; &amp; b"_s;
        QTest::newRow("plain service") << false << u"<b>a</b> & b"_s << u"<b>a</b> & b"_s;
        // Each control character becomes one space: a, newline, b, U+0007, c turns into "a b c".
        QTest::newRow("control characters") << false << u"a\nb\u0007c"_s << u"a b c"_s;
    }

    void bodiesFromOutsideAreShownAsText()
    {
        QFETCH(bool, markup);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        // Changed before the notifier exists, so it gets this list whenever it asks.
        if (!markup)
            m_server.capabilities = {u"body"_s};
        DesktopNotifier notifier(m_settings.get());
        notifier.notify(DesktopNotifier::Category::syncError, u"Ошибка"_s, body);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.shown.size(), 1, 5000);
        QCOMPARE(m_server.shown.first().body, expected);
    }

    void switchedOffShowsNothing()
    {
        DesktopNotifier notifier(m_settings.get());
        QVERIFY(notifier.isEnabled());
        // Written straight to the settings without telling the notifier; isEnabled() has to follow
        // at once, in both directions.
        m_settings->setValue(DesktopNotifier::enabledKey(), false);
        QVERIFY(!notifier.isEnabled());
        notifier.notify(DesktopNotifier::Category::syncError, u"Ошибка"_s, u"x"_s);
        // A later notification that is let through arrives alone.
        m_settings->setValue(DesktopNotifier::enabledKey(), true);
        notifier.notify(DesktopNotifier::Category::syncError, u"Вторая"_s, u"y"_s);
        QVERIFY(flush(notifier));
        // Had the first notification been let through, it would have arrived ahead of the second
        // and the size would be 2.
        QCOMPARE(m_server.shown.size(), 1);
        QCOMPARE(m_server.shown.first().summary, u"Вторая"_s);
    }

    void aSyncErrorIsNotifiedOncePerDistinctError()
    {
        StoreFixture fixture({.syncEnabled = true, .globalMode = u"everywhere"_s});
        AppStore *store = fixture.createSignedIn();
        QVERIFY(store);
        DesktopNotifier notifier(&fixture.settings());
        // The callback answers whether the window is active; false stands for a person who is not
        // looking at it.
        SyncNotifications notifications(store, &notifier, [] { return false; });
        SyncEngine *engine = store->syncEngine();
        // One run of the test's own, after any run the store started has ended.
        auto runOnce = [engine] {
            // Waits on the kind of the state, which the checks below compare, where syncToTheEnd()
            // asks isRunning().
            auto idle = [engine] { return engine->state().kind() != SyncState::Kind::syncing; };
            return QTest::qWaitFor(idle, 10000) && QCoro::waitFor(captureOutcome(engine->syncNow())).ok()
                   && QTest::qWaitFor(idle, 10000);
        };

        DevServer::Fault serverError;
        serverError.status = 500;
        serverError.body = R"({"error":"InternalError","description":"boom"})";
        // The last argument is how many requests the fault hits: -1 keeps it going through all
        // three runs until clearFaults(), while the 2 in aBatchIsNotifiedAsOne() makes two uploads
        // fail.
        fixture.server().addFault(u"GET /v1/disk/resources"_s, serverError, -1);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(runOnce());
            QCOMPARE(engine->state().kind(), SyncState::Kind::error);
        }
        QVERIFY(flush(notifier));
        QCOMPARE(m_server.shown.size(), 1);
        QCOMPARE(m_server.shown.first().summary, u"Ошибка синхронизации"_s);
        QCOMPARE(m_server.shown.first().body, engine->state().message());
        QCOMPARE(m_server.shown.first().hints.value(u"category"_s).toString(), u"transfer.error"_s);

        // Another error is news.
        fixture.server().clearFaults();
        DevServer::Fault unauthorized;
        unauthorized.status = 401;
        unauthorized.body = R"({"error":"UnauthorizedError","description":"no"})";
        fixture.server().addFault(u"GET /v1/disk/resources"_s, unauthorized, -1);
        QVERIFY(runOnce());
        QVERIFY(flush(notifier));
        // The list is not emptied within this test, so the sizes add up: 1 for the three equal
        // server errors, 2 with the 401, and 3 once the 401 comes back after a successful run.
        QCOMPARE(m_server.shown.size(), 2);
        QCOMPARE(m_server.shown.at(1).body, u"Не авторизован"_s);

        // After a run that succeeds, the same error again is told again.
        fixture.server().clearFaults();
        QVERIFY(runOnce());
        QCOMPARE(engine->state().kind(), SyncState::Kind::success);
        fixture.server().addFault(u"GET /v1/disk/resources"_s, unauthorized, -1);
        QVERIFY(runOnce());
        QVERIFY(flush(notifier));
        QCOMPARE(m_server.shown.size(), 3);
    }

    void userTransfersAreNotifiedWhileTheWindowIsInactive()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createSignedIn();
        QVERIFY(store);
        DesktopNotifier notifier(&fixture.settings());
        // Captured by reference so the test can flip it between uploads. It is declared before
        // notifications and therefore outlives the callback that reads it.
        bool windowActive = false;
        SyncNotifications notifications(store, &notifier, [&windowActive] { return windowActive; });

        QVERIFY(QCoro::waitFor(captureOutcome(store->uploadFiles({fixture.makeLocalFile(u"отчёт.txt"_s)}))).ok());
        // The transfer must be marked finished before flush() sends its sentinel, or the
        // notification about it could come after the sentinel and be missed.
        QTRY_VERIFY(!store->userTransfers().isEmpty() && store->userTransfers().first().isFinished);
        QVERIFY(flush(notifier));
        QCOMPARE(m_server.shown.size(), 1);
        QCOMPARE(m_server.shown.first().summary, u"Файл загружен в облако"_s);
        QCOMPARE(m_server.shown.first().body, u"отчёт.txt"_s);

        // Looking at the window, the person sees it there.
        windowActive = true;
        QVERIFY(QCoro::waitFor(captureOutcome(store->uploadFiles({fixture.makeLocalFile(u"второй.txt"_s)}))).ok());
        QTRY_VERIFY(store->userTransfers().first().isFinished);
        QVERIFY(flush(notifier));
        // Still the one from the first upload; the second added nothing.
        QCOMPARE(m_server.shown.size(), 1);
    }

    // A folder of 23 files uploaded behind the person's back is one notification, not 23.
    void aBatchIsNotifiedAsOne()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createSignedIn();
        DesktopNotifier notifier(&fixture.settings());
        SyncNotifications notifications(store, &notifier, [] { return false; });
        QString folder;
        // Each round creates a file in the same folder, so the last path is as good as any. The
        // numbers are padded to two digits so that the names sort like the numbers: without the
        // zero, файл10 would come before файл2.
        for (int i = 0; i < 23; ++i)
            folder = QFileInfo(fixture.makeLocalFile(u"Папка/файл"_s + QString::number(i).rightJustified(2, u'0') + u".txt"_s)).absolutePath();
        QVERIFY(QCoro::waitFor(captureOutcome(store->uploadFiles({folder}))).ok());
        QVERIFY(flush(notifier));
        QCOMPARE(m_server.shown.size(), 1);
        QCOMPARE(m_server.shown.first().summary, u"Загружено 23 файла"_s);
        // Three names are spelled out and the rest counted: 23 - 3 = 20.
        QCOMPARE(m_server.shown.first().body, u"файл00.txt, файл01.txt, файл02.txt и ещё 20"_s);

        // A batch with failures tells those apart, once.
        m_server.shown.clear();
        // Each failed upload uses up one of the two faults, so a.txt and b.txt fail and c.txt gets
        // through. This relies on the files being sent in the order of the list.
        fixture.server().addFault(u"PUT /transfer/upload/*"_s, DevServer::Fault{.status = 500}, 2);
        // The call as a whole still ends ok(): files that fail do not make uploadFiles() fail,
        // they show up in the notifications.
        QVERIFY(QCoro::waitFor(captureOutcome(store->uploadFiles(
                    {fixture.makeLocalFile(u"a.txt"_s), fixture.makeLocalFile(u"b.txt"_s),
                     fixture.makeLocalFile(u"c.txt"_s)})))
                    .ok());
        QVERIFY(flush(notifier));
        // One notification for what succeeded and then one for what failed, in that order.
        QCOMPARE(m_server.shown.size(), 2);
        QCOMPARE(m_server.shown.at(0).summary, u"Файл загружен в облако"_s);
        QCOMPARE(m_server.shown.at(0).body, u"c.txt"_s);
        QCOMPARE(m_server.shown.at(1).summary, u"Не удалось загрузить 2 файла"_s);
    }

    void batchSummaries_data()
    {
        // The rows cover the Russian plural forms. A last digit of 1 takes "файл", 2 to 4 take
        // "файла" and the rest "файлов", but 11 to 14 take "файлов" as well, judged by the last
        // two digits: 112 ends in 12, so it is "файлов" although it ends in 2. The verb is
        // "Загружен" only along with "файл", as for 21. A single file drops the number altogether.
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("upload");
        QTest::addColumn<QString>("download");
        QTest::newRow("1") << 1 << u"Файл загружен в облако"_s << u"Файл скачан"_s;
        QTest::newRow("2") << 2 << u"Загружено 2 файла"_s << u"Скачано 2 файла"_s;
        QTest::newRow("5") << 5 << u"Загружено 5 файлов"_s << u"Скачано 5 файлов"_s;
        QTest::newRow("11") << 11 << u"Загружено 11 файлов"_s << u"Скачано 11 файлов"_s;
        QTest::newRow("21") << 21 << u"Загружен 21 файл"_s << u"Скачан 21 файл"_s;
        QTest::newRow("23") << 23 << u"Загружено 23 файла"_s << u"Скачано 23 файла"_s;
        QTest::newRow("112") << 112 << u"Загружено 112 файлов"_s << u"Скачано 112 файлов"_s;
    }

    void batchSummaries()
    {
        QFETCH(int, count);
        QFETCH(QString, upload);
        QFETCH(QString, download);
        // The first argument chooses the direction: false for uploads, true for downloads.
        QCOMPARE(SyncNotifications::doneSummary(false, count), upload);
        QCOMPARE(SyncNotifications::doneSummary(true, count), download);
    }

    void heldDeletionsAreNotifiedOnce()
    {
        StoreFixture fixture({.syncEnabled = true, .globalMode = u"everywhere"_s});
        for (int i = 0; i < 12; ++i)
            fixture.putFile(u"Many/f%1.txt"_s.arg(i), "x");
        AppStore *store = fixture.createSignedIn();
        QVERIFY(store);
        SyncEngine *engine = store->syncEngine();
        auto idle = [engine] { return !engine->isRunning(); };
        // The files have to be on disk first, or emptying the folder later would delete nothing.
        QVERIFY(syncToTheEnd(engine));
        QVERIFY(QFile::exists(engine->syncFolderPath() + u"/Many/f0.txt"_s));

        // Built after the first sync, so nothing from that run can be counted below.
        DesktopNotifier notifier(&fixture.settings());
        SyncNotifications notifications(store, &notifier, [] { return false; });
        // The sync folder emptied under the engine's feet: the deletions wait for a person.
        QVERIFY(QDir(engine->syncFolderPath()).removeRecursively());
        // The folder itself is put back empty, so the engine meets a folder whose files are gone
        // and not a missing folder.
        QVERIFY(QDir().mkpath(engine->syncFolderPath()));
        // The second run finds the same deletions still waiting and must not tell of them again.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(QCoro::waitFor(captureOutcome(engine->syncNow())).ok());
            QVERIFY(QTest::qWaitFor(idle, 10000));
        }
        QVERIFY(engine->pendingDeletions() > 0);
        QVERIFY(flush(notifier));
        QCOMPARE(m_server.shown.size(), 1);
        QCOMPARE(m_server.shown.first().summary, u"Удаление приостановлено"_s);
        // Compared with the engine's own count, so the test does not fix how many deletions are
        // held.
        QVERIFY(m_server.shown.first().body.contains(fileCountText(engine->pendingDeletions())));
    }
    void returnedFilesAreNotified()
    {
        StoreFixture fixture({.syncEnabled = true, .globalMode = u"everywhere"_s});
        fixture.putFile(u"Docs/plan.txt"_s, "plan");
        fixture.putFile(u"Docs/other.txt"_s, "other");
        AppStore *store = fixture.createSignedIn();
        QVERIFY(store);
        SyncEngine *engine = store->syncEngine();
        QVERIFY(syncToTheEnd(engine));
        const QString local = engine->syncFolderPath() + u"/Docs/plan.txt"_s;
        QVERIFY(QFile::exists(local));

        DesktopNotifier notifier(&fixture.settings());
        // The window counts as active here, yet the notification is expected: unlike finished
        // uploads, returned files are told in either case.
        SyncNotifications notifications(store, &notifier, [] { return true; });
        // Only one of the two files goes, so the folder does not look emptied as in
        // heldDeletionsAreNotifiedOnce(); the next sync downloads the file again.
        QVERIFY(QFile::remove(local));
        QVERIFY(syncToTheEnd(engine));
        QVERIFY(QFile::exists(local));
        QVERIFY(flush(notifier));
        QCOMPARE(m_server.shown.size(), 1);
        QCOMPARE(m_server.shown.first().summary, u"Удалённые файлы вернулись из облака"_s);
        QVERIFY(m_server.shown.first().body.startsWith(u"plan.txt: "_s));
        // Kept: no second word about them.
        engine->keepReturnedFiles();
        QVERIFY(flush(notifier));
        QCOMPARE(m_server.shown.size(), 1);
    }

    void aConflictCopyIsNotified()
    {
        StoreFixture fixture({.syncEnabled = true, .globalMode = u"everywhere"_s});
        fixture.putFile(u"Docs/plan.txt"_s, "first");
        AppStore *store = fixture.createSignedIn();
        QVERIFY(store);
        SyncEngine *engine = store->syncEngine();
        QVERIFY(syncToTheEnd(engine));
        const QString local = engine->syncFolderPath() + u"/Docs/plan.txt"_s;
        QVERIFY(QFile::exists(local));

        DesktopNotifier notifier(&fixture.settings());
        // As with returned files, an active window does not hold this notification back.
        SyncNotifications notifications(store, &notifier, [] { return true; });
        // Both sides edit the file differently before the next run.
        fixture.putFile(u"Docs/plan.txt"_s, "the cloud's edit");
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // 30 bytes, against 5 in the first version and 16 in the cloud's edit, so the change shows
        // in the size even if the file times are too close to tell apart.
        file.write("a local edit of another length");
        // Writes out QFile's buffer; without this the sync could read a file that is still empty.
        file.close();
        QVERIFY(syncToTheEnd(engine));
        QVERIFY(flush(notifier));
        QCOMPARE(m_server.shown.size(), 1);
        QCOMPARE(m_server.shown.first().summary, u"Конфликт синхронизации"_s);
        QVERIFY(m_server.shown.first().body.contains(u"«plan.txt»"_s));
        // Only the fixed beginning of the conflict mark is checked, not what follows it.
        QVERIFY(m_server.shown.first().body.contains(u"(конфликт "_s));
    }
};

// The .moc include below is needed because classes with Q_OBJECT are defined in this .cpp itself.
QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
