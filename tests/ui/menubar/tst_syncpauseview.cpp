// Pausing and resuming from the tray panel and the preferences, and the preferences' line
// about the folder watcher.

#include "storefixture.h"

#include "menubar/menubarbutton.h"
#include "menubar/menubarview.h"
#include "menubar/statusdot.h"
#include "menubar/tonelabel.h"
#include "sheets/preferencesview.h"

#include "store/appstore.h"
#include "sync/syncengine.h"
#include "sync/syncfolderwatcher.h"
#include "sync/syncpause.h"

#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Triggers the entry by its exact text without opening the menu, so no popup has to be shown or
// closed. It stops at the first match.
void choose(QMenu *menu, const QString &text)
{
    QVERIFY(menu);
    for (QAction *action : menu->actions()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    // Reached only when no entry matched. Like the check above, it ends this helper and not the
    // calling test.
    QFAIL(qPrintable(u"no menu entry "_s + text));
}

} // namespace

class TestSyncPauseView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void panelPausesAndResumes();
    void preferencesPauseAndWatcherStatus();
};

// The two rows take turns: exactly one of pause and resume is shown at a time, and each change
// must be visible as soon as the action returns.
void TestSyncPauseView::panelPausesAndResumes()
{
    StoreFixture fixture;
    AppStore *store = fixture.createSignedIn();
    MenuBarView view(store);
    auto *status = view.findChild<ToneLabel *>(u"statusLabel"_s);
    auto *pauseRow = view.findChild<MenuBarButton *>(u"pauseButton"_s);
    auto *resumeRow = view.findChild<MenuBarButton *>(u"resumeButton"_s);
    QVERIFY(pauseRow && resumeRow);
    QCOMPARE(pauseRow->title(), u"Приостановить синхронизацию"_s);
    QCOMPARE(status->text(), u"Готово"_s);
    QVERIFY(!pauseRow->isHidden());
    QVERIFY(resumeRow->isHidden());

    auto *menu = view.findChild<QMenu *>(u"syncPauseMenu"_s);
    QStringList entries;
    for (QAction *action : menu->actions())
        entries << action->text();
    QCOMPARE(entries, QStringList({u"На 1 час"_s, u"До завтра"_s, u"До возобновления"_s}));

    // The entry with a time limit is chosen because only then does the status line name an end
    // time; the open-ended one is covered in the preferences test.
    choose(menu, u"На 1 час"_s);
    SyncPause *pause = store->syncEngine()->pause();
    QVERIFY(pause->isPaused());
    // The expected time is read back from the pause itself, in local time, so the test does not
    // depend on the clock or on how long it takes.
    QCOMPARE(status->text(), u"Синхронизация приостановлена до "_s
                                 + pause->pausedUntil().toLocalTime().toString(u"HH:mm"_s));
    QCOMPARE(view.findChild<StatusDot *>()->tone(), PanelStyle::Tone::Secondary);
    QVERIFY(pauseRow->isHidden());
    QVERIFY(!resumeRow->isHidden());
    // Stored where the next start and the command line read it.
    QVERIFY(fixture.settings().contains(SyncPause::settingsKey));

    resumeRow->click();
    QVERIFY(!pause->isPaused());
    QCOMPARE(status->text(), u"Готово"_s);
    QVERIFY(!pauseRow->isHidden());
    // Resuming removes the stored key altogether, so a later start finds no pause to restore.
    QVERIFY(!fixture.settings().contains(SyncPause::settingsKey));
}

void TestSyncPauseView::preferencesPauseAndWatcherStatus()
{
    StoreFixture fixture;
    AppStore *store = fixture.createStore();
    PreferencesView view(store);
    auto *pauseButton = view.findChild<QPushButton *>(u"pauseButton"_s);
    auto *resumeButton = view.findChild<QPushButton *>(u"resumeButton"_s);
    auto *pauseStatus = view.findChild<ToneLabel *>(u"pauseStatus"_s);
    auto *watcherStatus = view.findChild<ToneLabel *>(u"watcherStatus"_s);
    QVERIFY(pauseButton && resumeButton && pauseStatus && watcherStatus);

    // The button's own menu is used here. An open-ended pause shows the plain text without a time,
    // and resuming leaves the line empty.
    choose(pauseButton->menu(), u"До возобновления"_s);
    QCOMPARE(pauseStatus->text(), u"Синхронизация приостановлена"_s);
    QVERIFY(pauseButton->isHidden());
    QVERIFY(!resumeButton->isHidden());
    resumeButton->click();
    QVERIFY(pauseStatus->text().isEmpty());
    QVERIFY(!pauseButton->isHidden());

    // Not watching before the engine starts; then watching; then short of watches.
    QCOMPARE(watcherStatus->text(), u"Отслеживание изменений: выключено"_s);
    // The test drives the engine's watcher directly, so sync need not run for the preferences line
    // to change.
    SyncFolderWatcher *watcher = store->syncEngine()->watcher();
    const QString folder = store->syncEngine()->syncFolderPath();
    QVERIFY(QDir().mkpath(folder + u"/A/B"_s));
    QVERIFY(watcher->watch(folder));
    QCOMPARE(watcherStatus->text(), u"Отслеживание изменений: работает"_s);
    // Stopped first, so that the next watch starts from nothing and the new limit applies to the
    // whole folder tree.
    watcher->stop();
    watcher->setMaxWatches(1);
    // Must come before the call that warns, and Qt Test fails the test if the warning does not
    // arrive.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"are not watched"_s));
    QVERIFY(watcher->watch(folder));
    // Three folders are to be watched: the sync folder, A and A/B. With a limit of one, two are
    // left over, which is the count in the text.
    QCOMPARE(watcherStatus->text(), u"Отслеживание изменений: ограничено (2 папки без наблюдения)"_s);
}

QTEST_MAIN(TestSyncPauseView)
#include "tst_syncpauseview.moc"
