// File transfers over real HTTP: the address requests, streamed download and upload, and what
// a failure leaves on the local disk.

#include "apifixture.h"

#include "api/streamdigest.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QSemaphore>
#include <QTimer>

#include <sys/stat.h>

#include <atomic>

using namespace Qt::StringLiterals;
using Kind = DiskAPIError::Kind;

namespace {

// The message handler is a plain function without a context argument, so the list it fills has to
// be reachable from outside the test. It is created on first use and lives until the process ends,
// which is why a test clears it before recording.
QStringList &loggedMessages()
{
    static QStringList messages;
    return messages;
}

// While installed, it takes the place of Qt's own output: messages are kept as text and not
// printed, and their type is dropped.
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    loggedMessages().append(message);
}

// A local file with contents, its folder created.
bool writeLocal(const QString &path, const QByteArray &contents)
{
    // Creating the folder first lets a caller name a file in one that does not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Opening truncates an existing file. The byte count is compared so that a short write is
    // reported as false too, and the QFile destructor closes the file before the caller reads it.
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// A reply with the given status and a body that is recognisably not the file's. If a failed
// download wrote its error body to disk, the comparison of contents would show "denied".
DevServer::Fault status(int code)
{
    DevServer::Fault fault;
    fault.status = code;
    fault.body = "denied";
    fault.contentType = "text/plain";
    return fault;
}

} // namespace

