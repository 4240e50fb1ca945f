// File operations, opening and revealing, uploads and downloads, sync modes.

#include "storefixture.h"

#include "asynctest.h"
#include "devserver.h"
#include "sync/syncengine.h"
#include "sync/syncmode.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Keeps the order of the list, so a comparison with a whole QStringList also checks how the store
// sorted its rows. Tests that care about one row use contains() instead.
QStringList names(const QList<DiskResource> &items)
{
    QStringList result;
    for (const DiskResource &item : items)
        result.append(item.displayName());
    return result;
}

// The decoded query value of the first request of route.
QString firstQueryItem(DevServer &server, const QString &route, const QString &name)
{
    // The server's log is counted from the last clearRequests(), so "first" means the first
    // request since then. With no such request the result is a null string, and the caller's
    // comparison fails instead of first() being called on an empty list.
    const auto requests = server.requests(route);
    return requests.isEmpty() ? QString() : requests.first().queryItem(name);
}

} // namespace

// Each test builds its own StoreFixture, so no account, file or request carries over from one to
// another. The usual order is to prepare files, sign in, clear the request log, run one store task
// to its end with runTask(), and then compare the requests, the store's messages and the files.
// Clearing after the sign-in matters: its own listing and quota requests would otherwise be
// counted with those of the operation.
class TestAppStoreFileOps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createFolder_data();
    void createFolder();
    void rename_data();
    void rename();
    void refusedNames_data();
    void refusedNames();
    void duplicate_data();
    void duplicate();
    void trashRestoreAndEmpty();
    void failedOperationReportsAndKeepsStatus();
    void operationsWithoutClientDoNothing();
    void open_data();
    void open();
    void reveal();
    void uploadsWithOneFailingItem();
    void uploadTargets_data();
    void uploadTargets();
    void download();
    void folderDownloadIsSavedAsZip();
    void diskUsageReloadsOnceAfterChanges();
    void applySyncModeReportsTheMode();
};

void TestAppStoreFileOps::createFolder_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("requested");
    // The store calls its root "/", but the request has to name the new folder in the service's
    // notation, "disk:/Новая".
    QTest::newRow("in the root") << u"/"_s << u"disk:/Новая"_s;
    QTest::newRow("in a folder") << u"disk:/A"_s << u"disk:/A/Новая"_s;
}

void TestAppStoreFileOps::createFolder()
{
    QFETCH(QString, current);
    QFETCH(QString, requested);
    StoreFixture f;
    f.makeFolder(u"A"_s);
    AppStore *store = f.createSignedIn();
    // A signed-in store already stands in the root, so only the other row needs to navigate.
    if (current != u"/"_s)
        store->navigate(current);
    // Lets the listings of the sign-in and of the navigation finish first; one that arrived later
    // would be logged after the clearing below.
    QVERIFY(f.settle());
    f.server().clearRequests();

    runTask(store->createFolder(u"Новая"_s));
    QCOMPARE(firstQueryItem(f.server(), u"PUT /v1/disk/resources"_s, u"path"_s), requested);
    QCOMPARE(store->statusMessage(), u"Папка «Новая» создана"_s);
    // Only membership is checked, because in the root row the list also holds the folder "A".
    QVERIFY(names(store->items()).contains(u"Новая"_s));
}

void TestAppStoreFileOps::rename_data()
{
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("target"); // empty: no request
    QTest::newRow("new name") << u"y.txt"_s << u"disk:/A/y.txt"_s;
    // Renaming x.txt to x.txt has nothing to change, so the store must not go to the service at
    // all.
    QTest::newRow("same name") << u"x.txt"_s << QString();
}

