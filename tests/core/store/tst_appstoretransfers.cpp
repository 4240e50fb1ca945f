// The user's uploads and downloads: where a batch goes, folders with their contents, what stops
// it, the transfers as tasks with progress and a cancel, and the download limit they share with
// the sync run's transfers.

#include "storefixture.h"

#include "asynctest.h"
#include "devserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Drives uploads and downloads through AppStore against a development server, then compares the
// files that arrived, the recorded requests, the messages and the TransferTask rows. Tests that
// act in the middle of a transfer delay the server's answer, start the task without waiting for
// it, then navigate, sign out or cancel, and afterwards let runTask finish it. File panels are
// played by the fixture's desktop, whose whilePanelOpen hook runs code while a panel is up. The
// last two tests also switch the sync run on, to see its effect on the disk usage and on the
// shared download limit.
QStringList names(const QList<DiskResource> &items)
{
    QStringList result;
    for (const DiskResource &item : items)
        result.append(item.displayName());
    return result;
}

// Holds the answer to the next transfer of route for delayMs.
void delayNext(DevServer &server, const QString &route, int delayMs)
{
    // Just the delay is set, so the answer still succeeds, only later.
    DevServer::Fault slow;
    slow.delayMs = delayMs;
    server.addFault(route, slow);
}

// These two routes carry the bytes themselves. The request to /v1/disk/resources/upload or
// /download that comes before them is counted separately in the tests.
const QString uploadRoute = u"PUT /transfer/upload/*"_s;
const QString downloadRoute = u"GET /transfer/download/*"_s;

} // namespace

// Qt Test runs the slots in the order declared here. A slot ending in _data supplies the rows for
// the slot it is named after, which then runs once for each row.
class TestAppStoreTransfers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void batchGoesToTheFolderItWasDroppedIn();
    void chosenFilesGoToTheFolderOpenWhenChosen();
    void signOutStopsTheBatch();
    void downloadChosenBeforeASignOutNeverRuns();
    void folderIsUploadedWithItsContents();
    void folderHasOneTaskForAllItsFiles_data();
    void folderHasOneTaskForAllItsFiles();
    void transfersAreTasksWithProgress();
    void cancelStopsTheTransferAndItsBatch_data();
    void cancelStopsTheTransferAndItsBatch();
    void failedTransferKeepsItsText();
    void finishedTasksMakeRoomForNewOnes();
    void syncRunThatMovedFilesReloadsDiskUsage();
    void userAndSyncTransfersShareTheLimit();
};

void TestAppStoreTransfers::batchGoesToTheFolderItWasDroppedIn()
{
    StoreFixture f;
    f.makeFolder(u"A"_s);
    f.makeFolder(u"B"_s);
    AppStore *store = f.createSignedIn();
    store->navigate(u"disk:/A"_s);
    // Navigating loads the listing asynchronously, so the test waits until A is open before it
    // starts the upload.
    QVERIFY(f.settle());
    const QStringList files{f.makeLocalFile(u"one.txt"_s), f.makeLocalFile(u"two.txt"_s),
                            f.makeLocalFile(u"three.txt"_s)};
    delayNext(f.server(), uploadRoute, 300);

    // A QCoro task starts running at the call and returns at its first suspension, so the batch is
    // already under way, with A as its target, when the next line navigates.
    QCoro::Task<void> upload = store->uploadFiles(files);
    store->navigate(u"disk:/B"_s); // while the first file is on its way
    runTask(std::move(upload));
    for (const QString &name : {u"one.txt"_s, u"two.txt"_s, u"three.txt"_s}) {
        QVERIFY2(f.existsOnDisk(u"A/"_s + name), qPrintable(name));
        QVERIFY(!f.existsOnDisk(u"B/"_s + name));
    }
    QCOMPARE(store->statusMessage(), u"Загружено объектов: 3"_s);
    // The listing of B may still be loading when the upload ends, so the test waits before it
    // looks at the items.
    QVERIFY(f.settle());
    QVERIFY(store->items().isEmpty()); // B is shown, and holds nothing
}

