/*
 * Plants a history file on disk before the store starts, lets the store load it, then runs live
 * transfers against a dev server and saves the tasks section as a picture, once per colour scheme.
 * The order is fixed: the store must exist first because it names the data folder, the file must
 * be written before bootstrap(), and the entries are counted before a new transfer can add to
 * them. Server faults then make one upload fail and slow down the next ones, so that the picture
 * shows a transfer still under way.
 */
#include "storefixture.h"
#include "../screenshotfolder.h"

#include "asynctest.h"
#include "devserver.h"

#include "app/appearance.h"
#include "auth/accountkey.h"
#include "main/mainsplitview.h"
#include "menubar/tasklistmodel.h"
#include "menubar/tasksview.h"
#include "store/activityhistory.h"
#include "sync/syncengine.h"
#include "sync/syncmode.h"
#include "util/async.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Both byte fields get the same number, whatever the state. localPath keeps only the last
// component of the path, so "/Видео/отпуск.mp4" becomes "/home/demo/отпуск.mp4".
QJsonObject row(const QString &kind, const QString &origin, const QString &path, const QString &state,
                qint64 bytes, const QDateTime &at, const QString &error = {})
{
    QJsonObject r{{u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                  {u"kind"_s, kind},
                  {u"origin"_s, origin},
                  {u"path"_s, path},
                  {u"localPath"_s, QString(u"/home/demo/"_s + path.section(u'/', -1))},
                  {u"state"_s, state},
                  {u"bytesDone"_s, double(bytes)},
                  {u"bytesTotal"_s, double(bytes)},
                  {u"startedAt"_s, at.toUTC().toString(Qt::ISODateWithMs)}};
    // A transfer cut short by quitting has no finish time, so a running row is written without
    // one; the other rows end four seconds after they start.
    if (state != u"running")
        r.insert(u"finishedAt"_s, at.addSecs(4).toUTC().toString(Qt::ISODateWithMs));
    if (!error.isEmpty())
        r.insert(u"error"_s, error);
    return r;
}

} // namespace

// Renders the transfer history in the main window: rows of earlier sessions (sync and the
// user's, done, failed with their reason, cancelled, cut short by quitting, a hostile name),
// a failed upload with its retry, and a folder upload on its way with the time left, in both
// schemes. With NIMBREL_SCREENSHOT_DIR set, the pictures are saved there as PNG
// (scripts/screenshots-panels.sh runs this under Xvfb).
class TestHistoryScreens : public QObject
{
    Q_OBJECT

private:
    ScreenshotFolder m_shots;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_shots.open();
    }
    void cleanup() { Appearance::apply(u"system"_s); }

    void render_data()
    {
        ScreenshotFolder::addSchemeRows();
    }

    void render()
    {
        QFETCH(QString, scheme);
        Appearance::apply(scheme);
        StoreFixture fixture;
        fixture.putFile(u"Фото/закат.jpg"_s, QByteArray(1'800'000, 'j'));
        // The store is only created here. bootstrap() is called by hand below, once the history
        // file is in place.
        AppStore *store = fixture.createStore(fixture.serverToken());

        // What earlier sessions left, oldest last.
        const QDateTime now = QDateTime::currentDateTime();
        // The first path holds an escape sequence and U+202E, which turns the text after it right
        // to left: "fdp.exe" would be drawn as "exe.pdf".
        const QJsonArray earlier{
            row(u"download"_s, u"sync"_s, u"disk:/Загрузки/\u001b[31mсчёт\u202Efdp.exe"_s, u"succeeded"_s, 48'000,
                now.addSecs(-3 * 3600)),
            row(u"upload"_s, u"user"_s, u"/Видео/отпуск.mp4"_s, u"running"_s, 350'000'000, now.addDays(-1)),
            row(u"upload"_s, u"sync"_s, u"/Документы/черновик.docx"_s, u"failed"_s, 24'000, now.addDays(-1).addSecs(-600),
                u"Недостаточно места на Диске"_s),
            row(u"download"_s, u"user"_s, u"disk:/Архив/2025.zip"_s, u"cancelled"_s, 0, now.addDays(-2)),
            row(u"download"_s, u"sync"_s, u"disk:/Фото/2024/море.jpg"_s, u"succeeded"_s, 2'400'000, now.addDays(-2).addSecs(-60)),
        };
        // The key comes from the same token the store was created with, which ties the file to
        // this account.
        const QString file = QDir(store->dataFolder()).filePath(u"activity-"_s + accountKey(fixture.serverToken()) + u".json"_s);
        // QFile::open() does not create missing folders.
        QDir().mkpath(store->dataFolder());
        QFile history(file);
        QVERIFY(history.open(QIODevice::WriteOnly));
        history.write(QJsonDocument(QJsonObject{{u"version"_s, 1}, {u"entries"_s, earlier}}).toJson());
        history.close();
        store->bootstrap();
        QVERIFY(fixture.settle());
        // All five planted entries must be there, including the one left as running.
        QCOMPARE(store->history()->entries().size(), earlier.size());

        // This session: a sync download, a failed upload, then a folder on its way.
        SyncEngine *engine = store->syncEngine();
        engine->setGlobalMode(SyncMode::everywhere);
        engine->setSyncEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(engine->state().kind(), SyncState::Kind::success, 10000);
        // Sync goes off before the faults are added, so that no later run meets them or adds rows.
        engine->setSyncEnabled(false);
        DevServer::Fault broken;
        broken.status = 507;
        fixture.server().addFault(u"PUT /transfer/upload/*"_s, broken);
        // The task has to end ok even though the server answers the PUT with 507, Insufficient
        // Storage.
        QVERIFY(runTask(store->uploadFiles({fixture.makeLocalFile(u"отчёт.pdf"_s, QByteArray(300'000, 'p'))}, u"/"_s)).ok());
        QString folder;
        // Each pass yields the same parent folder, so the last value stands for all four files,
        // 6,000,000 bytes together.
        for (int i = 1; i <= 4; ++i)
            folder = QFileInfo(fixture.makeLocalFile(u"Поездка/фото-%1.jpg"_s.arg(i), QByteArray(1'500'000, 'f'))).absolutePath();
        fixture.server().addFault(u"PUT /transfer/upload/*"_s, DevServer::Fault{.delayMs = 1500}, 4);

        MainSplitView window(store);
        window.resize(980, 620);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        store->selectSidebar(SidebarItem::tasks);
        TasksView *view = window.tasksView();
        QTRY_VERIFY(view->isVisible());
        // Started detached, because runTask() would come back only after the upload had ended.
        launchDetached(store->uploadFiles({folder}, u"/"_s), u"screenshot upload"_s);
        QTRY_VERIFY_WITH_TIMEOUT(view->model()->index(0).data(TaskListModel::DetailTextRole).toString().contains(u"осталось"_s),
                                 10000);
        QVERIFY(m_shots.save(&window, u"history-"_s + scheme));
        // The upload has to finish before the window and the fixture go out of scope.
        QTRY_VERIFY_WITH_TIMEOUT(!store->runningTransfer(), 15000);
    }
};

QTEST_MAIN(TestHistoryScreens)
#include "tst_historyscreens.moc"