void TestAppStoreFileOps::rename()
{
    QFETCH(QString, newName);
    QFETCH(QString, target);
    StoreFixture f;
    f.putFile(u"A/x.txt"_s);
    AppStore *store = f.createSignedIn();
    store->navigate(u"disk:/A"_s);
    // navigate() returns before the listing has arrived. Without this wait, first() below could
    // run on an empty list or take a row of the root.
    QTRY_COMPARE_WITH_TIMEOUT(names(store->items()), QStringList{u"x.txt"_s}, 5000);
    const DiskResource file = store->items().first();
    f.server().clearRequests();

    runTask(store->rename(file, newName));
    const auto moves = f.server().requests(u"POST /v1/disk/resources/move"_s);
    if (target.isEmpty()) {
        // Counts requests of every route, not just moves: an unchanged name causes no reload
        // either.
        QCOMPARE(f.server().requests().size(), 0);
        QVERIFY(!store->statusMessage());
        return;
    }
    QCOMPARE(moves.size(), 1);
    QCOMPARE(moves.first().queryItem(u"from"_s), u"disk:/A/x.txt"_s);
    QCOMPARE(moves.first().queryItem(u"path"_s), target);
    // With overwrite off, a name that is already taken comes back as a conflict instead of
    // replacing the other file; failedOperationReportsAndKeepsStatus() relies on that.
    QCOMPARE(moves.first().queryItem(u"overwrite"_s), u"false"_s);
    QCOMPARE(store->statusMessage(), u"Переименовано в «y.txt»"_s);
    // The exact list shows that the folder was read again after the move: the new name is there
    // and x.txt is gone.
    QCOMPARE(names(store->items()), QStringList{u"y.txt"_s});
}

void TestAppStoreFileOps::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    const QString slash = u"Имя не может содержать символ «/»"_s;
    const QString dots = u"Имена «.» и «..» недопустимы"_s;
    const QString control = u"Имя не может содержать управляющие символы"_s;
    QTest::newRow("empty") << QString() << u"Имя не может быть пустым"_s;
    QTest::newRow("slash inside") << u"a/b"_s << slash;
    QTest::newRow("leading slash") << u"/etc"_s << slash;
    // This name holds both dots and a slash, and the slash decides the message. The message about
    // dots belongs to names that are exactly "." or "..".
    QTest::newRow("parent path") << u"../x"_s << slash;
    QTest::newRow("dot") << u"."_s << dots;
    QTest::newRow("dot dot") << u".."_s << dots;
    QTest::newRow("line break") << u"a\nb"_s << control;
    QTest::newRow("escape") << u"a\x1b[31m"_s << control;
    // Delete is code 0x7f, above the printable ASCII characters, so a check for codes below 0x20
    // alone would let it through.
    QTest::newRow("delete") << u"a\x7f"_s << control;
}

// Names the service cannot take as one name are refused before any request, by both the new
// folder and the rename.
void TestAppStoreFileOps::refusedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    StoreFixture f;
    f.putFile(u"A/x.txt"_s);
    AppStore *store = f.createSignedIn();
    store->navigate(u"disk:/A"_s);
    QVERIFY(f.settle());
    // A copy of the rows before the refused operations, compared at the end to show that neither
    // of them changed the list.
    const QList<DiskResource> items = store->items();
    f.server().clearRequests();

    runTask(store->createFolder(name));
    QCOMPARE(store->errorMessage(), error);
    // Both operations give the same error text. Without clearing it in between, the message left
    // by createFolder() would let the rename check pass even if rename() reported nothing.
    runTask(store->loadDirectory(u"disk:/A"_s)); // clears the message
    QVERIFY(!store->errorMessage());
    runTask(store->rename(StoreFixture::resource(u"disk:/A/x.txt"_s), name));
    QCOMPARE(store->errorMessage(), error);
    // The two routes are counted separately because the reload above has itself sent a listing
    // request, so the whole log is not empty here.
    QCOMPARE(f.server().requestCount(u"PUT /v1/disk/resources"_s), 0);
    QCOMPARE(f.server().requestCount(u"POST /v1/disk/resources/move"_s), 0);
    QVERIFY(!store->statusMessage());
    QCOMPARE(store->items(), items);
    QVERIFY(f.existsOnDisk(u"A/x.txt"_s));
}

void TestAppStoreFileOps::duplicate_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("folder");
    // Optional, because a resource without a name and one whose name is present but empty are
    // different inputs; the last row covers the second.
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<QString>("copy");
    QTest::newRow("file with extension") << u"disk:/A/Отчёт.pdf"_s << false << std::optional<QString>()
                                         << u"disk:/A/Отчёт — копия.pdf"_s;
    QTest::newRow("folder") << u"disk:/A/Фото"_s << true << std::optional<QString>() << u"disk:/A/Фото — копия"_s;
    // With no dot in the name there is no extension to keep, so the suffix goes to the very end.
    QTest::newRow("file without extension") << u"disk:/A/README"_s << false << std::optional<QString>()
                                            << u"disk:/A/README — копия"_s;
    // The suffix is put before the last dot only: "data.tar.gz" splits into "data.tar" and ".gz",
    // which gives "data.tar — копия.gz".
    QTest::newRow("empty name uses the path") << u"disk:/A/data.tar.gz"_s << false
                                              << std::optional<QString>(QString())
                                              << u"disk:/A/data.tar — копия.gz"_s;
}

