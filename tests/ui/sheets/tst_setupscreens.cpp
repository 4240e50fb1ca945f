#include "cloudchangebefore.h"
#include "storefixture.h"
#include "../screenshotfolder.h"

#include "devserver.h"

#include "app/appearance.h"
#include "main/filebrowser.h"
#include "main/filetablemodel.h"
#include "main/filetableview.h"
#include "sheets/syncsetupdialog.h"
#include "sync/syncengine.h"

#include <QLabel>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

// Renders the first sign-in's sync step (with the demo disk's figures) and the file table's
// sync states (synced, waiting, transferring, failed, only in the cloud, a mode of its own) in both
// schemes. With NIMBREL_SCREENSHOT_DIR set the pictures are saved there
// (scripts/screenshots-panels.sh).
class TestSetupScreens : public QObject
{
    Q_OBJECT

private:
    ScreenshotFolder m_shots;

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
        StoreFixture fixture(StoreFixture::Options{.syncEnabled = false});
        fixture.server().populateDemo();
        fixture.putFile(u"Смета"_s, "в облаке файл");
        AppStore *store = fixture.createSignedIn();
        QVERIFY(store);

        SyncSetupDialog step(store);
        step.show();
        QTRY_VERIFY_WITH_TIMEOUT(!step.isComputing(), 10000);
        QVERIFY(step.figures(SyncMode::everywhere)->text().startsWith(u"Будет скачано: "_s));
        save(&step, u"sync-setup-"_s + scheme);
        step.hide();

        // The states: the disk everywhere but Фото, synced once; then Музыка waits and comes
        // down slowly, Проекты is kept on the computer only and waits.
        SyncEngine *engine = store->syncEngine();
        engine->setGlobalMode(SyncMode::everywhere);
        engine->setMode(SyncMode::cloudOnly, u"disk:/Фото"_s);
        engine->setMode(SyncMode::cloudOnly, u"disk:/Музыка"_s);
        // The cloud's file changes between the listing and its download: that one fails.
        DevServer *server = &fixture.server();
        engine->setBeforeActionHook(
            [server](SyncRunStep step) { return changeCloudBeforeDownload(server, u"/Смета"_s, std::move(step)); });
        engine->setSyncEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(!engine->isRunning() && engine->lastSyncDate().isValid(), 15000);
        QCOMPARE(engine->state().kind(), SyncState::Kind::error);
        QCOMPARE(engine->failedItems().size(), 1);
        engine->setSyncEnabled(false);
        engine->setMode(SyncMode::computerOnly, u"disk:/Проекты"_s);
        QVERIFY(QDir(engine->syncFolderPath() + u"/Проекты"_s).removeRecursively());

        FileBrowser browser(store, {});
        browser.resize(760, 300);
        browser.show();
        QTRY_VERIFY(browser.model()->rowCount() >= 6);
        DevServer::Fault slow;
        slow.delayMs = 4000;
        fixture.server().addFault(u"GET /v1/disk/resources/download"_s, slow, -1);
        engine->setMode(SyncMode::everywhere, u"disk:/Музыка"_s);
        engine->setSyncEnabled(true);
        const int music = browser.model()->rowOf(u"disk:/Музыка"_s);
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.model()->index(music, FileTableModel::SyncColumn).data(FileTableModel::SyncStateRole).toString(),
            u"transferring"_s, 5000);
        save(&browser, u"sync-states-"_s + scheme);
        fixture.server().clearFaults();
        QTRY_VERIFY_WITH_TIMEOUT(!engine->isRunning(), 15000);
    }
};

QTEST_MAIN(TestSetupScreens)
#include "tst_setupscreens.moc"