void TestAppStoreTransfers::chosenFilesGoToTheFolderOpenWhenChosen()
{
    StoreFixture f;
    f.makeFolder(u"A"_s);
    AppStore *store = f.createSignedIn();
    store->navigate(u"disk:/A"_s);
    QVERIFY(f.settle());

    runTask(store->uploadChosenFiles()); // the panel is cancelled
    QCOMPARE(f.desktop().uploadPanels, 1);
    QVERIFY(!store->statusMessage());

    f.desktop().filesToUpload = {f.makeLocalFile(u"x.txt"_s)};
    runTask(store->uploadChosenFiles());
    QVERIFY(f.existsOnDisk(u"A/x.txt"_s));
    // The open folder is listed again after the upload, so the new file shows without a
    // navigation.
    QCOMPARE(names(store->items()), QStringList{u"x.txt"_s});
    QCOMPARE(store->statusMessage(), u"Загружено объектов: 1"_s);

    // Moving on while the panel is open does not move the upload.
    f.desktop().filesToUpload = {f.makeLocalFile(u"y.txt"_s)};
    f.desktop().whilePanelOpen = [store] { store->navigate(u"/"_s); };
    runTask(store->uploadChosenFiles());
    QVERIFY(f.existsOnDisk(u"A/y.txt"_s));
    QVERIFY(!f.existsOnDisk(u"y.txt"_s));

    // Signing out (and in) while the panel is open uploads nothing.
    f.desktop().filesToUpload = {f.makeLocalFile(u"z.txt"_s)};
    // The store is signed in again by the time the panel closes, so asking whether it is signed in
    // would not be enough. The upload has to belong to the session in which the panel was opened.
    f.desktop().whilePanelOpen = [&f, store] {
        store->logout();
        store->login(f.serverToken());
    };
    runTask(store->uploadChosenFiles());
    QVERIFY(!f.existsOnDisk(u"A/z.txt"_s));
    QVERIFY(!f.existsOnDisk(u"z.txt"_s));
    f.desktop().whilePanelOpen = {};
    // The sign-in made inside the hook has started requests of its own, which should end before
    // the fixture is destroyed.
    QVERIFY(f.settle());
}

void TestAppStoreTransfers::signOutStopsTheBatch()
{
    StoreFixture f;
    AppStore *store = f.createSignedIn();
    const QStringList files{f.makeLocalFile(u"one.txt"_s), f.makeLocalFile(u"two.txt"_s),
                            f.makeLocalFile(u"three.txt"_s)};
    delayNext(f.server(), uploadRoute, 800);
    f.server().clearRequests();

    QCoro::Task<void> upload = store->uploadFiles(files);
    // Waiting for the byte request to reach the server makes sure that the sign-out meets a
    // transfer in progress, not the earlier request for an upload address.
    QTRY_VERIFY_WITH_TIMEOUT(f.server().requestCount(uploadRoute) == 1, 5000);
    store->logout();
    runTask(std::move(upload));

    QCOMPARE(f.server().requestCount(u"GET /v1/disk/resources/upload"_s), 1); // no further file
    QVERIFY(!f.existsOnDisk(u"two.txt"_s));
    QVERIFY(!f.existsOnDisk(u"three.txt"_s));
    // Signing out reports neither success nor failure to the user, although the row below is
    // marked as an error.
    QVERIFY(!store->statusMessage());
    QVERIFY(!store->errorMessage());
    // The row of the interrupted file outlives the sign-out. The two files that were not reached
    // have no row.
    QCOMPARE(store->userTransfers().size(), 1);
    const TransferTask task = store->userTransfers().first();
    // A cancelled transfer has isError set as well as isCancelled, so code that looks for real
    // failures has to test both flags.
    QVERIFY(task.isFinished && task.isError && task.isCancelled);
    QVERIFY(!store->runningTransfer());
}