// A transfer takes two steps: an API request under /v1/disk/resources returns an address, and the
// bytes then move through /transfer/download or /transfer/upload. Faults are placed on one step or
// the other, and request counts show how far the client got. Most tests then look at the folder as
// well as the file, to find leftovers. The umask, the message handler and the logging rules belong
// to the whole process, so tests that change them put them back.
class TestApiTransfers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A 2xx transfer succeeds; another status fails with the direction's message and leaves
    // the destination as it was.
    void transferStatus_data()
    {
        // An empty error text marks a row that must succeed.
        QTest::addColumn<bool>("upload");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");
        QTest::newRow("download 200") << false << 200 << QString();
        QTest::newRow("download 206") << false << 206 << QString();
        QTest::newRow("download 403") << false << 403 << u"Ошибка скачивания"_s;
        QTest::newRow("download 500") << false << 500 << u"Ошибка скачивания"_s;
        QTest::newRow("upload 201") << true << 201 << QString();
        QTest::newRow("upload 206") << true << 206 << QString();
        QTest::newRow("upload 403") << true << 403 << u"Ошибка загрузки"_s;
        QTest::newRow("upload 500") << true << 500 << u"Ошибка загрузки"_s;
    }
    void transferStatus()
    {
        QFETCH(bool, upload);
        QFETCH(int, code);
        QFETCH(QString, error);
        ApiFixture f;
        const QString local = f.scratch.filePath(u"local/file.bin"_s);
        f.writeFile(u"cloud.bin"_s, "cloud contents");
        QDir().mkpath(QFileInfo(local).absolutePath());
        // One local file serves both directions: it is the destination a download replaces and the
        // source an upload reads.
        QFile old(local);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
        old.close();

        // 200 and 201 are the server's own answers to a download and an upload, so these rows run
        // without a fault. The other codes have to be forced.
        if (code != 200 && code != 201) {
            DevServer::Fault fault = status(code);
            // The body of a 206 download becomes the local file, so it must hold the contents
            // compared below. For an upload the reply body plays no part in the checks.
            if (code == 206 && !upload)
                fault.body = "cloud contents";
            f.server->addFault(upload ? u"PUT /transfer/upload/*"_s : u"GET /transfer/download/*"_s, fault);
        }
        const auto outcome = upload ? runTask(f.client->uploadFile(local, u"/up.bin"_s, true))
                                    : runTask(f.client->downloadFile(u"/cloud.bin"_s, local));
        if (error.isEmpty()) {
            QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        } else {
            QCOMPARE(errorKind(outcome), int(Kind::Transport));
            QCOMPARE(outcome.errorText(), error);
        }
        // A download is judged by the local file: new contents after success, the old ones after a
        // failure. An upload is judged by the server's copy, and just for 201, because with a
        // forced status the fault answers in place of the normal handling.
        if (!upload)
            QCOMPARE(readAll(local), error.isEmpty() ? QByteArray("cloud contents") : QByteArray("old contents"));
        else if (code == 201)
            QCOMPARE(readAll(f.server->localPath(u"/up.bin"_s)), QByteArray("old contents"));
        // No other entry may remain in the folder, which would reveal a temporary file left behind
        // after success or failure.
        QCOMPARE(entriesOf(QFileInfo(local).absolutePath()), QStringList{u"file.bin"_s});
    }

    void downloadCreatesMissingFolders()
    {
        ApiFixture f;
        // The extra 17 bytes make the size, 3145745, no multiple of a usual buffer, so a lost last
        // partial block would show.
        const QByteArray data = pattern(3 * 1024 * 1024 + 17);
        f.writeFile(u"Фото/big.bin"_s, data);
        const QString local = f.scratch.filePath(u"out/a/b/c/big.bin"_s);
        int calls = 0;
        qint64 lastDone = 0;
        qint64 lastTotal = 0;
        // How many calls arrive depends on how the data is split on its way, so the test asks for
        // at least one and fixes the values of the last.
        auto progress = [&](qint64 done, qint64 total) {
            ++calls;
            lastDone = done;
            lastTotal = total;
        };
        const auto outcome = runTask(f.client->downloadFile(u"/Фото/big.bin"_s, local, progress));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(readAll(local), data);
        QVERIFY(calls >= 1);
        QCOMPARE(lastDone, qint64(data.size()));
        QCOMPARE(lastTotal, qint64(data.size()));
    }

    // A finished download waits for the disk on a worker thread: while its flush is held, the
    // client's event loop goes on (another request is answered) and the file is not in place
    // yet; once the flush is let go, the file takes its name with every byte. Over 8 MiB, so
    // that the write-back thread is ended there too.
    void heldFlushLeavesTheClientGoingOn()
    {
        ApiFixture f;
        const QByteArray data = pattern(9 * 1024 * 1024 + 5);
        f.writeFile(u"big.bin"_s, data);
        const QString local = f.scratch.filePath(u"out/big.bin"_s);
        // Written on the flushing thread and polled on the test's thread, hence atomic.
        std::atomic<bool> held = false;
        QSemaphore letGo;
        bool letGoInTime = false; // written by the flushing thread before the download ends
        f.client->setBeforeDownloadFlush([&] {
            // The wait is limited to 10 seconds. Should the flush ever run on the event loop's own
            // thread, the release below could not happen during the wait; the call would then
            // return false and fail the test instead of hanging it.
            held = true;
            letGoInTime = letGo.tryAcquire(1, 10000);
        });
        // Starts the download without waiting for it, so that the test can act while the transfer
        // is under way.
        auto downloading = captureOutcome(f.client->downloadFile(u"/big.bin"_s, local));
        // Runs the event loop while it waits, which the download needs in order to reach its
        // flush.
        QTRY_VERIFY(held);
        // This request is made between the hold and the release, so its answer shows that the
        // event loop is not blocked by the flush.
        const auto info = runTask(f.client->diskInfo());
        QVERIFY2(info.ok(), qPrintable(info.errorText()));
        // All bytes have arrived by now, but the final name must not appear until the flush is
        // over.
        QVERIFY(!QFileInfo::exists(local));
        // The release has to come before the wait for the outcome; the other way round the flush
        // would sit out its full 10 seconds.
        letGo.release();
        const auto outcome = QCoro::waitFor(std::move(downloading));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        // Read after the download has ended, because the flushing thread writes this plain bool
        // before that point.
        QVERIFY(letGoInTime);
        QCOMPARE(readAll(local), data);
        QCOMPARE(entriesOf(f.scratch.filePath(u"out"_s)), QStringList{u"big.bin"_s});
    }

    // A connection lost mid-body, or a stalled transfer, leaves the old file and no temporary.
    void interruptedDownloadKeepsTheOldFile_data()
    {
        QTest::addColumn<bool>("stall");
        QTest::newRow("dropped after 64 KiB") << false;
        QTest::newRow("stalled after 64 KiB") << true;
    }
    void interruptedDownloadKeepsTheOldFile()
    {
        QFETCH(bool, stall);
        ApiFixture f;
        // The short idle limit is what ends the stalled row. A whole-request limit of a minute
        // leaves it the time to act first.
        f.client->setTimeouts(500, 60000);
        f.writeFile(u"big.bin"_s, pattern(2 * 1024 * 1024));
        const QString folder = f.scratch.filePath(u"keep"_s);
        const QString local = folder + u"/big.bin"_s;
        QVERIFY(writeLocal(local, "precious"));

        DevServer::Fault fault;
        // The cut comes after 65536 of 2097152 bytes: late enough that data has reached the
        // client, far too early for the file to be complete.
        fault.dropAfterBytes = 64 * 1024;
        // With stall set the connection stays open and silent; otherwise it is closed at that
        // point.
        fault.stall = stall;
        // On every request: a download resumes where a single cut left it.
        f.server->addFault(u"GET /transfer/download/*"_s, fault, -1);
        // Keeps the highest value reported over all attempts, as a resumed download reports
        // progress again. It may not go beyond the 64 KiB that the server lets through.
        qint64 mostDone = 0;
        const auto outcome = runTask(
            f.client->downloadFile(u"/big.bin"_s, local, [&](qint64 done, qint64) { mostDone = std::max(mostDone, done); }));
        QVERIFY(!outcome.ok());
        QVERIFY(outcome.errorAs<TransferError>().has_value());
        QVERIFY(!outcome.errorText().isEmpty());
        QVERIFY(mostDone <= 64 * 1024);
        QCOMPARE(readAll(local), QByteArray("precious"));
        QCOMPARE(entriesOf(folder), QStringList{u"big.bin"_s});
    }

    void downloadAddressFailures_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        // The rows separate three failures of the address step: the request itself is refused, the
        // href is present but unusable, and the href is missing, which counts as a reply that does
        // not decode.
        QTest::newRow("404") << 404 << QByteArray("{}") << int(Kind::NotFound) << QString();
        QTest::newRow("empty href") << 200 << QByteArray("{\"href\":\"\"}") << int(Kind::Transport)
                                    << u"Некорректная ссылка скачивания"_s;
        QTest::newRow("not an address") << 200 << QByteArray("{\"href\":\"::: nope\"}") << int(Kind::Transport)
                                        << u"Некорректная ссылка скачивания"_s;
        QTest::newRow("no href") << 200 << QByteArray("{}") << int(Kind::Decoding) << QString();
    }
    void downloadAddressFailures()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, message);
        ApiFixture f;
        DevServer::Fault fault;
        fault.status = code;
        fault.body = body;
        f.server->addFault(u"GET /v1/disk/resources/download"_s, fault);
        const QString local = f.scratch.filePath(u"never/x.bin"_s);
        const auto outcome = runTask(f.client->downloadFile(u"/x.bin"_s, local));
        QCOMPARE(errorKind(outcome), kind);
        // An empty expected text means that the row checks the kind alone.
        if (!message.isEmpty())
            QCOMPARE(outcome.errorText(), message);
        // Without a usable address no transfer may start, so the server must not have seen any
        // request on that route.
        QCOMPARE(f.server->requestCount(u"GET /transfer/download/*"_s), 0);
        QVERIFY(!QFileInfo::exists(local));
    }

    void uploadAddressFailures_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("507") << 507 << QByteArray("{}") << int(Kind::InsufficientSpace) << QString();
        QTest::newRow("empty href") << 200 << QByteArray("{\"href\":\"\"}") << int(Kind::Transport)
                                    << u"Некорректная ссылка загрузки"_s;
    }
    void uploadAddressFailures()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, message);
        ApiFixture f;
        // An empty but existing file is enough as a source: the failure can then come from the
        // address step and not from opening the file.
        const QString local = f.scratch.filePath(u"x.bin"_s);
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        DevServer::Fault fault;
        fault.status = code;
        fault.body = body;
        f.server->addFault(u"GET /v1/disk/resources/upload"_s, fault);
        const auto outcome = runTask(f.client->uploadFile(local, u"/x.bin"_s, true));
        QCOMPARE(errorKind(outcome), kind);
        if (!message.isEmpty())
            QCOMPARE(outcome.errorText(), message);
        // The file must not be sent anywhere once the address step has failed.
        QCOMPARE(f.server->requestCount(u"PUT /transfer/upload/*"_s), 0);
    }

    // Fixes the order of steps: the address is asked for first, which is the one request counted,
    // and the local file is opened after that. The failure is a FileError that names the file, and
    // no PUT is sent.
    void uploadOfAMissingFileFailsAfterTheAddress()
    {
        ApiFixture f;
        const auto outcome = runTask(f.client->uploadFile(f.scratch.filePath(u"nope.txt"_s), u"/nope.txt"_s, true));
        QVERIFY(outcome.errorAs<FileError>().has_value());
        QVERIFY(outcome.errorText().contains(u"nope.txt"_s));
        QCOMPARE(f.server->requestCount(u"GET /v1/disk/resources/upload"_s), 1);
        QCOMPARE(f.server->requestCount(u"PUT /transfer/upload/*"_s), 0);
    }

    // The upload transfer never carries the token; the download transfer and both address
    // requests do.
    void tokenOnlyWhereItBelongs()
    {
        ApiFixture f;
        const QByteArray data = pattern(5 * 1024 * 1024 + 3);
        const QString local = f.scratch.filePath(u"up.bin"_s);
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        // The spaces and Cyrillic letters have to survive the address request in both directions;
        // the contents read back below would otherwise belong to no such path.
        f.makeFolder(u"Документы и файлы"_s);
        const auto uploaded = runTask(f.client->uploadFile(local, u"/Документы и файлы/up.bin"_s, true));
        QVERIFY2(uploaded.ok(), qPrintable(uploaded.errorText()));
        QCOMPARE(readAll(f.server->localPath(u"/Документы и файлы/up.bin"_s)), data);
        QVERIFY(runTask(f.client->downloadFile(u"/Документы и файлы/up.bin"_s, local + u".back"_s)).ok());
        QCOMPARE(readAll(local + u".back"_s), data);

        const QByteArray auth = "OAuth " + ApiFixture::Token.toUtf8();
        const auto uploads = f.server->requests(u"PUT /transfer/upload/*"_s);
        QCOMPARE(uploads.size(), 1);
        // The transfer address is enough for an upload. Compare the download below, where the same
        // header is required.
        QVERIFY(!uploads.first().hasHeader("Authorization"));
        QCOMPARE(uploads.first().header("Content-Type"), QByteArray("application/octet-stream"));
        const auto downloads = f.server->requests(u"GET /transfer/download/*"_s);
        QCOMPARE(downloads.size(), 1);
        QCOMPARE(downloads.first().header("Authorization"), auth);
        // Goes through the API requests of the whole round trip, so both address requests are
        // covered without naming them.
        for (const auto &r : f.apiRequests())
            QCOMPARE(r.header("Authorization"), auth);
        // The overwrite argument of uploadFile is passed on in the address request, as text.
        QCOMPARE(f.server->requests(u"GET /v1/disk/resources/upload"_s).first().queryItem(u"overwrite"_s), u"true"_s);
    }

    // The upload streams from the file: a cut connection is a transfer error and stores
    // nothing; a redirect sends the whole file again from its start.
    void uploadInterruptions()
    {
        ApiFixture f;
        const QByteArray data = pattern(3 * 1024 * 1024 + 5);
        const QString local = f.scratch.filePath(u"up.bin"_s);
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();

        DevServer::Fault drop;
        // Drops the connection instead of answering, so the client gets no status to judge by and
        // must report a TransferError.
        drop.dropConnection = true;
        f.server->addFault(u"PUT /transfer/upload/*"_s, drop);
        const auto dropped = runTask(f.client->uploadFile(local, u"/cut.bin"_s, true));
        QVERIFY(dropped.errorAs<TransferError>().has_value());
        // The server must not keep a partial file under the requested name.
        QVERIFY(!QFileInfo::exists(f.server->localPath(u"/cut.bin"_s)));

        // Clears the dropped attempt from the record, so that the count of two PUT requests below
        // belongs to the redirect alone.
        f.server->clearRequests();
        // Fetches a second working address by hand, to serve as the target of the redirect.
        const auto address = runTask(f.client->uploadURL(u"/moved.bin"_s, true));
        QVERIFY(address.ok());
        DevServer::Fault redirect;
        // 307 requires the same method and body to be repeated at the new address, so the client
        // has to go back to the start of a file it may already have read from.
        redirect.status = 307;
        redirect.headers = {{"Location", address.value->toEncoded()}};
        f.server->addFault(u"PUT /transfer/upload/*"_s, redirect);
        const auto redirected =
            runTask(f.client->uploadFile(local, u"/moved.bin"_s, true, {}, {}, TransferDigest::md5));
        QVERIFY2(redirected.ok(), qPrintable(redirected.errorText()));
        // One PUT is answered with the redirect and one stores the file. Reading on from the
        // current position would leave the stored copy short.
        QCOMPARE(f.server->requestCount(u"PUT /transfer/upload/*"_s), 2);
        QCOMPARE(readAll(f.server->localPath(u"/moved.bin"_s)), data);
        // The MD5 is of the body as sent to its final address, not of both sendings.
        QCOMPARE(redirected.value->md5, QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()));
    }

    // A new file gets the permissions of any new file; a replaced one keeps its own.
    void downloadedFilePermissions()
    {
        ApiFixture f;
        f.writeFile(u"a.sh"_s, "echo new");
        // With this mask a new file created as 0666 ends up as 0644. Fixing it makes the expected
        // permissions independent of the environment the tests run in.
        const mode_t previousMask = ::umask(022);
        const QString fresh = f.scratch.filePath(u"fresh.sh"_s);
        QVERIFY(runTask(f.client->downloadFile(u"/a.sh"_s, fresh)).ok());
        // Qt reports the rights of the owner and of the current user in separate groups of bits.
        // The mask 0x0777 drops the owner group and keeps user, group and other, so both sides
        // compare alike.
        QCOMPARE(QFileInfo(fresh).permissions() & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);

        const QString script = f.scratch.filePath(u"script.sh"_s);
        QFile old(script);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("echo old");
        old.close();
        // This is rwxr-x---, unlike the rw-r--r-- a new file gets here, so a replacement that took
        // default permissions would be noticed.
        const auto executable = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup;
        // The owner bits are set along with the user bits, so that both of Qt's names for the same
        // rights agree.
        QVERIFY(old.setPermissions(executable | QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(runTask(f.client->downloadFile(u"/a.sh"_s, script)).ok());
        ::umask(previousMask);
        QCOMPARE(readAll(script), QByteArray("echo new"));
        QCOMPARE(QFileInfo(script).permissions() & 0x0777, executable);
    }

    // Both directions give their size and, only when asked for, the MD5 of the bytes moved
    // (hashed on its thread; hashed in line; and empty); progress never goes backwards
    // or past the size and ends at (size, size).
    void transferResults_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<TransferDigest>("digest");
        QTest::newRow("md5 asked for") << qsizetype(11 * 1024 * 1024 + 11) << TransferDigest::md5;
        // Three bytes under InlineBytes keeps the size just below the limit, for the case that is
        // hashed without the separate thread.
        QTest::newRow("md5 asked for, in line") << qsizetype(StreamDigest::InlineBytes - 3) << TransferDigest::md5;
        // An empty file still has an MD5 when one is asked for. That differs from the last row,
        // where none is asked for and the text is empty.
        QTest::newRow("md5 asked for, empty file") << qsizetype(0) << TransferDigest::md5;
        QTest::newRow("no md5") << qsizetype(6 * 1024 * 1024 + 11) << TransferDigest::none;
    }
    void transferResults()
    {
        QFETCH(qsizetype, size);
        QFETCH(TransferDigest, digest);
        ApiFixture f;
        const QByteArray data = pattern(size);
        // The expected digest is computed from the source data, independently of the client.
        // Without a request for one, the result must be a null or empty string.
        const QString md5 = digest == TransferDigest::md5
            ? QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex())
            : QString();
        const QString local = f.scratch.filePath(u"up.bin"_s);
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();

        // The order matters: the upload stores /r.bin, and the download in the second round
        // fetches it. Reversed, the download would find nothing.
        for (const bool upload : {true, false}) {
            QList<QPair<qint64, qint64>> calls;
            const TransferProgress progress = [&](qint64 done, qint64 total) { calls.append({done, total}); };
            const auto outcome = upload
                ? runTask(f.client->uploadFile(local, u"/r.bin"_s, true, progress, {}, digest))
                : runTask(f.client->downloadFile(u"/r.bin"_s, local + u".back"_s, progress, {}, digest));
            QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
            QCOMPARE(outcome.value->bytes, size);
            QCOMPARE(outcome.value->md5, md5);
            // Even the empty file must report progress once, as (0, 0), because the last call is
            // compared next.
            QVERIFY(!calls.isEmpty());
            QCOMPARE(calls.last(), qMakePair(size, size));
            qint64 previous = 0;
            for (const auto &[done, total] : std::as_const(calls)) {
                // Equal values in a row are allowed; going back, or past the size, is not.
                QVERIFY(done >= previous && done <= size);
                // A download may report -1 while the total is not known yet. An upload reads a
                // local file whose size is known, so it has no such excuse.
                QVERIFY(total == size || (!upload && total == -1));
                previous = done;
            }
        }
        QCOMPARE(readAll(local + u".back"_s), data);
    }

    // A cancel, before the transfer or while it waits on the server, stops it with its own
    // text and leaves nothing: the old file stays, no temporary file, nothing stored.
    void cancelledTransfers_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("beforeStart");
        QTest::addColumn<TransferDigest>("digest");
        // Two digests times four situations make eight rows. A cancel has to work as well when
        // hashing is under way.
        for (const TransferDigest digest : {TransferDigest::none, TransferDigest::md5}) {
            const char *hashed = digest == TransferDigest::md5 ? ", md5" : "";
            QTest::addRow("download, cancelled while stalled%s", hashed) << false << false << digest;
            QTest::addRow("download, cancelled before%s", hashed) << false << true << digest;
            QTest::addRow("upload, cancelled while stalled%s", hashed) << true << false << digest;
            QTest::addRow("upload, cancelled before%s", hashed) << true << true << digest;
        }
    }
    void cancelledTransfers()
    {
        QFETCH(bool, upload);
        QFETCH(bool, beforeStart);
        QFETCH(TransferDigest, digest);
        ApiFixture f;
        // A cancel that does not work ends in the idle limit's text instead.
        f.client->setTimeouts(30000, 600000);
        // The source on the server is needed by the download rows; the upload rows send the local
        // file instead.
        f.writeFile(u"big.bin"_s, pattern(2 * 1024 * 1024));
        const QString folder = f.scratch.filePath(u"keep"_s);
        const QString local = folder + u"/big.bin"_s;
        QVERIFY(writeLocal(local, "precious"));

        DevServer::Fault fault;
        fault.stall = true;
        // A download first lets 64 KiB through, so that it is cancelled with a partly written file
        // to clean up. An upload stalls without such a limit.
        if (!upload)
            fault.dropAfterBytes = 64 * 1024;
        const QString route = upload ? u"PUT /transfer/upload/*"_s : u"GET /transfer/download/*"_s;
        f.server->addFault(route, fault);
        // Shared ownership lets the timer's callback hold the object by value, so it remains valid
        // there whichever of the timer and the transfer finishes last.
        auto cancel = std::make_shared<TransferCancel>();
        // A cancel before the start has to be noticed without any event. In the other case the
        // timer fires from the event loop that runTask keeps going, 300 ms in and far below the 30
        // second idle limit.
        if (beforeStart)
            cancel->cancel();
        else
            QTimer::singleShot(300, [cancel] { cancel->cancel(); });
        const auto outcome = upload ? runTask(f.client->uploadFile(local, u"/new.bin"_s, true, {}, cancel, digest))
                                    : runTask(f.client->downloadFile(u"/big.bin"_s, local, {}, cancel, digest));
        const auto error = outcome.errorAs<TransferError>();
        QVERIFY(error.has_value());
        // A cancel is a TransferError like a lost connection, so callers need this flag to tell
        // them apart.
        QVERIFY(error->isCancellation());
        QCOMPARE(outcome.errorText(), u"Передача отменена"_s);
        // In the upload rows this is the source file, which a cancel must leave alone just as it
        // leaves the old destination of a download.
        QCOMPARE(readAll(local), QByteArray("precious"));
        QCOMPARE(entriesOf(folder), QStringList{u"big.bin"_s});
        QVERIFY(!QFileInfo::exists(f.server->localPath(u"/new.bin"_s)));
        // None if cancelled beforehand, and exactly one if cancelled while stalled: a cancel must
        // not be taken for an interruption that is worth another attempt.
        QCOMPARE(f.server->requestCount(route), beforeStart ? 0 : 1);
    }

    // A download that fails leaves none of the folders it would have created, whatever fails.
    void failedDownloadLeavesNoFolders_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("dropAfter");
        // A dropAfter of -1 means no cut, so these rows fail by status. The last row does the
        // opposite: status 0 leaves the reply to the server, and the body is cut after 65536
        // bytes.
        QTest::newRow("address 404") << u"GET /v1/disk/resources/download"_s << 404 << qint64(-1);
        QTest::newRow("transfer 500") << u"GET /transfer/download/*"_s << 500 << qint64(-1);
        QTest::newRow("cut after 64 KiB") << u"GET /transfer/download/*"_s << 0 << qint64(64 * 1024);
    }
    void failedDownloadLeavesNoFolders()
    {
        QFETCH(QString, route);
        QFETCH(int, status);
        QFETCH(qint64, dropAfter);
        ApiFixture f;
        f.writeFile(u"big.bin"_s, pattern(1024 * 1024));
        DevServer::Fault fault;
        fault.status = status;
        fault.dropAfterBytes = dropAfter;
        f.server->addFault(route, fault, -1); // on every request: a download resumes after one cut
        // The test makes "out" itself and the download has to add a/b/c below it. Afterwards "out"
        // must be empty, which shows that all three levels are gone while the folder that was
        // there before stays.
        QDir().mkpath(f.scratch.filePath(u"out"_s));
        const auto outcome = runTask(f.client->downloadFile(u"/big.bin"_s, f.scratch.filePath(u"out/a/b/c/big.bin"_s)));
        QVERIFY(!outcome.ok());
        QCOMPARE(entriesOf(f.scratch.filePath(u"out"_s)), QStringList());
    }

    // Left to its caller to flush and name: the bytes go straight into the given name, made
    // anew with the permissions of any new file; a name already taken fails the download and
    // stays as it was; a failed download leaves nothing.
    void downloadInPlaceForTheCaller_data()
    {
        QTest::addColumn<bool>("taken");
        QTest::addColumn<qint64>("dropAfter");
        QTest::newRow("new name") << false << qint64(-1);
        QTest::newRow("name taken") << true << qint64(-1);
        QTest::newRow("cut after 64 KiB") << false << qint64(64 * 1024);
    }
    void downloadInPlaceForTheCaller()
    {
        QFETCH(bool, taken);
        QFETCH(qint64, dropAfter);
        ApiFixture f;
        const QByteArray data = pattern(1024 * 1024);
        f.writeFile(u"x.bin"_s, data);
        // The -1 of the first two rows leaves the server's normal reply in place.
        if (dropAfter >= 0) {
            DevServer::Fault fault;
            fault.dropAfterBytes = dropAfter;
            f.server->addFault(u"GET /transfer/download/*"_s, fault, -1); // a resumed one is cut too
        }
        const QString folder = f.scratch.filePath(u"in"_s);
        QDir().mkpath(folder);
        // The name carries the prefix of a partial download, but it is the final name as far as
        // this call goes: the caller has chosen it and will do the renaming.
        const QString local = folder + u"/.nimbrel-download-mine"_s;
        if (taken)
            QVERIFY(writeLocal(local, "someone else's"));
        // Makes the expected permissions below come out as 0644 in any environment. The old mask
        // is put back straight after the call, before a failed check can leave the function.
        const mode_t previousMask = ::umask(022);
        const auto outcome = runTask(f.client->downloadFile(u"/x.bin"_s, local, {}, {}, TransferDigest::md5, -1,
                                                            TransferFlush::byCaller));
        ::umask(previousMask);
        // Both failures leave the folder as it was before the call: with the foreign file if the
        // name was taken, and empty if the transfer was cut.
        if (taken || dropAfter >= 0) {
            QVERIFY(!outcome.ok());
            QCOMPARE(entriesOf(folder), taken ? QStringList{u".nimbrel-download-mine"_s} : QStringList());
            if (taken)
                QCOMPARE(readAll(local), QByteArray("someone else's"));
            // The checks after this point describe a finished download and do not fit the failing
            // rows.
            return;
        }
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->md5, QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()));
        QCOMPARE(readAll(local), data);
        // The file is still under the name given, so no other name was used and no rename took
        // place.
        QCOMPARE(entriesOf(folder), QStringList{u".nimbrel-download-mine"_s});
        QCOMPARE(QFileInfo(local).permissions() & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }

    // A file never replaces a folder with contents: refused before anything is fetched.
    void downloadOntoAFolderIsRefusedFirst()
    {
        ApiFixture f;
        f.writeFile(u"x.bin"_s, "cloud");
        const QString folder = f.scratch.filePath(u"taken"_s);
        // The inner folder gives the destination contents, and it also lets the last check see
        // that nothing in there was touched.
        QDir().mkpath(folder + u"/inner"_s);
        const auto outcome = runTask(f.client->downloadFile(u"/x.bin"_s, folder));
        QVERIFY(outcome.errorAs<FileError>().has_value());
        QCOMPARE(outcome.errorText(), u"Не удалось сохранить файл «"_s + folder + u"»: на этом месте папка"_s);
        // The address request is made, the transfer is not: the destination is looked at between
        // the two steps, before any of the file's bytes are fetched.
        QCOMPARE(f.server->requestCount(u"GET /v1/disk/resources/download"_s), 1);
        QCOMPARE(f.server->requestCount(u"GET /transfer/download/*"_s), 0);
        QCOMPARE(entriesOf(folder), QStringList{u"inner"_s});
    }

    // Local failures name the file and say why in Russian.
    void localFailuresAreExplained()
    {
        ApiFixture f;
        f.writeFile(u"x.bin"_s, "cloud");
        // A plain file in the middle of the path means that the folder below it cannot be created.
        const QString blocker = f.scratch.filePath(u"plain-file"_s);
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const auto underFile = runTask(f.client->downloadFile(u"/x.bin"_s, blocker + u"/sub/x.bin"_s));
        // The message names the folder that could not be made, blocker/sub, and not the file that
        // was to go into it.
        QCOMPARE(underFile.errorText(),
                 u"Не удалось создать папку «"_s + blocker + u"/sub»: часть пути не является папкой"_s);

        // A folder given as the source is refused with a reason of its own, different from the one
        // for a path that does not exist.
        const auto folderUpload = runTask(f.client->uploadFile(f.scratch.path(), u"/up.bin"_s, true));
        QCOMPARE(folderUpload.errorText(), u"Не удалось открыть файл «"_s + f.scratch.path() + u"»: это папка"_s);
        const QString missing = f.scratch.filePath(u"nope.txt"_s);
        const auto missingUpload = runTask(f.client->uploadFile(missing, u"/up.bin"_s, true));
        QCOMPARE(missingUpload.errorText(), u"Не удалось открыть файл «"_s + missing + u"»: нет такого файла или папки"_s);
    }

    // A full disk during a download: its own text, the old file kept, no temporary file.
    void fullDiskDuringDownload()
    {
        ApiFixture f;
        // One MiB against a file system of 256 KiB: the disk is sure to fill up while the body is
        // being written.
        f.writeFile(u"big.bin"_s, pattern(1024 * 1024));
        const QString mountPoint = f.scratch.filePath(u"small"_s);
        QDir().mkpath(mountPoint);
        // Mounting usually needs privileges that a test run may not have. A non-zero result,
        // including a missing mount command, skips the test instead of failing it.
        if (QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=256k"_s, u"tmpfs"_s, mountPoint}) != 0)
            QSKIP("a small tmpfs cannot be mounted here");
        // Unmounts on every way out, a failed check included. As it is declared after f, it runs
        // before the fixture is destroyed, so the mount is gone by then.
        const auto unmount = qScopeGuard([&] { QProcess::execute(u"umount"_s, {mountPoint}); });
        const QString local = mountPoint + u"/big.bin"_s;
        QFile old(local);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old file lies on the small disk as well. It has to survive there, so the new data
        // cannot be written over it in place.
        old.write("old");
        old.close();
        const auto outcome = runTask(f.client->downloadFile(u"/big.bin"_s, local));
        QVERIFY(outcome.errorAs<FileError>().has_value());
        QCOMPARE(outcome.errorText(), u"Недостаточно места на диске: «"_s + local + u"»"_s);
        QCOMPARE(readAll(local), QByteArray("old"));
        // A partial file left here would also keep the disk full, so cleaning up matters more than
        // in the other failures.
        QCOMPARE(entriesOf(mountPoint), QStringList{u"big.bin"_s});
    }

    // Transfer addresses carry one-time keys in their paths: the log names their host only,
    // while API requests keep their path.
    void logShowsOnlyTheHostOfTransferAddresses()
    {
        ApiFixture f;
        f.writeFile(u"x.bin"_s, "cloud");
        const QString local = f.scratch.filePath(u"up.bin"_s);
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("local");
        file.close();
        loggedMessages().clear();
        // Debug messages of this category are switched on so that there is something to check; an
        // empty log would pass the last comparison without proving anything.
        QLoggingCategory::setFilterRules(u"nimbrel.api.debug=true"_s);
        const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
        // The results are kept in variables and checked after the handler and the rules are
        // restored. A check at this point would leave the function on failure, with the test's
        // handler still installed for the tests that follow.
        const bool uploaded = runTask(f.client->uploadFile(local, u"/up.bin"_s, true)).ok();
        const bool downloaded = runTask(f.client->downloadFile(u"/x.bin"_s, local + u".back"_s)).ok();
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(uploaded && downloaded);

        const QStringList messages = loggedMessages();
        // Exactly one message has the full API path, which shows that the shortening applies to
        // transfer addresses and not to all requests.
        QVERIFY(messages.filter(u"/v1/disk/resources/upload"_s).size() == 1);
        // The two transfers are logged with their method and host, once each.
        QCOMPARE(messages.filter(u"PUT 127.0.0.1"_s).size(), 1);
        QCOMPARE(messages.filter(u"GET 127.0.0.1"_s).size(), 1);
        // No message may contain any part of a transfer path. This covers redirects and errors
        // too, if they were logged, because it searches every recorded message.
        QCOMPARE(messages.filter(u"/transfer/"_s), QStringList());
    }

    void partialDownloadNames()
    {
        // The leading dot is part of the mark: a visible file with a similar name is a user's own
        // and must not be taken for a partial download.
        QVERIFY(DiskAPIClient::isPartialDownloadName(u".nimbrel-download-abc123"_s));
        QVERIFY(!DiskAPIClient::isPartialDownloadName(u"nimbrel-download.txt"_s));
    }
};

// As these tests need an event loop for networking, timers and waiting but no windows, a
// QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestApiTransfers)
#include "tst_apitransfers.moc"