void TestAppStoreFileOps::duplicate()
{
    QFETCH(QString, path);
    QFETCH(bool, folder);
    QFETCH(std::optional<QString>, name);
    QFETCH(QString, copy);
    StoreFixture f;
    // Drops the six characters of "disk:/", since the fixture takes paths relative to the root:
    // "disk:/A/README" becomes "A/README".
    const QString relative = path.mid(6);
    // A folder comes into being through a file inside it, so the copy is made of a folder that has
    // content.
    if (folder)
        f.putFile(relative + u"/inside.jpg"_s);
    else
        f.putFile(relative);
    AppStore *store = f.createSignedIn();
    // Created after the sign-in, so it records just the changes that duplicate() causes.
    QSignalSpy status(store, &AppStore::statusMessageChanged);
    f.server().clearRequests();

    runTask(store->duplicate(StoreFixture::resource(path, folder ? ResourceType::Dir : ResourceType::File, name)));
    const auto copies = f.server().requests(u"POST /v1/disk/resources/copy"_s);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(copies.first().queryItem(u"from"_s), path);
    QCOMPARE(copies.first().queryItem(u"path"_s), copy);
    QCOMPARE(copies.first().queryItem(u"overwrite"_s), u"false"_s);
    QVERIFY(f.existsOnDisk(copy.mid(6)));
    QCOMPARE(status.size(), 0); // a copy reports nothing
    QVERIFY(!store->errorMessage());
}

void TestAppStoreFileOps::trashRestoreAndEmpty()
{
    StoreFixture f;
    f.putFile(u"gone.txt"_s);
    f.putFile(u"kept.txt"_s);
    AppStore *store = f.createSignedIn();
    // Checked without waiting: createSignedIn() returns with the root already listed. It also
    // makes the later list of one row meaningful.
    QCOMPARE(store->items().size(), 2);
    f.server().clearRequests();

    // The name is given but empty, so the "gone.txt" in the status text has to come from the last
    // part of the path.
    runTask(store->moveToTrash(StoreFixture::resource(u"disk:/gone.txt"_s, ResourceType::File, QString())));
    QCOMPARE(firstQueryItem(f.server(), u"DELETE /v1/disk/resources"_s, u"path"_s), u"disk:/gone.txt"_s);
    // This flag is what sends the file to the trash; a permanent deletion would leave nothing to
    // restore below.
    QCOMPARE(firstQueryItem(f.server(), u"DELETE /v1/disk/resources"_s, u"permanently"_s), u"false"_s);
    QCOMPARE(store->statusMessage(), u"«gone.txt» перемещён в Корзину"_s);
    QCOMPARE(names(store->items()), QStringList{u"kept.txt"_s}); // the folder is reloaded
    QCOMPARE(f.server().requestCount(u"GET /v1/disk/trash/resources"_s), 0); // not the trash

    // moveToTrash() does not fetch the trash, as the count above shows, so the list has to be
    // loaded before an item can be taken from it.
    runTask(store->loadTrash());
    QCOMPARE(store->trashItems().size(), 1);
    const DiskResource trashed = store->trashItems().first();
    f.server().clearRequests();
    runTask(store->restoreFromTrash(trashed));
    // The path to restore is the one the trash listing gave, not the file's former path on the
    // disk.
    QCOMPARE(firstQueryItem(f.server(), u"PUT /v1/disk/trash/resources/restore"_s, u"path"_s), trashed.path);
    QCOMPARE(store->statusMessage(), u"«gone.txt» восстановлен"_s);
    QVERIFY(store->trashItems().isEmpty());                                   // the trash is reloaded
    QCOMPARE(f.server().requestCount(u"GET /v1/disk/resources"_s), 0);        // not the folder
    QVERIFY(f.existsOnDisk(u"gone.txt"_s));

    // gone.txt has been restored by now, so kept.txt is the single item in the trash for the
    // emptying.
    runTask(store->moveToTrash(StoreFixture::resource(u"disk:/kept.txt"_s)));
    runTask(store->loadTrash());
    QCOMPARE(store->trashItems().size(), 1);
    runTask(store->emptyTrash());
    QCOMPARE(store->statusMessage(), u"Корзина очищена"_s);
    QVERIFY(store->trashItems().isEmpty());
    // Looks at the server's own trash as well, because an empty list in the store alone would not
    // prove that anything was deleted.
    QVERIFY(f.server().trashPaths().isEmpty());
}

