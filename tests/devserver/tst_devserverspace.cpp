// The stand-in's space figures (used space, trash size) are running figures: they must stay
// equal to a fresh count of the tree across every kind of change made through the API.
#include "devserver.h"
#include "devserverprobe.h"
#include "serveddisk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString Token = u"space-token-0123456789"_s;

QByteArray enc(const QString &text)
{
    return text.toUtf8().toPercentEncoding();
}

// Adds up the sizes of all regular files below dir, hidden ones included and symbolic links left
// out. Folders themselves add nothing, and a folder that doesn't exist gives 0, which suits a
// trash that hasn't been created yet.
qint64 filesUnder(const QString &dir, const QString &skip = {})
{
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // The added '/' limits the skip to what lies inside the folder; a sibling whose name
        // merely begins the same way is still counted.
        if (!skip.isEmpty() && it.filePath().startsWith(skip + u'/'))
            continue;
        total += it.fileInfo().size();
    }
    return total;
}

} // namespace

class TestDevServerSpace : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ServedDisk> m_disk;
    DevServer *m_server = nullptr;
    std::unique_ptr<HttpProbe> m_http;

    QString rootPath() const { return m_disk->root(); }
    // The server's own folder inside the served root. Its trash counts as used space, but other
    // files in it do not.
    QString reserved() const { return rootPath() + u"/.nimbrel-devserver"_s; }
    // A failed QVERIFY leaves only this helper. The test is marked as failed, but the caller goes
    // on; the same holds for verifyFigures().
    void writeFile(const QString &rel, qint64 size) { QVERIFY(m_disk->write(rel, QByteArray(size, 'x'))); }
    ProbeReply api(const QByteArray &method, const QByteArray &pathAndQuery)
    {
        return m_http->send(method, QUrl::fromEncoded(m_server->baseUrl().toEncoded() + pathAndQuery),
                            {{"Authorization", "OAuth " + Token.toUtf8()}});
    }
    // Asks for an upload address and then sends size bytes to it. If the address is refused, that
    // status is returned, so a 507 may come from either step.
    int upload(const QString &path, qint64 size)
    {
        const ProbeReply address = api("GET", "/resources/upload?overwrite=true&path=" + enc(path));
        if (address.status != 200)
            return address.status;
        const QUrl href(QJsonDocument::fromJson(address.body).object().value(u"href"_s).toString());
        return m_http->send("PUT", href, {}, QByteArray(size, 'u')).status;
    }
    // The reported figures against a fresh count of the folder.
    void verifyFigures(const char *step)
    {
        const QJsonObject info = QJsonDocument::fromJson(api("GET", "/").body).object();
        const qint64 trash = filesUnder(reserved() + u"/trash"_s);
        // The reserved folder is skipped in the walk and the trash added separately, so trashed
        // files count exactly once.
        const qint64 used = filesUnder(rootPath(), reserved()) + trash;
        // A figure missing from the reply reads as -1, which no sum of file sizes can equal, so it
        // can't pass as 0.
        QVERIFY2(info.value(u"trash_size"_s).toInteger(-1) == trash,
                 qPrintable(QString::fromLatin1(step) + u": trash "_s
                            + QString::number(info.value(u"trash_size"_s).toInteger(-1)) + u" != "_s + QString::number(trash)));
        QVERIFY2(info.value(u"used_space"_s).toInteger(-1) == used,
                 qPrintable(QString::fromLatin1(step) + u": used "_s
                            + QString::number(info.value(u"used_space"_s).toInteger(-1)) + u" != "_s + QString::number(used)));
    }