void TestAppStoreTransfers::downloadChosenBeforeASignOutNeverRuns()
{
    StoreFixture f;
    f.putFile(u"a.txt"_s);
    AppStore *store = f.createSignedIn();
    // The suffix is added to the folder's own name, so the file lies beside the sync folder and
    // not in it: "/x/Sync" would give "/x/Sync-a.txt".
    const QString saved = f.syncFolder() + u"-a.txt"_s;
    f.desktop().saveLocation = saved;
    f.desktop().whilePanelOpen = [&f, store] {
        store->logout();
        store->login(f.serverToken());
    };
    f.server().clearRequests();
    runTask(store->downloadToComputer(StoreFixture::resource(u"disk:/a.txt"_s)));
    f.desktop().whilePanelOpen = {};
    // The download is dropped before it asks for an address, although the store is signed in again
    // when the panel returns a location.
    QCOMPARE(f.server().requestCount(u"GET /v1/disk/resources/download"_s), 0);
    QVERIFY(!QFile::exists(saved));
    QVERIFY(store->userTransfers().isEmpty());
    QVERIFY(f.settle());
}

void TestAppStoreTransfers::folderIsUploadedWithItsContents()
{
    StoreFixture f;
    AppStore *store = f.createSignedIn();
    // makeLocalFile returns the file's path, and absolutePath() takes the folder that holds it,
    // which is the one uploaded below.
    const QString folder = QFileInfo(f.makeLocalFile(u"Проект/a.txt"_s, "a")).absolutePath();
    f.makeLocalFile(u"Проект/sub/b.txt"_s, "b");
    f.makeLocalFile(u"Проект/sub/deeper/c.txt"_s, "c");
    // A walk that looked at files alone would lose this folder, since nothing lies in it.
    QVERIFY(QDir(folder).mkpath(u"empty"_s));
    // Links are never followed, whether they lead to a file or back up the tree.
    QVERIFY(QFile::link(folder + u"/a.txt"_s, folder + u"/link-to-file"_s));
    // This link leads from sub back to the top of the tree, so following it would descend without
    // end.
    QVERIFY(QFile::link(folder, folder + u"/sub/loop"_s));
    const QString single = f.makeLocalFile(u"x.txt"_s);

    runTask(store->uploadFiles({folder, single}));
    for (const QString &path : {u"Проект/a.txt"_s, u"Проект/sub/b.txt"_s, u"Проект/sub/deeper/c.txt"_s,
                                u"Проект/empty"_s, u"x.txt"_s})
        QVERIFY2(f.existsOnDisk(path), qPrintable(path));
    QVERIFY(!f.existsOnDisk(u"Проект/link-to-file"_s));
    QVERIFY(!f.existsOnDisk(u"Проект/sub/loop"_s));
    // Reading the deepest file back shows that its content arrived, not just its name.
    QFile c(f.server().localPath(u"disk:/Проект/sub/deeper/c.txt"_s));
    QVERIFY(c.open(QIODevice::ReadOnly));
    QCOMPARE(c.readAll(), QByteArray("c"));
    // Four folders and four files arrived.
    QCOMPARE(store->statusMessage(), u"Загружено объектов: 8"_s);
    QVERIFY(!store->errorMessage());
    QCOMPARE(names(store->items()), (QStringList{u"Проект"_s, u"x.txt"_s}));

    // Again: the folders are there already and are used as they are; only the files count.
    runTask(store->uploadFiles({folder}));
    // The three are a.txt, b.txt and c.txt, sent again and counted although the server already
    // holds them.
    QCOMPARE(store->statusMessage(), u"Загружено объектов: 3"_s);
    QVERIFY(!store->errorMessage());

    // A file in the way of a folder is reported, and its contents are not uploaded.
    QVERIFY(QDir(f.server().localPath(u"disk:/Проект/empty"_s)).removeRecursively());
    f.putFile(u"Проект/empty"_s, "a file");
    f.makeLocalFile(u"Проект/empty/inside.txt"_s);
    runTask(store->uploadFiles({folder}));
    QCOMPARE(store->errorMessage(), u"Ресурс уже существует."_s);
    QVERIFY(!f.existsOnDisk(u"Проект/empty/inside.txt"_s));
    QVERIFY(!store->statusMessage()); // no success over the failure
}

void TestAppStoreTransfers::folderHasOneTaskForAllItsFiles_data()
{
    // The row's text picks what is prepared before the upload, whether it is cancelled on the way,
    // and which outcome is checked at the end.
    QTest::addColumn<QString>("how");
    QTest::newRow("all arrive") << u"arrive"_s;
    QTest::newRow("a file fails") << u"fail"_s;
    QTest::newRow("cancelled on its task") << u"cancel"_s;
}

