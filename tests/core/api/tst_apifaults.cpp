// Fault injection for the transfers and the request core: connections cut at chosen points,
// replies that never come or stall, bodies that disagree with their Content-Length, a 206 for
// part of the file. Each failure leaves the destination as it was (or absent), no temporary
// file, and says what happened in the user's language.

#include "apifixture.h"

#include <QDirIterator>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace {

// 3,145,735 bytes: long enough for a cut at 1 MiB to fall inside the file, and the odd 7 bytes
// keep the length off any round block size.
constexpr qint64 FileSize = 3 * 1024 * 1024 + 7;
constexpr qint64 SizeMinusOne = -2; // a dropAfter value standing for FileSize - 1
// The expected user-visible texts. Cut and Lost differ for a request that got no reply: a read
// reports Cut, while a change reports Lost.
const QString Cut = u"Соединение с сервером прервано"_s;
const QString Lost = u"Соединение с сервером прервано до ответа"_s;
const QString Idle = u"Превышено время ожидания ответа сервера"_s;

// Writes a local file at any path, unlike the fixture's method of the same name, which writes
// under the served folder. A short write counts as a failure too, and either one stops the whole
// run, since later comparisons would mean nothing.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The columns of a fault row and the fault they describe.
void addFaultColumns()
{
    // The order here is the order in which rows stream their values; fetchFault() reads the first
    // four by name, and the test itself fetches "error".
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("dropAfter");
    QTest::addColumn<bool>("stall");
    QTest::addColumn<bool>("dropWithoutReply");
    QTest::addColumn<QString>("error");
}

DevServer::Fault fetchFault()
{
    QFETCH(int, status);
    QFETCH(qint64, dropAfter);
    QFETCH(bool, stall);
    QFETCH(bool, dropWithoutReply);
    DevServer::Fault fault;
    fault.status = status;
    // Status 0 sets no reply body. Any other status carries this small JSON, whose description is
    // what the 500 rows of requestFaults() expect to see as the error text.
    if (status != 0) {
        fault.body = "{\"description\":\"сбой\"}";
    }
    // SizeMinusOne turns into 3,145,734, one byte short of the file; other values, among them the
    // -1 of rows without a cut, pass through unchanged.
    fault.dropAfterBytes = dropAfter == SizeMinusOne ? FileSize - 1 : dropAfter;
    fault.stall = stall;
    fault.dropWithoutReply = dropWithoutReply;
    return fault;
}

// A listener that answers every request with one scripted reply, then closes.
class ScriptedServer : public QObject
{
public:
    // Listens as soon as it is built, on a port the system picks, which address() then reports.
    // The reply is raw bytes, so a test can send heads and bodies that contradict each other.
    explicit ScriptedServer(QByteArray reply)
        : m_reply(std::move(reply))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_received += socket->readAll();
                    // A request head can arrive in several pieces, so the pieces are gathered
                    // until the blank line that ends it. The buffer belongs to the server and not
                    // to the socket, which suits one request at a time.
                    if (!m_received.contains("\r\n\r\n"))
                        return;
                    m_received.clear();
                    socket->write(m_reply);
                    // disconnectFromHost() first sends what is still waiting to be written, so the
                    // client gets the full scripted reply before the close.
                    socket->disconnectFromHost();
                });
            }
        });
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("cannot listen");
    }
    QByteArray address() const { return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort()) + "/file"; }

private:
    QTcpServer m_server;
    QByteArray m_reply;
    QByteArray m_received;
};

} // namespace

class TestApiFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void downloadFaults_data()
    {
        addFaultColumns();
        QTest::newRow("cut after 0 bytes") << 0 << qint64(0) << false << false << Cut;
        QTest::newRow("cut after 1 MiB") << 0 << qint64(1024 * 1024) << false << false << Cut;
        QTest::newRow("cut after size-1") << 0 << SizeMinusOne << false << false << Cut;
        QTest::newRow("drop without reply") << 0 << qint64(-1) << false << true << Cut;
        QTest::newRow("500") << 500 << qint64(-1) << false << false << u"Ошибка скачивания"_s;
        QTest::newRow("stall past the idle limit") << 0 << qint64(64 * 1024) << true << false << Idle;
    }
    // The destination already holds "old", so each row shows that a failed download neither
    // replaces nor truncates it, and the folder listing shows that no partial file is left beside
    // it.
    void downloadFaults()
    {
        QFETCH(QString, error);
        ApiFixture f;
        f.client->setTimeouts(1000, 60000); // short, yet well above a loaded machine's pauses
        f.writeFile(u"big.bin"_s, pattern(FileSize, 7, 331));
        const QString folder = f.scratch.filePath(u"local"_s);
        QDir().mkpath(folder);
        writeFile(folder + u"/big.bin"_s, "old");
        // Qt repeats a GET whose connection closed before any reply byte, as it may.
        f.server->addFault(u"GET /transfer/download/*"_s, fetchFault(), -1);

        const auto outcome = runTask(f.client->downloadFile(u"/big.bin"_s, folder + u"/big.bin"_s));
        // The fault was added with a count of -1 to cover repeated GETs, so it is removed
        // explicitly once the download has ended.
        f.server->clearFaults();
        QCOMPARE(outcome.errorText(), error);
        QCOMPARE(readAll(folder + u"/big.bin"_s), QByteArray("old"));
        QCOMPARE(entriesOf(folder), QStringList{u"big.bin"_s});
    }

    void uploadFaults_data()
    {
        addFaultColumns();
        QTest::newRow("cut after 0 bytes") << 0 << qint64(0) << false << false << Cut;
        QTest::newRow("cut after 1 MiB") << 0 << qint64(1024 * 1024) << false << false << Cut;
        QTest::newRow("cut after size-1") << 0 << SizeMinusOne << false << false << Cut;
        QTest::newRow("drop without reply") << 0 << qint64(-1) << false << true << Cut;
        QTest::newRow("500") << 500 << qint64(-1) << false << false << u"Ошибка загрузки"_s;
        // Here the stall has no byte limit, while the download row stalls with a limit of 64 KiB.
        QTest::newRow("stall past the idle limit") << 0 << qint64(-1) << true << false << Idle;
    }
    void uploadFaults()
    {
        QFETCH(QString, error);
        ApiFixture f;
        f.client->setTimeouts(1000, 60000); // short, yet well above a loaded machine's pauses
        const QByteArray data = pattern(FileSize, 7, 331);
        const QString local = f.scratch.filePath(u"up.bin"_s);
        writeFile(local, data);
        f.server->addFault(u"PUT /transfer/upload/*"_s, fetchFault());

        const auto outcome = runTask(f.client->uploadFile(local, u"/up.bin"_s, true));
        QCOMPARE(outcome.errorText(), error);
        // A single request shows that a broken upload is not sent again by itself. The checks
        // after it show that the server has no partial file and that the local source is
        // untouched.
        QCOMPARE(f.server->requestCount(u"PUT /transfer/upload/*"_s), 1);
        QVERIFY(!QFileInfo::exists(f.server->localPath(u"/up.bin"_s)));
        QCOMPARE(readAll(local), data);
    }

    // The request core: a read and a change.
    void requestFaults_data()
    {
        // Added before the fault columns because each row streams "change" first.
        QTest::addColumn<bool>("change");
        addFaultColumns();
        // Five faults for each of two requests give ten rows, named with the prefix "info, " or
        // "mkdir, ".
        for (const bool change : {false, true}) {
            const char *what = change ? "mkdir, " : "info, ";
            // The status is set so that the fault has a body to cut: the reply starts out as a
            // success and breaks after 0 or 5 bytes.
            QTest::addRow("%scut after 0 bytes", what) << change << 200 << qint64(0) << false << false << Cut;
            QTest::addRow("%scut after 5 bytes", what) << change << 201 << qint64(5) << false << false << Cut;
            QTest::addRow("%sdrop without reply", what) << change << 0 << qint64(-1) << false << true
                                                        << (change ? Lost : Cut);
            QTest::addRow("%s500", what) << change << 500 << qint64(-1) << false << false << u"сбой"_s;
            QTest::addRow("%sstall past the idle limit", what) << change << 200 << qint64(-1) << true << false << Idle;
        }
    }
    void requestFaults()
    {
        QFETCH(bool, change);
        QFETCH(QString, error);
        ApiFixture f;
        f.client->setTimeouts(1000, 60000); // short, yet well above a loaded machine's pauses
        const QString route = change ? u"PUT /v1/disk/resources"_s : u"GET /v1/disk/"_s;
        // The read keeps its fault until clearFaults(), because a GET may be repeated; the change
        // gets it once, as a single request is expected.
        f.server->addFault(route, fetchFault(), change ? 1 : -1);
        // The two calls return different Outcome types. The lambda keeps only the error of
        // diskInfo(), so both arms give an Outcome<void> and share the checks below.
        const auto outcome = change ? runTask(f.client->createDirectory(u"/new"_s)) : [&] {
            auto info = runTask(f.client->diskInfo());
            Outcome<void> result;
            result.error = info.error;
            return result;
        }();
        f.server->clearFaults();
        // The rows with the server's own description are the 500 ones and must be Server errors;
        // cuts, drops and stalls must be Transport errors. A success would give -1 and match
        // neither.
        QCOMPARE(errorKind(outcome), int(error == u"сбой"_s ? DiskAPIError::Kind::Server : DiskAPIError::Kind::Transport));
        QCOMPARE(outcome.errorText(), error);
        // Counted for the change alone: sending it twice could apply it twice, while a repeated
        // read does no harm.
        if (change)
            QCOMPARE(f.server->requestCount(route), 1);
    }

    // Replies whose body disagrees with its head, from a scripted listener the download address
    // points at.
    void scriptedDownloads_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error"); // empty: success
        QTest::addColumn<QByteArray>("stored");
        // Ten bytes are promised and five arrive before the close, so the download counts as cut
        // and "old" stays.
        QTest::newRow("body shorter than Content-Length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcde") << Cut << QByteArray("old");
        // The declared length frames the reply: the excess is no part of it.
        QTest::newRow("body longer than Content-Length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcdefghij") << QString() << QByteArray("abcde");
        // The body is five bytes long as its Content-Length says, but they are bytes 5 to 9 of 10;
        // storing them would leave a file without its beginning.
        QTest::newRow("206 for a later part")
            << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\nContent-Length: 5\r\n\r\nfghij")
            << u"Ошибка скачивания"_s << QByteArray("old");
        // Starting at 0 is not enough: bytes 0 to 4 of 10 are only half the file, so this is
        // refused as well.
        QTest::newRow("206 for a part from the start")
            << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-4/10\r\nContent-Length: 5\r\n\r\nabcde")
            << u"Ошибка скачивания"_s << QByteArray("old");
        // Bytes 0 to 4 of 5 are the complete file, so this 206 is accepted and "abcde" replaces
        // "old".
        QTest::newRow("206 for the whole file")
            << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-4/5\r\nContent-Length: 5\r\n\r\nabcde")
            << QString() << QByteArray("abcde");
    }
    void scriptedDownloads()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        QFETCH(QByteArray, stored);
        ApiFixture f;
        f.client->setTimeouts(2000, 60000);
        ScriptedServer scripted(reply);
        DevServer::Fault address;
        address.status = 200;
        // Takes the place of the answer that names the download address, so the client goes on to
        // fetch the file from the scripted listener.
        address.body = "{\"href\":\"" + scripted.address() + "\",\"method\":\"GET\"}";
        f.server->addFault(u"GET /v1/disk/resources/download"_s, address);
        const QString folder = f.scratch.filePath(u"local"_s);
        QDir().mkpath(folder);
        writeFile(folder + u"/x.bin"_s, "old");

        const auto outcome = runTask(f.client->downloadFile(u"/x.bin"_s, folder + u"/x.bin"_s));
        if (error.isEmpty())
            QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        else
            QCOMPARE(outcome.errorText(), error);
        QCOMPARE(readAll(folder + u"/x.bin"_s), stored);
        // Checked after success and failure alike: the folder holds the destination and no
        // temporary file.
        QCOMPARE(entriesOf(folder), QStringList{u"x.bin"_s});
    }
};

// Runs the tests with an event loop but without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestApiFaults)
#include "tst_apifaults.moc"