private Q_SLOTS:
    // The three files hold 5 + 1000 + 300 = 1305 bytes, the starting point for the quota in
    // quotaUsesTheRunningFigure().
    void init()
    {
        m_disk = std::make_unique<ServedDisk>(Token);
        QVERIFY(m_disk->isValid());
        m_server = m_disk->server.get();
        writeFile(u"a.txt"_s, 5);
        writeFile(u"dir/b.bin"_s, 1000);
        writeFile(u"dir/sub/c.bin"_s, 300);
        m_http = std::make_unique<HttpProbe>();
    }

    void cleanup()
    {
        m_http.reset();
        m_disk.reset();
    }

    void figuresFollowEveryChange()
    {
        // The request is carried out while the arguments are evaluated, so the figures are
        // compared after the change. The steps build on each other and can't be reordered freely.
        const auto step = [this](const char *name, int status, int expected) {
            QVERIFY2(status == expected, qPrintable(QString::fromLatin1(name) + u": status "_s + QString::number(status)));
            verifyFigures(name);
        };
        verifyFigures("start");
        step("upload", upload(u"disk:/x.bin"_s, 2000), 201);
        step("upload over a file", upload(u"disk:/x.bin"_s, 500), 201);
        step("upload into a folder", upload(u"disk:/dir/sub/d.bin"_s, 70), 201);
        step("create folder", api("PUT", "/resources?path=" + enc(u"disk:/empty"_s)).status, 201);
        // By now dir holds 1000 + 300 + 70 = 1370 bytes, so the copy must add that much.
        step("copy folder", api("POST", "/resources/copy?from=dir&path=dir2").status, 201);
        step("copy over a file", api("POST", "/resources/copy?from=a.txt&path=x.bin&overwrite=true").status, 201);
        step("copy folder over a folder", api("POST", "/resources/copy?from=dir&path=dir2&overwrite=true").status, 201);
        step("move folder", api("POST", "/resources/move?from=dir2&path=moved").status, 201);
        step("move over a file", api("POST", "/resources/move?from=x.bin&path=" + enc(u"moved/b.bin"_s) + "&overwrite=true").status, 201);
        step("move over a folder", api("POST", "/resources/move?from=moved&path=empty&overwrite=true").status, 201);
        // Moving to the trash leaves the used space as it was and raises only the trash size.
        step("to the trash", api("DELETE", "/resources?path=dir").status, 204);
        step("file to the trash", api("DELETE", "/resources?path=a.txt").status, 204);
        // The file got here through the copy to dir2 and the two folder moves. A permanent delete
        // bypasses the trash, so the used space drops by its 300 bytes.
        step("delete for good", api("DELETE", "/resources?path=" + enc(u"empty/sub/c.bin"_s) + "&permanently=true").status, 204);
        step("restore", api("PUT", "/trash/resources/restore?path=" + enc(u"trash:/dir"_s)).status, 201);
        step("again to the trash", api("DELETE", "/resources?path=" + enc(u"dir/b.bin"_s)).status, 204);
        // The trash path is looked up on the server instead of being assumed. value(0) gives an
        // empty string if nothing matches, which the next line catches.
        const QString trashedB = m_server->trashPaths().filter(u"b.bin"_s).value(0);
        QVERIFY(!trashedB.isEmpty());
        // The name "sub" makes the restored file take the place of the folder dir/sub, so a whole
        // subtree is replaced by one file.
        step("restore over a folder", api("PUT", "/trash/resources/restore?overwrite=true&name=sub&path=" + enc(trashedB)).status, 201);
        step("remove from the trash", api("DELETE", "/trash/resources?path=" + enc(u"trash:/a.txt"_s)).status, 204);
        step("folder to the trash", api("DELETE", "/resources?path=dir").status, 204);
        step("empty the trash", api("DELETE", "/trash/resources").status, 204);
        // Failed requests change nothing.
        step("failed copy", api("POST", "/resources/copy?from=nothing&path=y").status, 404);
        step("failed move", api("POST", "/resources/move?from=empty&path=empty").status, 409);
    }

    // A quota check counts the upload that replaces a file by the difference only, with the
    // running figure (no walk of the tree).
    void quotaUsesTheRunningFigure()
    {
        // The limit is 1415. After y.bin (100) 1405 are used, so 20 more don't fit. Replacing
        // y.bin with 60 bytes gives 1365, and z.bin (40) brings it back to 1405. Trashing z.bin
        // frees nothing, so w.bin is refused until the trash is emptied; then 1365 + 40 fits.
        m_server->setQuota(1305 + 110);
        QCOMPARE(upload(u"disk:/y.bin"_s, 100), 201);
        QCOMPARE(upload(u"disk:/z.bin"_s, 20), 507);
        QCOMPARE(upload(u"disk:/y.bin"_s, 60), 201); // replaces 100 bytes
        QCOMPARE(upload(u"disk:/z.bin"_s, 40), 201);
        QCOMPARE(api("DELETE", "/resources?path=z.bin").status, 204); // the trash still counts
        QCOMPARE(upload(u"disk:/w.bin"_s, 20), 507);
        QCOMPARE(api("DELETE", "/trash/resources").status, 204);
        QCOMPARE(upload(u"disk:/w.bin"_s, 40), 201);
        verifyFigures("after the quota checks");

        // Files written behind the server's back count from the next rescan.
        writeFile(u"outside.bin"_s, 10);
        m_server->rescan();
        verifyFigures("after a rescan");
    }
};

QTEST_GUILESS_MAIN(TestDevServerSpace)
#include "tst_devserverspace.moc"
