#include "cloudchangebefore.h"
#include "storefixture.h"

#include "devserver.h"

#include "main/filetablemodel.h"
#include "sync/syncengine.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

// The "Синхр." column with the engine behind it: where each row stands (waiting, transferring,
// synced, only in the cloud, failed) and the mode where it is not the folder's own.
class TestSyncStateColumn : public QObject
{
    Q_OBJECT

private:
    static QString cell(const FileTableModel &model, const QString &path, int role = Qt::DisplayRole)
    {
        const int row = model.rowOf(path);
        return row < 0 ? u"<no row>"_s : model.index(row, FileTableModel::SyncColumn).data(role).toString();
    }

private Q_SLOTS:
    void statesFollowTheSyncFolder()
    {
        StoreFixture fixture(StoreFixture::Options{.syncEnabled = false, .globalMode = u"everywhere"_s});
        fixture.putFile(u"Docs/a.txt"_s, "aaa");
        fixture.putFile(u"Music/m.mp3"_s, "mmmm");
        fixture.putFile(u"top.txt"_s, "top");
        fixture.putFile(u"clash"_s, "a file in the cloud");
        AppStore *store = fixture.createSignedIn();
        QVERIFY(store);
        SyncEngine *engine = store->syncEngine();
        engine->setMode(SyncMode::cloudOnly, u"disk:/Music"_s);
        engine->setMode(SyncMode::computerOnly, u"disk:/Docs"_s);

        FileTableModel model;
        model.setItems(store->items());
        model.setPolicy(engine->policy());
        model.setItemStates(engine);
        QCOMPARE(model.rowCount(), 4);
        // The cloud's "clash" changes between the listing and its download: the run fails it.
        DevServer *server = &fixture.server();
        engine->setBeforeActionHook(
            [server](SyncRunStep step) { return changeCloudBeforeDownload(server, u"/clash"_s, std::move(step)); });

        // Nothing is here yet; the folder kept in the cloud says so, the others wait.
        QCOMPARE(cell(model, u"disk:/top.txt"_s, FileTableModel::SyncStateRole), u"waiting"_s);
        QCOMPARE(cell(model, u"disk:/top.txt"_s), u"Ожидает"_s);
        QCOMPARE(cell(model, u"disk:/Docs"_s), u"Ожидает · На компьютере"_s);
        QCOMPARE(cell(model, u"disk:/Music"_s), u"В облаке"_s);
        QVERIFY(cell(model, u"disk:/Docs"_s, Qt::ToolTipRole).contains(u"Режим: Только на компьютере (свой)"_s));

        // While the file comes down it is transferring.
        DevServer::Fault slow;
        slow.delayMs = 3000;
        fixture.server().addFault(u"GET /v1/disk/resources/download"_s, slow, -1);
        engine->setSyncEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(
            [&] {
                model.invalidateItemStates();
                return cell(model, u"disk:/top.txt"_s, FileTableModel::SyncStateRole);
            }(),
            u"transferring"_s, 8000);
        fixture.server().clearFaults();
        QTRY_VERIFY_WITH_TIMEOUT(!engine->isRunning() && engine->lastSyncDate().isValid(), 15000);
        QCOMPARE(engine->state().kind(), SyncState::Kind::error);

        model.invalidateItemStates();
        QCOMPARE(cell(model, u"disk:/top.txt"_s), u"Синхронизирован"_s);
        QCOMPARE(cell(model, u"disk:/Docs"_s), u"Синхронизирован · На компьютере"_s);
        QCOMPARE(cell(model, u"disk:/Music"_s, FileTableModel::SyncStateRole), u"cloudOnly"_s);
        QCOMPARE(cell(model, u"disk:/clash"_s), u"Ошибка"_s);
        QVERIFY2(cell(model, u"disk:/clash"_s, Qt::ToolTipRole).contains(u"не совпадает"_s),
                 qPrintable(cell(model, u"disk:/clash"_s, Qt::ToolTipRole)));

        // A local copy that is not the cloud's waits for the next run.
        QFile local(engine->syncFolderPath() + u"/top.txt"_s);
        QVERIFY(local.open(QIODevice::Append));
        local.write("more");
        local.close();
        model.invalidateItemStates();
        QCOMPARE(cell(model, u"disk:/top.txt"_s, FileTableModel::SyncStateRole), u"waiting"_s);
    }

    // An excluded name says so whatever its mode or the sync folder hold, and the column follows
    // the rules when they change.
    void excludedEntriesSayExcluded()
    {
        StoreFixture fixture(StoreFixture::Options{.syncEnabled = false, .globalMode = u"everywhere"_s});
        fixture.putFile(u"draft.tmp"_s, "tmp");
        fixture.putFile(u"cache/c.bin"_s, "cc");
        fixture.putFile(u"Docs/cache.txt"_s, "not a folder");
        fixture.putFile(u"keep.txt"_s, "keep");
        AppStore *store = fixture.createSignedIn();
        QVERIFY(store);
        SyncEngine *engine = store->syncEngine();
        engine->setIgnorePatterns({u"*.tmp"_s, u"cache/"_s});
        engine->setMode(SyncMode::computerOnly, u"disk:/draft.tmp"_s);
        // A local file that would otherwise read as synced.
        QVERIFY(QDir().mkpath(engine->syncFolderPath()));
        QFile local(engine->syncFolderPath() + u"/draft.tmp"_s);
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write("tmp");
        local.close();

        FileTableModel model;
        model.setItems(store->items());
        model.setPolicy(engine->policy());
        model.setItemStates(engine);
        QCOMPARE(cell(model, u"disk:/draft.tmp"_s, FileTableModel::SyncStateRole), u"excluded"_s);
        QCOMPARE(cell(model, u"disk:/draft.tmp"_s), u"исключён"_s);
        QCOMPARE(cell(model, u"disk:/draft.tmp"_s), engine->excludedStateText());
        QCOMPARE(cell(model, u"disk:/cache"_s, FileTableModel::SyncStateRole), u"excluded"_s);
        QCOMPARE(cell(model, u"disk:/keep.txt"_s, FileTableModel::SyncStateRole), u"waiting"_s);
        QCOMPARE(cell(model, u"disk:/Docs"_s, FileTableModel::SyncStateRole), u"waiting"_s);

        // Inside an excluded folder, an entry is excluded too; a file named like the folder is not.
        const QString root = store->currentPath();
        const auto listed = [&](const QString &folder, const QString &path) {
            store->navigate(folder);
            return QTest::qWaitFor([&] {
                model.setItems(store->items());
                return model.rowOf(path) >= 0;
            }, 5000);
        };
        QVERIFY(listed(u"disk:/cache"_s, u"disk:/cache/c.bin"_s));
        QCOMPARE(cell(model, u"disk:/cache/c.bin"_s, FileTableModel::SyncStateRole), u"excluded"_s);
        QVERIFY(listed(u"disk:/Docs"_s, u"disk:/Docs/cache.txt"_s));
        QCOMPARE(cell(model, u"disk:/Docs/cache.txt"_s, FileTableModel::SyncStateRole), u"waiting"_s);

        // Without the rule, the local copy counts again.
        engine->setIgnorePatterns({u"cache/"_s});
        QVERIFY(listed(root, u"disk:/draft.tmp"_s));
        QCOMPARE(cell(model, u"disk:/draft.tmp"_s, FileTableModel::SyncStateRole), u"synced"_s);
        QCOMPARE(cell(model, u"disk:/draft.tmp"_s), u"Синхронизирован · На компьютере"_s);
    }
};

QTEST_MAIN(TestSyncStateColumn)
#include "tst_syncstatecolumn.moc"
