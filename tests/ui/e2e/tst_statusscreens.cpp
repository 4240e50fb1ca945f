#include "storefixture.h"
#include "../screenshotfolder.h"

#include "asynctest.h"
#include "devserver.h"

#include "app/appearance.h"
#include "main/filebrowser.h"
#include "main/filetableview.h"
#include "main/mainsplitview.h"
#include "main/pathbar.h"
#include "util/async.h"
#include "menubar/menubarview.h"
#include "menubar/trayicons.h"
#include "platform/syncnotifications.h"
#include "sheets/sharesheetview.h"
#include "store/appstatus.h"
#include "sync/syncengine.h"
#include "sync/syncmode.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Renders what the application says while the service cannot be reached (the panel and the
// main window), a selected row of an unfocused list, the share sheet of a link set up here, the
// tray icon of each status, and the text of a grouped notification, in both schemes. With NIMBREL_SCREENSHOT_DIR set, the pictures are saved there as PNG
// (scripts/screenshots-panels.sh runs this under Xvfb).
class TestStatusScreens : public QObject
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
        StoreFixture fixture;
        fixture.putFile(u"Документы/отчёт.pdf"_s, "pdf");
        fixture.putFile(u"Фото/cat.jpg"_s, "jpg");
        fixture.putFile(u"план.txt"_s, "txt");
        AppStore *store = fixture.createSignedIn();
        store->status()->setRetryInterval(60'000);
        SyncEngine *engine = store->syncEngine();
        engine->setGlobalMode(SyncMode::everywhere);
        engine->setSyncEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(store->status()->kind(), AppStatus::Kind::synced, 10000);

        MainSplitView window(store);
        window.resize(900, 520);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!store->items().isEmpty());
        // A selected row while the list does not have the focus keeps its icon.
        FileTableView *table = window.browser()->findChild<FileTableView *>();
        QVERIFY(table);
        table->selectRow(0);
        window.pathBar()->setFocus();
        save(&window, u"window-inactive-selection-"_s + scheme);

        // A link published here with a password and 7 days, its sheet opened again.
        DiskResource plan;
        for (const DiskResource &item : store->items()) {
            if (item.path == u"disk:/план.txt"_s)
                plan = item;
        }
        store->prepareShare(plan);
        ShareAccessSettings applied;
        applied.password = u"пароль"_s;
        applied.availableUntilSeconds = 604800;
        store->setShareSettings(applied);
        QVERIFY(runTask(store->publishShare()).ok());
        for (const DiskResource &item : store->items()) {
            if (item.path == u"disk:/план.txt"_s)
                plan = item;
        }
        QVERIFY(plan.publicUrl);
        store->prepareShare(plan);
        {
            ShareSheetView sheet(store);
            sheet.show();
            save(&sheet, u"share-sheet-remembered-"_s + scheme);
        }
        store->setShowShareSheet(false);

        // A file deleted here came back from the cloud (deletions are not carried over).
        QVERIFY(QFile::remove(engine->syncFolderPath() + u"/Фото/cat.jpg"_s));
        launchDetached(engine->syncNow(), u"screenshot"_s);
        QTRY_COMPARE_WITH_TIMEOUT(store->status()->kind(), AppStatus::Kind::returned, 10000);
        QTRY_VERIFY(!engine->isRunning());
        {
            MenuBarView returned(store);
            returned.show();
            returned.adjustSize();
            save(&returned, u"panel-returned-"_s + scheme);
        }
        engine->keepReturnedFiles();
        QTRY_COMPARE_WITH_TIMEOUT(store->status()->kind(), AppStatus::Kind::synced, 10000);

        DevServer::Fault cut;
        cut.dropWithoutReply = true;
        fixture.server().addFault(u"* /*"_s, cut, -1);
        launchDetached(engine->syncNow(), u"screenshot"_s);
        QTRY_COMPARE_WITH_TIMEOUT(store->status()->kind(), AppStatus::Kind::offline, 10000);
        save(&window, u"window-offline-"_s + scheme);

        MenuBarView panel(store);
        panel.show();
        panel.adjustSize();
        save(&panel, u"panel-offline-"_s + scheme);
        fixture.server().clearFaults();

        // Every tray icon, in a row, at the size a tray asks for.
        QWidget icons;
        auto *row = new QHBoxLayout(&icons);
        for (AppStatus::Kind kind : {AppStatus::Kind::synced, AppStatus::Kind::syncing, AppStatus::Kind::paused,
                                     AppStatus::Kind::error, AppStatus::Kind::offline}) {
            auto *cell = new QVBoxLayout;
            auto *picture = new QLabel(&icons);
            picture->setPixmap(TrayIcons::forStatus(kind).pixmap(QSize(32, 32)));
            picture->setAlignment(Qt::AlignCenter);
            cell->addWidget(picture);
            cell->addWidget(new QLabel(rawValue(kind), &icons), 0, Qt::AlignCenter);
            row->addLayout(cell);
        }
        icons.show();
        save(&icons, u"tray-icons-"_s + scheme);

        // The text a folder upload of 23 files sends as one notification.
        QStringList names;
        for (int i = 0; i < 23; ++i)
            names << u"файл"_s + QString::number(i).rightJustified(2, u'0') + u".txt"_s;
        QWidget note;
        note.setFixedWidth(360);
        auto *lines = new QVBoxLayout(&note);
        auto *summary = new QLabel(SyncNotifications::doneSummary(false, int(names.size())), &note);
        QFont bold = summary->font();
        bold.setBold(true);
        summary->setFont(bold);
        auto *body = new QLabel(SyncNotifications::listText(names), &note);
        body->setWordWrap(true);
        lines->addWidget(summary);
        lines->addWidget(body);
        note.show();
        save(&note, u"notification-grouped-"_s + scheme);
    }
};

QTEST_MAIN(TestStatusScreens)
#include "tst_statusscreens.moc"
