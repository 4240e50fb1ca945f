// The sync engine checks the bytes of every transfer by their MD5: a download whose bytes are
// not the listed ones is never placed, and an upload counts as synced only when the cloud
// reports the MD5 of the bytes that were sent.

#include "syncfixture.h"

#include "sync/syncjournal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

} // namespace

class TestSyncTransferCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        f = std::make_unique<SyncFixture>();
        QVERIFY(f->start(SyncMode::everywhere));
    }
    void cleanup() { f.reset(); }

    // Bytes that are not the listed ones are refused and leave nothing behind: of the listed
    // size but not the listed MD5, or, where the listing gives no MD5, of another size. The
    // next run, given the right bytes, places them.
    void downloadOfOtherBytesIsRefused_data()
    {
        QTest::addColumn<bool>("md5Listed");
        QTest::addColumn<int>("bytesReceived");
        QTest::newRow("the listed size, another md5") << true << 300'000;
        QTest::newRow("no md5 listed, fewer bytes") << false << 299'000;
    }
    void downloadOfOtherBytesIsRefused()
    {
        QFETCH(bool, md5Listed);
        QFETCH(int, bytesReceived);
        const QByteArray content(300'000, 'a');
        QVERIFY(f->cloudFile(u"photo.jpg"_s, content));
        if (!md5Listed) {
            DevServer::Fault noHash;
            noHash.status = 200;
            noHash.body = QJsonDocument(QJsonObject{
                {u"path"_s, u"disk:/"_s}, {u"type"_s, u"dir"_s}, {u"name"_s, u"disk"_s},
                {u"_embedded"_s, QJsonObject{{u"items"_s, QJsonArray{QJsonObject{{u"name"_s, u"photo.jpg"_s},
                                                                                 {u"path"_s, u"disk:/photo.jpg"_s},
                                                                                 {u"type"_s, u"file"_s},
                                                                                 {u"size"_s, content.size()}}}},
                                             {u"limit"_s, 500}, {u"offset"_s, 0}, {u"total"_s, 1}}}})
                              .toJson(QJsonDocument::Compact);
            f->server->addFault(u"GET /v1/disk/resources"_s, noHash);
        }
        DevServer::Fault other;
        other.status = 200;
        other.contentType = "application/octet-stream";
        other.body = QByteArray(bytesReceived, 'b');
        f->server->addFault(u"GET /transfer/download/*"_s, other);
        f->run();
        QCOMPARE(f->count(u"GET /transfer/download/*"_s), 1);
        QVERIFY2(f->engine->state().message().contains(u"скачанный файл не совпадает с файлом в облаке"_s),
                 qPrintable(f->engine->state().message()));
        QCOMPARE(f->taskLines(), QStringList{u"download disk:/photo.jpg failed"_s});
        QVERIFY(!f->hasLocal(u"photo.jpg"_s));
        QCOMPARE(QDir(f->localRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());

        f->run();
        QCOMPARE(f->engine->state(), SyncState::success());
        QCOMPARE(f->local(u"photo.jpg"_s), content);
    }

    // An upload the cloud reports with another MD5 than that of the bytes sent is a failure,
    // and its local side is left unrecorded.
    void uploadCountsOnlyWithTheSentBytes()
    {
        const QByteArray content(200'000, 'u');
        QVERIFY(f->localFile(u"notes.txt"_s, content));
        // The folder's listing is answered as usual; the check after the upload is told of other
        // bytes of the same size.
        DevServer::Fault asUsual;
        asUsual.delayMs = 1;
        f->server->addFault(u"GET /v1/disk/resources"_s, asUsual);
        DevServer::Fault otherBytes;
        otherBytes.status = 200;
        otherBytes.body = QJsonDocument(QJsonObject{{u"name"_s, u"notes.txt"_s},
                                                    {u"path"_s, u"disk:/notes.txt"_s},
                                                    {u"type"_s, u"file"_s},
                                                    {u"size"_s, content.size()},
                                                    {u"md5"_s, QString::fromLatin1(md5Hex(QByteArray(content.size(), 'x')))}})
                              .toJson(QJsonDocument::Compact);
        f->server->addFault(u"GET /v1/disk/resources"_s, otherBytes);
        f->run();
        QCOMPARE(f->count(u"PUT /transfer/upload/*"_s), 1);
        QVERIFY2(f->engine->state().message().contains(u"«/notes.txt»: файл изменился во время загрузки"_s),
                 qPrintable(f->engine->state().message()));
        QCOMPARE(f->taskLines(), QStringList{u"upload /notes.txt failed"_s});

        // The next run finds the bytes in the cloud after all (their MD5 now as sent) and
        // records them without sending them again.
        f->run();
        QCOMPARE(f->engine->state(), SyncState::success());
        QCOMPARE(f->count(u"PUT /transfer/upload/*"_s), 1);
        QCOMPARE(f->cloud(u"notes.txt"_s), content);
        auto journal = SyncJournal::open(f->journalFolder(), u"test-account"_s, f->localRoot());
        QVERIFY(journal);
        const auto entry = journal->entry(u"/notes.txt"_s);
        QVERIFY(entry);
        QCOMPARE(entry->localSize, qint64(content.size()));
        journal.reset();

        f->run();
        QCOMPARE(f->engine->state(), SyncState::success());
        QCOMPARE(f->count(u"PUT /transfer/upload/*"_s), 1);
        QCOMPARE(f->engine->lastRunStats().filesHashed, 0);
    }

    // Many new files of one folder are checked by one listing of it rather than a request
    // each; a file the listing shows with other bytes fails as above, the others are recorded.
    void manyUploadsCheckedByOneListing()
    {
        constexpr int Files = 20;
        const auto name = [](int i) { return u"many/f%1.txt"_s.arg(i, 2, 10, QChar(u'0')); };
        for (int i = 0; i < Files; ++i)
            QVERIFY(f->localFile(name(i), "file " + QByteArray::number(i)));
        // The root's listing as usual; the folder's listing after the uploads tells of other
        // bytes for one of them.
        DevServer::Fault asUsual;
        asUsual.delayMs = 1;
        f->server->addFault(u"GET /v1/disk/resources"_s, asUsual);
        QJsonArray items;
        for (int i = 0; i < Files; ++i) {
            const QByteArray content = "file " + QByteArray::number(i);
            items.append(QJsonObject{{u"name"_s, name(i).mid(5)},
                                     {u"path"_s, QString(u"disk:/"_s + name(i))},
                                     {u"type"_s, u"file"_s},
                                     {u"size"_s, content.size()},
                                     {u"md5"_s, QString::fromLatin1(md5Hex(i == 7 ? content.toUpper() : content))}});
        }
        DevServer::Fault listing;
        listing.status = 200;
        listing.body = QJsonDocument(QJsonObject{{u"name"_s, u"many"_s}, {u"path"_s, u"disk:/many"_s}, {u"type"_s, u"dir"_s},
                                                 {u"_embedded"_s, QJsonObject{{u"items"_s, items},
                                                                              {u"total"_s, Files},
                                                                              {u"limit"_s, 500},
                                                                              {u"offset"_s, 0}}}})
                           .toJson(QJsonDocument::Compact);
        f->server->addFault(u"GET /v1/disk/resources"_s, listing);
        f->run();
        QCOMPARE(f->count(u"PUT /transfer/upload/*"_s), Files);
        QCOMPARE(f->count(u"GET /v1/disk/resources"_s), 2); // the root's listing and the check
        QCOMPARE(f->engine->state().message(),
                 u"Не синхронизировано объектов: 1. «/many/f07.txt»: файл изменился во время загрузки; "
                 u"он будет загружен снова"_s);
        QStringList failed;
        for (const TransferTask &task : f->engine->tasks()) {
            if (task.isError)
                failed << task.path;
        }
        QCOMPARE(failed, QStringList{u"/many/f07.txt"_s});

        // The next run records f07 as the cloud now holds it, without sending anything again.
        f->run();
        QCOMPARE(f->engine->state(), SyncState::success());
        QCOMPARE(f->count(u"PUT /transfer/upload/*"_s), Files);
        f->run();
        QCOMPARE(f->engine->state(), SyncState::success());
        QCOMPARE(f->engine->lastRunStats().filesHashed, 0);
        QCOMPARE(f->engine->lastRunStats().transfers, 0);
    }

    // A folder of many new files, growing while its uploads are checked: the checks list it a
    // few times in all (not once per small batch), take every entry its pages show although
    // its total moves between them, and ask for no file by itself.
    void growingFolderCheckedByFewListings()
    {
        constexpr int Files = 1100; // three pages
        for (int i = 0; i < Files; ++i)
            QVERIFY(f->localFile(u"big/f%1.txt"_s.arg(i, 4, 10, QChar(u'0')), QByteArray::number(i)));
        f->run();
        QCOMPARE(f->engine->state(), SyncState::success());
        QCOMPARE(f->count(u"PUT /transfer/upload/*"_s), Files);
        int folderPages = 0;
        int fileRequests = 0;
        for (const auto &request : f->server->requests(u"GET /v1/disk/resources"_s)) {
            const QString path = request.queryItem(u"path"_s);
            folderPages += path == u"disk:/big"_s;
            fileRequests += path.startsWith(u"disk:/big/"_s);
        }
        QCOMPARE(fileRequests, 0);
        // One check while half of them are in (up to three pages), one when all are.
        QVERIFY2(folderPages >= 3 && folderPages <= 6, qPrintable(QString::number(folderPages)));

        f->run();
        QCOMPARE(f->engine->state(), SyncState::success());
        QCOMPARE(f->engine->lastRunStats().transfers, 0);
        QCOMPARE(f->engine->lastRunStats().filesHashed, 0);
    }

    // An upload whose MD5 the cloud confirms is recorded at once: the next run neither sends
    // nor hashes anything.
    void confirmedUploadIsRecorded()
    {
        QVERIFY(f->localFile(u"a/report.pdf"_s, QByteArray(150'000, 'r')));
        f->run();
        QCOMPARE(f->engine->state(), SyncState::success());
        QCOMPARE(f->taskLines(), QStringList{u"upload /a/report.pdf done"_s});
        f->run();
        QCOMPARE(f->engine->state(), SyncState::success());
        QCOMPARE(f->count(u"PUT /transfer/upload/*"_s), 1);
        QCOMPARE(f->engine->lastRunStats().filesHashed, 0);
        QCOMPARE(f->engine->lastRunStats().transfers, 0);
    }

private:
    std::unique_ptr<SyncFixture> f;
};

QTEST_GUILESS_MAIN(TestSyncTransferCheck)
#include "tst_synctransfercheck.moc"
