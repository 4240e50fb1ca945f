// Publishing, withdrawing and copying public links.

#include "storefixture.h"

#include "api/diskapiclient.h"
#include "asynctest.h"
#include "devserver.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks how AppStore sets up a share sheet for a resource, publishes it with the chosen settings,
// copies its link and withdraws it. Each test builds its own StoreFixture, which supplies the
// server, the desktop with its clipboard and the store, so no state passes from one test to the
// next. The calls that publish, copy or withdraw return tasks, and runTask drives them to their
// end before the assertions read the store, the clipboard and the server's recorded requests.
// Where requests are examined after a sign-in, the record is cleared first, because signing in has
// already listed the folder.
class TestAppStoreSharing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void prepareShare_data();
    void prepareShare();
    void copyExistingLinkNeedsNoService();
    void copyUnpublishedPublishesWithDefaults();
    void publishSendsTheEditedSettings();
    void failedPublishChangesNothingElse();
    void unpublishKeepsTheSheetsLink();
};

void TestAppStoreSharing::prepareShare_data()
{
    QTest::addColumn<std::optional<QString>>("publicUrl");
    QTest::newRow("published") << std::optional<QString>(u"https://links.example/d/KEY"_s);
    QTest::newRow("not published") << std::optional<QString>();
}

void TestAppStoreSharing::prepareShare()
{
    QFETCH(std::optional<QString>, publicUrl);
    StoreFixture f;
    AppStore *store = f.createStore();
    ShareAccessSettings edited;
    edited.rights = ShareRight::Write;
    edited.password = u"secret"_s;
    store->setShareSettings(edited); // abandoned edits of an earlier sheet

    DiskResource resource = StoreFixture::resource(u"disk:/a.txt"_s);
    resource.publicUrl = publicUrl;
    store->prepareShare(resource);
    QCOMPARE(store->shareTarget(), resource);
    // A default-built value is what a new sheet starts from. This fails if Write or the password
    // set above survives, which would publish one file with settings typed for another.
    QCOMPARE(store->shareSettings(), ShareAccessSettings{});
    QCOMPARE(store->shareURL(), publicUrl);
    QVERIFY(store->showShareSheet());
}

void TestAppStoreSharing::copyExistingLinkNeedsNoService()
{
    StoreFixture f;
    AppStore *store = f.createStore(); // no client at all
    // No such file is put on the server, so the copied link can come from nowhere but publicUrl.
    DiskResource resource = StoreFixture::resource(u"disk:/a.txt"_s);
    resource.publicUrl = u"https://links.example/d/KEY"_s;
    runTask(store->copyPublicLink(resource));
    QCOMPARE(f.desktop().clipboard, u"https://links.example/d/KEY"_s);
    QCOMPARE(store->statusMessage(), u"Ссылка скопирована"_s);
    QCOMPARE(f.server().requests().size(), 0);
}

void TestAppStoreSharing::copyUnpublishedPublishesWithDefaults()
{
    StoreFixture f;
    f.putFile(u"a.txt"_s);
    AppStore *store = f.createSignedIn();
    DiskResource resource = store->items().first();
    // The optional now holds a value, an empty string, so testing has_value() alone would take it
    // for a link and skip the publishing.
    resource.publicUrl = QString(); // empty counts as none
    f.server().clearRequests();

    runTask(store->copyPublicLink(resource));
    const auto publishes = f.server().requests(u"PUT /v1/disk/resources/publish"_s);
    QCOMPARE(publishes.size(), 1);
    QCOMPARE(publishes.first().queryItem(u"path"_s), u"disk:/a.txt"_s);
    // Comparing with the client's own body pins which settings are sent, not how they are written
    // out.
    QCOMPARE(publishes.first().body, DiskAPIClient::publishBody(ShareAccessSettings{}));
    const QString key = f.server().publicKeyFor(u"disk:/a.txt"_s);
    QVERIFY(!key.isEmpty());
    QVERIFY(f.desktop().clipboard.contains(key));
    QCOMPARE(store->shareURL(), f.desktop().clipboard);
    // It says the file is public now, not only that a link was copied.
    QCOMPARE(store->statusMessage(), u"Опубликовано: ссылка скопирована, по ней откроет любой, у кого она есть"_s);
    // Copying fills shareURL without opening the sheet.
    QVERIFY(!store->showShareSheet());
    const auto reads = f.server().requests(u"GET /v1/disk/resources"_s);
    QVERIFY(std::any_of(reads.cbegin(), reads.cend(),
                        [](const auto &r) { return r.queryItem(u"path"_s) == u"disk:/"_s; })); // reloaded
    QCOMPARE(store->items().first().publicUrl, f.desktop().clipboard);
}

void TestAppStoreSharing::publishSendsTheEditedSettings()
{
    StoreFixture f;
    f.putFile(u"a.txt"_s);
    AppStore *store = f.createSignedIn();
    // This has to come before setShareSettings, because it resets the settings to their defaults.
    // In the other order the defaults would be published.
    store->prepareShare(store->items().first());
    ShareAccessSettings edited;
    edited.rights = ShareRight::ReadWithPassword;
    edited.password = u"пароль"_s;
    edited.availableUntilSeconds = 3600;
    store->setShareSettings(edited);
    f.server().clearRequests();

    runTask(store->publishShare());
    QCOMPARE(f.server().requests(u"PUT /v1/disk/resources/publish"_s).first().body,
             DiskAPIClient::publishBody(edited));
    // QVERIFY leaves the test on failure, so the dereference below is not reached with an empty
    // optional.
    QVERIFY(store->shareURL());
    QCOMPARE(f.desktop().clipboard, *store->shareURL());
    QVERIFY(store->showShareSheet()); // publishing leaves the sheet open
    QVERIFY(!store->shareTarget()->publicUrl); // the target keeps the link it had when chosen
}

void TestAppStoreSharing::failedPublishChangesNothingElse()
{
    StoreFixture f;
    AppStore *store = f.createSignedIn();
    store->prepareShare(StoreFixture::resource(u"disk:/missing.txt"_s));
    // A known text shows that the failed publish neither replaced nor cleared the clipboard.
    f.desktop().clipboard = u"before"_s;

    runTask(store->publishShare());
    QCOMPARE(store->errorMessage(), u"Не удалось найти запрошенный ресурс"_s);
    QCOMPARE(f.desktop().clipboard, u"before"_s);
    QVERIFY(!store->shareURL());
    QVERIFY(!store->statusMessage());
}

void TestAppStoreSharing::unpublishKeepsTheSheetsLink()
{
    StoreFixture f;
    f.putFile(u"a.txt"_s);
    // Published before the sign-in, so the first listing already carries the link.
    f.server().publish(u"disk:/a.txt"_s);
    AppStore *store = f.createSignedIn();
    const DiskResource published = store->items().first();
    QVERIFY(published.publicUrl);
    store->prepareShare(published);

    runTask(store->unpublishShare(published));
    QCOMPARE(store->statusMessage(), u"Публичный доступ закрыт"_s);
    // The sheet works on a snapshot: its link and target stay as they were, while the server's key
    // and the reloaded row lose theirs.
    QCOMPARE(store->shareURL(), published.publicUrl);
    QCOMPARE(store->shareTarget(), published);
    QVERIFY(f.server().publicKeyFor(u"disk:/a.txt"_s).isEmpty());
    QVERIFY(!store->items().first().publicUrl); // reloaded
}

QTEST_GUILESS_MAIN(TestAppStoreSharing)
#include "tst_appstoresharing.moc"