void TestAppStoreFileOps::failedOperationReportsAndKeepsStatus()
{
    StoreFixture f;
    f.putFile(u"a.txt"_s);
    f.putFile(u"b.txt"_s);
    AppStore *store = f.createSignedIn();
    // A successful operation first, so that there is a status text for the failed one to leave
    // alone.
    runTask(store->createFolder(u"Первая"_s));
    const auto status = store->statusMessage();
    const QList<DiskResource> items = store->items();
    f.server().clearRequests();

    // Renaming onto an existing name is a conflict (no overwrite).
    runTask(store->rename(StoreFixture::resource(u"disk:/a.txt"_s), u"b.txt"_s));
    QCOMPARE(store->errorMessage(), u"Ресурс уже существует."_s);
    // The error stands beside the earlier status: a failure neither replaces nor clears the last
    // good news.
    QCOMPARE(store->statusMessage(), status);
    QCOMPARE(store->items(), items);
    QCOMPARE(f.server().requestCount(u"GET /v1/disk/resources"_s), 0); // no reload
}

void TestAppStoreFileOps::operationsWithoutClientDoNothing()
{
    StoreFixture f;
    // This store is created without a token and never logs in, so it has no client to send
    // requests with.
    AppStore *store = f.createStore();
    const DiskResource file = StoreFixture::resource(u"disk:/a.txt"_s);
    runTask(store->createFolder(u"X"_s));
    runTask(store->rename(file, u"b.txt"_s));
    runTask(store->duplicate(file));
    runTask(store->moveToTrash(file));
    runTask(store->restoreFromTrash(file));
    runTask(store->emptyTrash());
    // The local file really exists, so the missing upload cannot be put down to a missing source.
    runTask(store->uploadFiles({f.makeLocalFile(u"x.txt"_s)}));
    runTask(store->downloadToComputer(file));
    QCOMPARE(f.server().requests().size(), 0);
    QVERIFY(!store->statusMessage());
    QVERIFY(!store->errorMessage());
    // The download stops before it asks where to save: a signed-out user sees no save panel for a
    // file that cannot be fetched.
    QVERIFY(f.desktop().saveSuggestions.isEmpty());
}

void TestAppStoreFileOps::open_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("opened"); // address opened, relative to the origin; empty: none
    QTest::newRow("folder navigates") << u"disk:/A"_s << true << QString();
    // The space must become %20 and the "#" %23. Left as it is, "#" would begin the fragment of
    // the address and cut the path off at "b c".
    QTest::newRow("file opens the web client") << u"disk:/A/b c#1.txt"_s << false
                                               << u"/client/disk/A/b%20c%231.txt"_s;
    // A resource whose path is already a web address is opened unchanged, not turned into a path
    // of the web client.
    QTest::newRow("web address opens itself") << u"https://links.example/d/KEY"_s << false
                                              << u"https://links.example/d/KEY"_s;
}

void TestAppStoreFileOps::open()
{
    QFETCH(QString, path);
    QFETCH(bool, folder);
    QFETCH(QString, opened);
    StoreFixture f;
    f.makeFolder(u"A"_s);
    AppStore *store = f.createSignedIn();
    store->open(StoreFixture::resource(path, folder ? ResourceType::Dir : ResourceType::File));
    // The path stack is checked right after open(), without a wait: navigation moves the stack at
    // once and the listing follows.
    if (opened.isEmpty()) {
        QVERIFY(f.desktop().openedUrls.isEmpty());
        QCOMPARE(store->pathStack(), (QStringList{u"/"_s, path}));
        QCOMPARE(store->currentPath(), path);
    } else {
        QCOMPARE(f.desktop().openedUrls.size(), 1);
        const QUrl url = f.desktop().openedUrls.first();
        // A leading slash marks an address relative to the server, whose origin belongs to the
        // fixture, so host and path are compared separately. The path is taken fully encoded, as a
        // decoded one would hide a missing %23.
        if (opened.startsWith(u"/"_s)) {
            QCOMPARE(url.host(), f.server().origin().host());
            QCOMPARE(url.path(QUrl::FullyEncoded), opened);
        } else {
            QCOMPARE(url.toString(), opened);
        }
        QCOMPARE(store->pathStack(), QStringList{u"/"_s});
    }
    // Opening a folder starts a listing; it is left to finish before the fixture goes away.
    QVERIFY(f.settle());
}