// A folder upload has a task of its own: the files and bytes of everything in it (links left
// out), how many ended, and its outcome; cancelling it stops the file that moves and the rest.
void TestAppStoreTransfers::folderHasOneTaskForAllItsFiles()
{
    QFETCH(QString, how);
    StoreFixture f;
    AppStore *store = f.createSignedIn();
    const QString folder = QFileInfo(f.makeLocalFile(u"Проект/a.txt"_s, QByteArray(1000, 'a'))).absolutePath();
    f.makeLocalFile(u"Проект/sub/b.txt"_s, QByteArray(2000, 'b'));
    f.makeLocalFile(u"Проект/sub/c.txt"_s, QByteArray(3000, 'c'));
    QVERIFY(QFile::link(folder + u"/a.txt"_s, folder + u"/link"_s));
    // A fault answers one request and is then spent. With three files, one fails and the other two
    // arrive.
    DevServer::Fault broken;
    broken.status = 500;
    if (how == u"fail")
        f.server().addFault(uploadRoute, broken);
    if (how == u"cancel")
        delayNext(f.server(), uploadRoute, 1500);
    f.server().clearRequests();

    // The target folder is given outright here instead of being taken from the open folder, and
    // the row's path, "/Проект", is formed under it.
    QCoro::Task<void> upload = store->uploadFiles({folder}, u"/"_s);
    // Looks the row up afresh at each call, because its flags and counts change while the upload
    // runs. It gives nullopt as long as no folder row exists.
    auto folderTask = [store]() -> std::optional<TransferTask> {
        for (const TransferTask &task : store->userTransfers()) {
            if (task.isFolder)
                return task;
        }
        return std::nullopt;
    };
    if (how == u"cancel") {
        QTRY_VERIFY_WITH_TIMEOUT(f.server().requestCount(uploadRoute) == 1, 5000);
        // The first operand guards the second: && stops before an empty optional is dereferenced.
        QVERIFY(folderTask() && folderTask()->cancellable);
        // What the status bar shows and cancels is the whole folder.
        QVERIFY(store->runningTransfer());
        QCOMPARE(store->runningTransfer()->id, folderTask()->id);
        store->cancelTransfer(store->runningTransfer()->id);
    }
    runTask(std::move(upload));

    QVERIFY(folderTask());
    const TransferTask row = *folderTask();
    QCOMPARE(row.path, u"/Проект"_s);
    QCOMPARE(row.localPath, folder);
    // Three files make 1000 + 2000 + 3000 = 6000 bytes. Following the link to a.txt would make it
    // four files and 7000 bytes.
    QCOMPARE(row.fileCount, 3);
    QCOMPARE(row.bytesTotal, 6000);
    QVERIFY(row.isFinished && !row.cancellable);
    // Rows of single files point to the folder's row through parentId. How many there are depends
    // on the outcome, so the loop checks those that exist.
    for (const TransferTask &task : store->userTransfers()) {
        if (!task.isFolder)
            QCOMPARE(task.parentId, row.id);
    }
    if (how == u"arrive") {
        QVERIFY(!row.isError);
        QCOMPARE(row.filesDone, 3);
        QCOMPARE(row.bytesDone, 6000);
        QCOMPARE(row.progress, 1.0);
    } else if (how == u"fail") {
        QVERIFY(row.isError && !row.isCancelled);
        // filesDone counts arrivals and leaves failures to filesFailed, so 2 + 1 gives the
        // fileCount of 3. Unlike a cancel, a failed file does not stop the files after it.
        QCOMPARE(row.filesDone, 2);
        QCOMPARE(row.filesFailed, 1);
        QCOMPARE(row.errorMessage, u"Ошибка загрузки"_s);
    } else {
        QVERIFY(row.isError && row.isCancelled);
        // The file that was moving when the cancel came does not count as done.
        QCOMPARE(row.filesDone, 0);
        QCOMPARE(f.server().requestCount(uploadRoute), 1); // nothing after the cancel
        QVERIFY(!store->runningTransfer());
    }
}

