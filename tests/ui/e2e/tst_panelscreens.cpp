/*
 * Takes one fixture through signed-out, synced, paused, shared and logged-out states and saves the
 * matching widget at each stop, once per colour scheme. One run of render() does it all in
 * sequence, so a picture depends on what the earlier steps left in the store; logout() therefore
 * comes after everything that needs an account. File names are built from widget, state and
 * scheme, which keeps the schemes from overwriting each other.
 */
#include "storefixture.h"
#include "../screenshotfolder.h"

#include "devserver.h"

#include "menubar/menubarview.h"
#include "menubar/tasksview.h"
#include "sheets/ignoreruleseditor.h"
#include <QDialog>
#include "sheets/preferencesview.h"
#include "sheets/sharesheetview.h"

#include "app/appearance.h"
#include "sync/syncengine.h"
#include "sync/syncmode.h"
#include "sync/syncpause.h"

#include <QDir>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

// Renders the tray panel, the task list, the share sheet and every preferences tab in both
// schemes, checking the fixed sizes. With NIMBREL_SCREENSHOT_DIR set, the pictures are saved
// there as PNG (scripts/screenshots-panels.sh runs this under Xvfb).
class TestPanelScreens : public QObject
{
    Q_OBJECT

private:
    ScreenshotFolder m_shots;

    // QVERIFY returns only from this helper: a picture that can't be saved fails the test, but
    // render() carries on with the next step.
    void save(QWidget *widget, const QString &name) { QVERIFY(m_shots.save(widget, name)); }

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
        fixture.putFile(u"Документы/отчёт.pdf"_s, "pdf");
        fixture.putFile(u"Фото/cat.jpg"_s, "jpg");
        fixture.server().setQuota(10'000'000'000);
        fixture.putFile(u"big.bin"_s, QByteArray(3'000'000, 'x'));

        {
            MenuBarView signedOut(fixture.createStore());
            signedOut.show();
            // Compared before adjustSize(), so this is the width the panel gives itself.
            QCOMPARE(signedOut.width(), MenuBarView::panelWidth);
            signedOut.adjustSize();
            save(&signedOut, u"panel-signed-out-"_s + scheme);
            // The sheet may not exist yet when the panel is shown, hence the null check before
            // isVisible().
            QTRY_VERIFY(signedOut.loginSheet() && signedOut.loginSheet()->isVisible());
            save(signedOut.loginSheet(), u"panel-sign-in-sheet-"_s + scheme);
        }

        AppStore *store = fixture.createSignedIn();
        SyncEngine *engine = store->syncEngine();
        // The modes are set while sync is still off, so that the first run already follows them.
        engine->setMode(SyncMode::everywhere, u"/Фото"_s);
        engine->setMode(SyncMode::cloudOnly, u"/Документы/2024"_s);
        engine->setGlobalMode(SyncMode::everywhere);
        engine->setSyncEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(engine->state().kind(), SyncState::Kind::success, 10000);

        MenuBarView panel(store);
        panel.show();
        panel.adjustSize();
        save(&panel, u"panel-"_s + scheme);
        engine->pause()->pause(SyncPause::Length::oneHour);
        // The paused panel may need another height than the running one, so it is measured again.
        panel.adjustSize();
        save(&panel, u"panel-paused-"_s + scheme);
        engine->pause()->resume();
        // Waits for sync to settle, or the following pictures could catch it halfway.
        QTRY_COMPARE_WITH_TIMEOUT(engine->state().kind(), SyncState::Kind::success, 10000);

        TasksView tasks(store);
        tasks.resize(520, 300);
        tasks.show();
        save(&tasks, u"tasks-"_s + scheme);

        // Works on a copy of the listed record: the link is set on the copy alone, since publish()
        // is called on the server directly and not through the store.
        DiskResource published;
        for (const DiskResource &item : store->items()) {
            if (item.path == u"disk:/big.bin"_s)
                published = item;
        }
        published.publicUrl = fixture.server().origin().toString() + u"/d/"_s + fixture.server().publish(published.path);
        store->prepareShare(published);
        {
            ShareSheetView sheet(store);
            sheet.show();
            QCOMPARE(sheet.width(), ShareSheetView::sheetWidth);
            save(&sheet, u"share-sheet-published-"_s + scheme);
        }
        // A record built by hand with no link set on it, for the sheet of an item not yet shared.
        store->prepareShare(StoreFixture::resource(u"disk:/Документы/отчёт.pdf"_s));
        {
            ShareSheetView sheet(store);
            sheet.show();
            save(&sheet, u"share-sheet-"_s + scheme);
        }

        QWidget window;
        window.setWindowTitle(u"Настройки"_s);
        auto *preferences = new PreferencesView(store, &window);
        preferences->setFixedSize(520, 420);
        window.setFixedSize(520, 420);
        window.show();
        // Names follow the tab order. value(i) gives an empty string past the end, so a sixth tab
        // would be saved with two hyphens in a row instead of stopping the test.
        const QStringList names = {u"general"_s, u"sync"_s, u"account"_s, u"network"_s, u"about"_s};
        for (int i = 0; i < preferences->tabs()->count(); ++i) {
            preferences->tabs()->setCurrentIndex(i);
            save(&window, u"preferences-"_s + names.value(i) + u'-' + scheme);
        }
        preferences->tabs()->setCurrentIndex(0);
        QDialog *exclusions = IgnoreRulesEditor::openSheet(store->syncEngine(), &window);
        save(exclusions, u"preferences-exclusions-"_s + scheme);
        exclusions->close();
        store->logout();
        // Index 2 is the account tab, as in the list of names above.
        preferences->tabs()->setCurrentIndex(2);
        save(&window, u"preferences-account-signed-out-"_s + scheme);
    }
};

QTEST_MAIN(TestPanelScreens)
#include "tst_panelscreens.moc"