void TestAppStoreFileOps::reveal()
{
    StoreFixture f;
    AppStore *store = f.createSignedIn();
    // The sync folder mirrors the disk: "disk:/A/b.txt" is looked for as "A/b.txt" below it.
    const QString local = f.syncFolder() + u"/A/b.txt"_s;
    // QFile::open() creates the file but no folders, so "A" has to exist first.
    QDir().mkpath(f.syncFolder() + u"/A"_s);
    QFile file(local);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    store->revealInFinder(StoreFixture::resource(u"disk:/A/b.txt"_s));
    QCOMPARE(f.desktop().revealedPaths, QStringList{local});
    QVERIFY(f.desktop().openedUrls.isEmpty());
    QVERIFY(!store->errorMessage());
    // A desktop that cannot show it says so, through the store's error.
    f.desktop().revealFailure = u"Не удалось показать «b.txt» в файловом менеджере"_s;
    store->revealInFinder(StoreFixture::resource(u"disk:/A/b.txt"_s));
    QCOMPARE(store->errorMessage(), std::optional<QString>(f.desktop().revealFailure));
    f.desktop().revealFailure.clear();
    // The refused call was recorded too, making two entries. Removing it brings the list back to
    // one, so the size check below shows that the next call reveals nothing.
    f.desktop().revealedPaths.removeLast();

    // With no local copy left, the store falls back to opening the file's page in the web client,
    // and does so without an error.
    QVERIFY(QFile::remove(local));
    store->revealInFinder(StoreFixture::resource(u"disk:/A/b.txt"_s));
    QCOMPARE(f.desktop().revealedPaths.size(), 1);
    QCOMPARE(f.desktop().openedUrls.size(), 1);
    QCOMPARE(f.desktop().openedUrls.first().path(), u"/client/disk/A/b.txt"_s);
}

void TestAppStoreFileOps::uploadsWithOneFailingItem()
{
    StoreFixture f;
    AppStore *store = f.createSignedIn();
    // The refused file stands in the middle, to show that the batch goes on after a failure.
    const QStringList files{f.makeLocalFile(u"one.txt"_s), f.makeLocalFile(u"two.txt"_s),
                            f.makeLocalFile(u"three.txt"_s)};
    DevServer::Fault full;
    full.status = 507;
    full.body = R"({"message":"Мало места","description":"full","error":"DiskIsFull"})";
    // The first upload address passes, the second is refused.
    DevServer::Fault pass;
    // Faults on one route are used up in order, one request each: one.txt meets the empty fault
    // and passes, two.txt gets the 507, and three.txt finds none left. clearRequests() below
    // empties the log and leaves the faults in place.
    f.server().addFault(u"GET /v1/disk/resources/upload"_s, pass);
    f.server().addFault(u"GET /v1/disk/resources/upload"_s, full);
    f.server().clearRequests();

    runTask(store->uploadFiles(files));
    QVERIFY(f.existsOnDisk(u"one.txt"_s));
    QVERIFY(!f.existsOnDisk(u"two.txt"_s));
    QVERIFY(f.existsOnDisk(u"three.txt"_s));
    // The store shows its own wording for this failure, not the message "Мало места" from the
    // server's answer.
    QCOMPARE(store->errorMessage(), u"Недостаточно свободного места"_s);
    QVERIFY(!store->statusMessage()); // the failure is the batch's report; its rows show what arrived
    QCOMPARE(f.server().requestCount(u"GET /v1/disk/resources"_s), 1); // one reload
    QCOMPARE(names(store->items()), (QStringList{u"one.txt"_s, u"three.txt"_s}));
}

void TestAppStoreFileOps::uploadTargets_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QString>("status");
    // An empty batch is not ignored: it still reports zero objects and, by the count at the end of
    // the test, reloads the folder once.
    QTest::newRow("empty list") << QStringList() << u"/"_s << QStringList() << u"Загружено объектов: 0"_s;
    QTest::newRow("into the root") << QStringList{u"a.txt"_s} << u"/"_s << QStringList{u"/a.txt"_s}
                                   << u"Загружено объектов: 1"_s;
    // The fixture puts an older a.txt into this folder, so this row also proves that an upload
    // replaces what is there.
    QTest::newRow("into a folder, replacing") << QStringList{u"a.txt"_s} << u"disk:/A"_s
                                              << QStringList{u"disk:/A/a.txt"_s} << u"Загружено объектов: 1"_s;
}