void TestAppStoreTransfers::transfersAreTasksWithProgress()
{
    StoreFixture f;
    AppStore *store = f.createSignedIn();
    const QByteArray content(1 << 20, 'x');
    const QString local = f.makeLocalFile(u"big.bin"_s, content);
    QSignalSpy transfers(store, &AppStore::userTransfersChanged);
    QList<std::optional<TransferTask>> running;
    // Keeps a copy of the value at each signal, because runningTransfer() is empty again once the
    // upload ends. An empty entry records a moment when nothing was running.
    connect(store, &AppStore::runningTransferChanged, this, [&] { running.append(store->runningTransfer()); });

    runTask(store->uploadFiles({local}));
    QCOMPARE(store->userTransfers().size(), 1);
    TransferTask upload = store->userTransfers().first();
    QCOMPARE(upload.origin, TransferTask::Origin::user);
    QCOMPARE(upload.kind, TransferTask::Kind::upload);
    QCOMPARE(upload.path, u"/big.bin"_s);
    QCOMPARE(upload.localPath, local);
    QCOMPARE(upload.bytesTotal, content.size());
    QCOMPARE(upload.bytesDone, content.size());
    QCOMPARE(upload.progress, 1.0);
    QCOMPARE(upload.percent(), 100);
    QVERIFY(upload.isFinished && !upload.isError && !upload.cancellable);
    QVERIFY(transfers.size() >= 2); // added, then finished
    QVERIFY(running.size() >= 2);
    // The first change has to announce this very upload, still unfinished, and the last one has to
    // clear it. A progress display that follows the signal depends on both.
    QVERIFY(running.first() && running.first()->id == upload.id && !running.first()->isFinished);
    QVERIFY(!running.last());

    // The chosen location already holds a file, so the download has to write to that path, and not
    // pick a free name.
    const QString saved = f.makeLocalFile(u"saved.bin"_s, "old");
    f.desktop().saveLocation = saved;
    runTask(store->downloadToComputer(StoreFixture::resource(u"disk:/big.bin"_s)));
    QCOMPARE(store->userTransfers().size(), 2);
    const TransferTask download = store->userTransfers().first(); // newest first
    QCOMPARE(download.kind, TransferTask::Kind::download);
    // A download's row keeps the path as it was passed in, with "disk:", while the upload's row
    // above has "/big.bin". Paths of the two kinds do not compare equal for the same file.
    QCOMPARE(download.path, u"disk:/big.bin"_s);
    QCOMPARE(download.localPath, saved);
    QCOMPARE(download.bytesDone, content.size());
    QCOMPARE(download.bytesTotal, content.size());
    QVERIFY(download.isFinished && !download.isError);
    QCOMPARE(store->statusMessage(), u"Файл сохранён: saved.bin"_s);
    QVERIFY(!store->runningTransfer());
}

void TestAppStoreTransfers::cancelStopsTheTransferAndItsBatch_data()
{
    QTest::addColumn<bool>("download");
    // One body serves both directions. The flag picks the route to delay, the call to start and
    // the messages to expect.
    QTest::newRow("upload") << false;
    QTest::newRow("download") << true;
}

