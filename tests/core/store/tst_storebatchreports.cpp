/*
 * Moves a list of files to the trash through AppStore against the fixture's server, once with
 * every file present and once with one missing, and checks the final messages. A full success
 * leaves only a status message with the count; a partial one leaves only an error message with the
 * count and the name that failed.
 */
#include "storefixture.h"

#include "asynctest.h"
#include "devserver.h"

#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

// An action on many rows reports on all of them, not only on the last.
class TestStoreBatchReports : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void elevenFilesToTheTrash()
    {
        StoreFixture f;
        QList<DiskResource> files;
        for (int i = 0; i < 11; ++i) {
            const QString name = u"файл%1.txt"_s.arg(i);
            f.putFile(name);
            files << StoreFixture::resource(u"disk:/"_s + name);
        }
        AppStore *store = f.createSignedIn();
        // Drops the requests made while signing in, so the listing count below covers the batch
        // alone: eleven moves, one listing.
        f.server().clearRequests();
        runTask(store->moveAllToTrash(files));
        QCOMPARE(store->statusMessage(), u"В Корзину перемещено объектов: 11"_s);
        QVERIFY(!store->errorMessage());
        QVERIFY(store->items().isEmpty());
        QCOMPARE(f.server().requestCount(u"GET /v1/disk/resources"_s), 1); // one reload
    }

    void someFail()
    {
        StoreFixture f;
        QList<DiskResource> files;
        for (const QString &name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}) {
            f.putFile(name);
            files << StoreFixture::resource(u"disk:/"_s + name);
        }
        files << StoreFixture::resource(u"disk:/нет.txt"_s);
        AppStore *store = f.createSignedIn();
        // Leaves a success message behind, so its absence after the batch shows that the failure
        // cleared it.
        runTask(store->createFolder(u"Новая"_s));
        QVERIFY(store->statusMessage());
        runTask(store->moveAllToTrash(files));
        QVERIFY(!store->statusMessage()); // no success over the failure
        QCOMPARE(store->errorMessage(),
                 u"В Корзину перемещено объектов: 3 из 4. Не удалось: «нет.txt»: Не удалось найти запрошенный ресурс"_s);
        QVERIFY(!f.existsOnDisk(u"a.txt"_s) && !f.existsOnDisk(u"c.txt"_s));
    }
};

QTEST_GUILESS_MAIN(TestStoreBatchReports)
#include "tst_storebatchreports.moc"