void TestAppStoreFileOps::uploadTargets()
{
    // Inside this function the local list hides the helper function names(), which therefore
    // cannot be called here.
    QFETCH(QStringList, names);
    QFETCH(QString, current);
    QFETCH(QStringList, targets);
    QFETCH(QString, status);
    StoreFixture f;
    f.putFile(u"A/a.txt"_s, "old");
    AppStore *store = f.createSignedIn();
    if (current != u"/"_s)
        store->navigate(current);
    QVERIFY(f.settle());
    QStringList files;
    for (const QString &name : names)
        files.append(f.makeLocalFile(name, "new"));
    f.server().clearRequests();

    runTask(store->uploadFiles(files));
    QStringList requested;
    for (const auto &request : f.server().requests(u"GET /v1/disk/resources/upload"_s)) {
        requested.append(request.queryItem(u"path"_s));
        // Unlike rename and duplicate, which send overwrite=false, an upload may replace a file of
        // the same name.
        QCOMPARE(request.queryItem(u"overwrite"_s), u"true"_s);
    }
    // For example "/a.txt" becomes "disk:/a.txt", while "disk:/A/a.txt" stays as it is. The loop
    // takes references, so the list itself is changed.
    for (QString &target : targets) // the client sends plain paths in the service's notation
        if (target.startsWith(u"/"_s))
            target.prepend(u"disk:"_s);
    QCOMPARE(requested, targets);
    QCOMPARE(store->statusMessage(), status);
    QCOMPARE(f.server().requestCount(u"GET /v1/disk/resources"_s), 1);
    if (current == u"disk:/A"_s) {
        // Reads the file in the server's storage, because the row in the store would look the same
        // with the old content.
        QFile replaced(f.server().localPath(u"disk:/A/a.txt"_s));
        QVERIFY(replaced.open(QIODevice::ReadOnly));
        QCOMPARE(replaced.readAll(), QByteArray("new"));
    }
}

void TestAppStoreFileOps::download()
{
    StoreFixture f;
    f.putFile(u"A/report.pdf"_s, "pdf bytes");
    AppStore *store = f.createSignedIn();
    const DiskResource file = StoreFixture::resource(u"disk:/A/report.pdf"_s, ResourceType::File, QString());

    // Cancelled panel: nothing requested, nothing said.
    f.server().clearRequests();
    // No save location has been set in the fixture's desktop yet, which stands for the cancelled
    // panel. The suggested name comes from the path, since the resource's name is empty.
    runTask(store->downloadToComputer(file));
    QCOMPARE(f.desktop().saveSuggestions, QStringList{u"report.pdf"_s});
    QCOMPARE(f.server().requests().size(), 0);
    QVERIFY(!store->statusMessage());

    // The chosen file already exists with other content; the download must replace it whole, not
    // append to it.
    const QString target = f.makeLocalFile(u"saved.pdf"_s, "old");
    f.desktop().saveLocation = target;
    runTask(store->downloadToComputer(file));
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("pdf bytes"));
    QCOMPARE(store->statusMessage(), u"Файл сохранён: saved.pdf"_s);
    QVERIFY(f.desktop().revealedPaths.isEmpty()); // no file manager opened unasked

    // A failure reports and leaves the status text.
    runTask(store->downloadToComputer(StoreFixture::resource(u"disk:/missing.pdf"_s)));
    // The save location is still set, so this call gets past the panel and fails on the missing
    // file itself.
    QCOMPARE(store->errorMessage(), u"Не удалось найти запрошенный ресурс"_s);
    QCOMPARE(store->statusMessage(), u"Файл сохранён: saved.pdf"_s);
}