void TestAppStoreTransfers::cancelStopsTheTransferAndItsBatch()
{
    QFETCH(bool, download);
    StoreFixture f;
    f.putFile(u"remote.txt"_s, "remote");
    AppStore *store = f.createSignedIn();
    const QString saved = f.syncFolder() + u"-saved.txt"_s;
    f.desktop().saveLocation = saved;
    delayNext(f.server(), download ? downloadRoute : uploadRoute, 1500);
    f.server().clearRequests();

    QCoro::Task<void> transfer =
        download ? store->downloadToComputer(StoreFixture::resource(u"disk:/remote.txt"_s))
                 : store->uploadFiles({f.makeLocalFile(u"one.txt"_s), f.makeLocalFile(u"two.txt"_s)});
    // The cancel below needs a transfer that is moving, so the test waits for its byte request.
    // The 1500 ms delay keeps the answer back in the meantime.
    QTRY_VERIFY_WITH_TIMEOUT(f.server().requestCount(download ? downloadRoute : uploadRoute) == 1, 5000);
    QVERIFY(store->runningTransfer());
    QVERIFY(store->runningTransfer()->cancellable);
    store->cancelTransfer(store->runningTransfer()->id);
    runTask(std::move(transfer));

    QCOMPARE(store->userTransfers().size(), 1); // the second file never started
    const TransferTask task = store->userTransfers().first();
    QVERIFY(task.isFinished && task.isError && task.isCancelled && !task.cancellable);
    QCOMPARE(task.errorMessage, u"Передача отменена"_s);
    QVERIFY(!store->errorMessage()); // a cancel is no failure
    QVERIFY(!store->runningTransfer());
    if (download) {
        // A cancelled download leaves nothing at the chosen location, not even a partial file.
        QVERIFY(!QFile::exists(saved));
        QVERIFY(!store->statusMessage());
    } else {
        // Each file asks for its own upload address, so a single request shows that the second
        // file was not begun. A cancelled upload then says so in the status, whereas a cancelled
        // download leaves the status empty.
        QCOMPARE(f.server().requestCount(u"GET /v1/disk/resources/upload"_s), 1);
        QCOMPARE(store->statusMessage(), u"Загрузка отменена"_s);
    }
    // Finished tasks ignore a cancel.
    store->cancelTransfer(task.id);
    // Compares the whole row, so a late cancel may not change its flags, its counts or its text.
    QCOMPARE(store->userTransfers().first(), task);
}

void TestAppStoreTransfers::failedTransferKeepsItsText()
{
    StoreFixture f;
    AppStore *store = f.createSignedIn();
    DevServer::Fault broken;
    broken.status = 500;
    f.server().addFault(uploadRoute, broken);
    runTask(store->uploadFiles({f.makeLocalFile(u"one.txt"_s)}));
    const TransferTask task = store->userTransfers().first();
    QVERIFY(task.isFinished && task.isError && !task.isCancelled);
    QCOMPARE(task.errorMessage, u"Ошибка загрузки"_s);
    // A failure shows in the row and in the store's own message. A cancel leaves the store's
    // message empty and puts its text in the row alone.
    QCOMPARE(store->errorMessage(), u"Ошибка загрузки"_s);
    QVERIFY(!store->statusMessage());
}

void TestAppStoreTransfers::finishedTasksMakeRoomForNewOnes()
{
    StoreFixture f;
    AppStore *store = f.createSignedIn();
    QStringList files;
    // Two files more than the list holds. The number is padded to two digits, giving f00.txt,
    // f01.txt and so on, so a name tells its place in the batch.
    for (int i = 0; i < AppStore::maxUserTransfers + 2; ++i)
        files.append(f.makeLocalFile(u"f%1.txt"_s.arg(i, 2, 10, QChar(u'0'))));
    runTask(store->uploadFiles(files));
    QCOMPARE(store->userTransfers().size(), AppStore::maxUserTransfers);
    // The list runs from newest to oldest. These names fit a limit of 30: of f00 to f31 the two
    // oldest rows are dropped, which leaves f31 first and f02 last. Changing maxUserTransfers
    // means changing both names.
    QCOMPARE(QFileInfo(store->userTransfers().first().localPath).fileName(), u"f31.txt"_s);
    QCOMPARE(QFileInfo(store->userTransfers().last().localPath).fileName(), u"f02.txt"_s);
}