void TestAppStoreFileOps::folderDownloadIsSavedAsZip()
{
    StoreFixture f;
    f.putFile(u"Фото/a.jpg"_s, "jpeg");
    AppStore *store = f.createSignedIn();
    const QString target = f.makeLocalFile(u"Фото.zip"_s, "old");
    f.desktop().saveLocation = target;
    runTask(store->downloadToComputer(StoreFixture::resource(u"disk:/Фото"_s, ResourceType::Dir)));
    // The folder "Фото" arrives as an archive, so ".zip" is added to the suggested name.
    QCOMPARE(f.desktop().saveSuggestions, QStringList{u"Фото.zip"_s});
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Every ordinary ZIP archive begins with the bytes "PK"; this tells an archive from the old
    // content without unpacking it.
    QVERIFY(saved.read(2) == "PK");
    QCOMPARE(store->statusMessage(), u"Файл сохранён: Фото.zip"_s);

    // A name from the cloud is made fit for a local file name.
    f.desktop().saveLocation.reset();
    // The slash and the line break each turn into an underscore, so "a/b\nc" is suggested as
    // "a_b_c". The location was reset just before, so the panel counts as cancelled and the
    // suggestion is all that is tested.
    runTask(store->downloadToComputer(StoreFixture::resource(u"disk:/x"_s, ResourceType::File, u"a/b\nc"_s)));
    QCOMPARE(f.desktop().saveSuggestions.last(), u"a_b_c"_s);
}

// Each change of the space in use reloads the quota; a quick series reloads it once.
void TestAppStoreFileOps::diskUsageReloadsOnceAfterChanges()
{
    StoreFixture f;
    f.putFile(u"a.txt"_s, QByteArray(1000, 'a'));
    f.putFile(u"b.txt"_s);
    AppStore *store = f.createSignedIn();
    // The quota is already loaded when createSignedIn() returns. A missing figure counts as 0,
    // which the comparison below then has to exceed.
    const qint64 usedBefore = store->diskInfo()->usedSpace.value_or(0);
    f.server().clearRequests();

    runTask(store->duplicate(StoreFixture::resource(u"disk:/a.txt"_s)));
    runTask(store->moveToTrash(StoreFixture::resource(u"disk:/b.txt"_s)));
    runTask(store->uploadFiles({f.makeLocalFile(u"c.txt"_s, QByteArray(500, 'c'))}));
    // Three changes in a row lead to one quota request. The log is not cleared from here on, so
    // the expected counts below add up: 1, 2, 3, 4.
    QTRY_COMPARE_WITH_TIMEOUT(f.server().requestCount(u"GET /v1/disk/"_s), 1, 5000);
    // Waited for separately, because the server counts a request before its answer has reached the
    // store. The copy adds 1000 bytes and the upload 500, so the figure must grow.
    QTRY_VERIFY_WITH_TIMEOUT(store->diskInfo()->usedSpace.value_or(0) > usedBefore, 5000);

    // Fills trashItems(), which would otherwise be empty when first() is called on it. b.txt is
    // the one item there.
    runTask(store->loadTrash());
    runTask(store->restoreFromTrash(store->trashItems().first()));
    // Each wait lets the reload of one step happen before the next change; without it, two steps
    // could share a single reload and the counts would fall behind.
    QTRY_COMPARE_WITH_TIMEOUT(f.server().requestCount(u"GET /v1/disk/"_s), 2, 5000);
    runTask(store->moveToTrash(StoreFixture::resource(u"disk:/b.txt"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(f.server().requestCount(u"GET /v1/disk/"_s), 3, 5000);
    runTask(store->emptyTrash());
    QTRY_COMPARE_WITH_TIMEOUT(f.server().requestCount(u"GET /v1/disk/"_s), 4, 5000);
}

void TestAppStoreFileOps::applySyncModeReportsTheMode()
{
    StoreFixture f;
    f.makeFolder(u"A"_s);
    AppStore *store = f.createSignedIn();
    runTask(store->applySyncMode(SyncMode::everywhere, StoreFixture::resource(u"disk:/A"_s, ResourceType::Dir)));
    QCOMPARE(store->statusMessage(), u"Режим синхронизации: Везде"_s);
    // Asks the engine itself, so the status text is not the only evidence that the mode was set.
    QCOMPARE(store->syncEngine()->mode(u"disk:/A"_s), SyncMode::everywhere);
    // The same folder is switched a second time, so the message has to follow the new mode instead
    // of staying at the first.
    runTask(store->applySyncMode(SyncMode::computerOnly, StoreFixture::resource(u"disk:/A"_s, ResourceType::Dir)));
    QCOMPARE(store->statusMessage(), u"Режим синхронизации: Только на компьютере"_s);
}

// Runs the tests on a QCoreApplication: there is an event loop for tasks, timers and sockets, but
// no display is needed. The .moc include that follows is required because the Q_OBJECT class is
// defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestAppStoreFileOps)
#include "tst_appstorefileops.moc"