void TestAppStoreTransfers::syncRunThatMovedFilesReloadsDiskUsage()
{
    StoreFixture f(StoreFixture::Options{.syncEnabled = true, .globalMode = u"everywhere"_s});
    // The folder and its file are written before the sign-in, so the first run finds them.
    QDir().mkpath(f.syncFolder());
    QFile local(f.syncFolder() + u"/local.txt"_s);
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write(QByteArray(2000, 'l'));
    // Closing flushes the buffered bytes, so the run sees the full 2000.
    local.close();
    AppStore *store = f.createSignedIn();
    // The run started with the timer uploads the file; the quota is then asked again.
    QTRY_VERIFY_WITH_TIMEOUT(f.existsOnDisk(u"local.txt"_s), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(f.server().requestCount(u"GET /v1/disk/"_s) >= 2, 5000);
    // The answer arrives some time after the request, so this is polled too. An absent usedSpace
    // counts as 0 and keeps the wait going.
    QTRY_VERIFY_WITH_TIMEOUT(store->diskInfo() && store->diskInfo()->usedSpace.value_or(0) >= 2000, 5000);
}

// The download limit of the settings holds for the user's download and the sync run's downloads
// together: with the four of the run and the user's one going on at once, all of them take at
// least their bytes over the rate (less a quarter of a second's worth), where a limit of the
// run's apart would let them through in the run's time alone.
void TestAppStoreTransfers::userAndSyncTransfersShareTheLimit()
{
    // Bytes per second. At 300,000 a file of 150,000 bytes takes half a second when it has the
    // whole limit to itself.
    constexpr qint64 Rate = 300 * 1000;
    constexpr qsizetype Size = 150 * 1000;
    StoreFixture f(StoreFixture::Options{.syncEnabled = true, .globalMode = u"everywhere"_s});
    QDir().mkpath(f.syncFolder());
    const QStringList names{u"f0.bin"_s, u"f1.bin"_s, u"f2.bin"_s, u"f3.bin"_s};
    for (int i = 0; i < names.size(); ++i)
        f.putFile(names.at(i), QByteArray(Size, char('a' + i)));
    // The limit is stored before the store is created, and the check after the sign-in confirms
    // that the store took it up.
    f.settings().setValue(u"MaxDownloadRate"_s, Rate);
    AppStore *store = f.createSignedIn();
    QCOMPARE(store->networkSettings().maxDownloadRate, Rate);
    QTRY_VERIFY_WITH_TIMEOUT(f.server().requestCount(downloadRoute) >= 1, 10000);
    QElapsedTimer clock;
    // Starting the clock at the run's first download leaves out the sign-in and the listing.
    // Counting them would lengthen the measured time and could hide transfers that ran too fast.
    clock.start();

    const QString saved = f.makeLocalFile(u"saved.bin"_s, "old");
    f.desktop().saveLocation = saved;
    // The user fetches f0.bin, which the run downloads as well, so the server sends five files'
    // worth of bytes for four names.
    const auto outcome = runTask(store->downloadToComputer(StoreFixture::resource(u"disk:/f0.bin"_s)));
    QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
    // A file that does not exist yet has size 0, so this stays false until the fourth one is
    // complete. The contents are compared later.
    const auto arrived = [&] {
        return std::all_of(names.cbegin(), names.cend(),
                           [&](const QString &name) { return QFileInfo(f.syncFolder() + u'/' + name).size() == Size; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(arrived(), 30000);
    // Taken before the files are read back, so the checking does not count as transfer time.
    const qint64 elapsed = clock.elapsed();
    QFile user(saved);
    QVERIFY(user.open(QIODevice::ReadOnly));
    // Exactly Size bytes of 'a' also shows that the "old" content was replaced and not added to.
    QCOMPARE(user.readAll(), QByteArray(Size, 'a'));
    for (int i = 0; i < names.size(); ++i) {
        QFile file(f.syncFolder() + u'/' + names.at(i));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The files are filled with 'a' to 'd' in turn, so bytes that landed in the wrong file
        // would show.
        QVERIFY2(file.readAll() == QByteArray(Size, char('a' + i)), qPrintable(names.at(i)));
    }
    // Five transfers make 750,000 bytes. Less 75,000 for the quarter second, 675,000 bytes at
    // 300,000 a second give 2250 ms. The run's four files alone would need 2000 ms, so a separate
    // limit for the user falls below the bound. Multiplying by 1000 before dividing keeps the
    // integer result exact.
    const qint64 least = ((names.size() + 1) * Size - Rate / 4) * 1000 / Rate;
    QVERIFY2(elapsed >= least, qPrintable(u"%1 ms, expected at least %2 ms"_s.arg(elapsed).arg(least)));
}

QTEST_GUILESS_MAIN(TestAppStoreTransfers)
#include "tst_appstoretransfers.moc"
