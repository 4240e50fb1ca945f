// Resource operations over real HTTP: the request each one sends, copy/move with asynchronous
// operations and the wait, the trash and the recent listings.

#include "apifixture.h"

#include <QElapsedTimer>
#include <QFileInfo>

using namespace Qt::StringLiterals;
using Kind = DiskAPIError::Kind;
using Pairs = QList<QPair<QString, QString>>;

namespace {

DevServer::Fault reply(int status, QByteArray body)
{
    // Fields not set here keep their defaults. How often the fault applies is not part of it: that
    // is the last argument of addFault(), where the tests pass -1 for a reply that stays in force.
    DevServer::Fault fault;
    fault.status = status;
    fault.body = std::move(body);
    return fault;
}

QCoro::Task<void> runOperation(std::shared_ptr<DiskAPIClient> c, QString name)
{
    // The parameters are taken by value because a coroutine can be suspended after the caller's
    // temporaries are gone; references would then dangle. Results are dropped, so operations with
    // different result types fit into one task, and a failure still reaches runTask(). The paths
    // are written with a leading slash, without one and with the disk: prefix on purpose, since
    // the expected queries want the same full form for all of them. An unknown name ends the run,
    // so a mistyped row cannot pass unnoticed.
    if (name == u"createDirectory"_s)
        co_await c->createDirectory(u"/new folder"_s);
    else if (name == u"copy"_s)
        co_await c->copy(u"/a"_s, u"b"_s, false);
    else if (name == u"copy overwrite"_s)
        co_await c->copy(u"disk:/a"_s, u"/b"_s, true);
    else if (name == u"move"_s)
        co_await c->move(u"/a"_s, u"/b"_s, false);
    else if (name == u"delete to trash"_s)
        co_await c->remove(u"/a"_s, false);
    else if (name == u"delete permanently"_s)
        co_await c->remove(u"a"_s, true);
    else if (name == u"listTrash"_s)
        co_await c->listTrash();
    else if (name == u"restore"_s)
        co_await c->restoreFromTrash(u"trash:/a"_s);
    else if (name == u"restore with name"_s)
        co_await c->restoreFromTrash(u"trash:/a"_s, u"b & c"_s);
    else if (name == u"emptyTrash"_s)
        co_await c->emptyTrash();
    else if (name == u"waitOperation"_s)
        co_await c->waitOperation(u"op-1"_s, 5);
    else if (name == u"lastUploaded"_s)
        co_await c->lastUploaded(20);
    else if (name == u"recentlyModified"_s)
        co_await c->recentlyModified(20);
    else if (name == u"publicResource"_s)
        co_await c->publicResource(u"http://127.0.0.1:1/d/k?x=1+2"_s);
    else if (name == u"downloadURL"_s)
        co_await c->downloadURL(u"/a b"_s);
    else if (name == u"uploadURL"_s)
        co_await c->uploadURL(u"/a b"_s, true);
    else if (name == u"unpublish"_s)
        co_await c->unpublish(u"/a"_s);
    else
        qFatal("unknown operation");
}

} // namespace

class TestApiOperations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Method, relative path and query pairs in order, for every operation.
    void requestOfEveryOperation_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("route");
        QTest::addColumn<Pairs>("query");
        // The operation's name serves as the row's title and as the key that runOperation() looks
        // up, so the two texts must match to the letter.
        auto row = [](const QString &op, const QString &route, const Pairs &query) {
            QTest::newRow(op.toUtf8().constData()) << op << route << query;
        };
        row(u"createDirectory"_s, u"PUT /v1/disk/resources"_s, {{u"path"_s, u"disk:/new folder"_s}});
        // The argument was "b" without a slash and must be sent as disk:/b. The overwrite flag is
        // sent even when it is false, and does not rely on a default of the service.
        row(u"copy"_s, u"POST /v1/disk/resources/copy"_s,
            {{u"from"_s, u"disk:/a"_s}, {u"path"_s, u"disk:/b"_s}, {u"overwrite"_s, u"false"_s}});
        // Here the source already begins with disk: and must not get the prefix a second time.
        row(u"copy overwrite"_s, u"POST /v1/disk/resources/copy"_s,
            {{u"from"_s, u"disk:/a"_s}, {u"path"_s, u"disk:/b"_s}, {u"overwrite"_s, u"true"_s}});
        row(u"move"_s, u"POST /v1/disk/resources/move"_s,
            {{u"from"_s, u"disk:/a"_s}, {u"path"_s, u"disk:/b"_s}, {u"overwrite"_s, u"false"_s}});
        row(u"delete to trash"_s, u"DELETE /v1/disk/resources"_s,
            {{u"path"_s, u"disk:/a"_s}, {u"permanently"_s, u"false"_s}});
        row(u"delete permanently"_s, u"DELETE /v1/disk/resources"_s,
            {{u"path"_s, u"disk:/a"_s}, {u"permanently"_s, u"true"_s}});
        row(u"listTrash"_s, u"GET /v1/disk/trash/resources"_s, {{u"limit"_s, u"500"_s}});
        row(u"restore"_s, u"PUT /v1/disk/trash/resources/restore"_s, {{u"path"_s, u"trash:/a"_s}});
        // The ampersand would begin a new query pair if it were not escaped. The server must get a
        // single name, "b & c".
        row(u"restore with name"_s, u"PUT /v1/disk/trash/resources/restore"_s,
            {{u"path"_s, u"trash:/a"_s}, {u"name"_s, u"b & c"_s}});
        row(u"emptyTrash"_s, u"DELETE /v1/disk/trash/resources"_s, {});
        // The identifier is part of the path, and there is no query at all.
        row(u"waitOperation"_s, u"GET /v1/disk/operations/op-1"_s, {});
        row(u"lastUploaded"_s, u"GET /v1/disk/resources/last-uploaded"_s, {{u"limit"_s, u"20"_s}});
        // This is the ordinary listing of the root with a sort order, unlike lastUploaded, which
        // has a route of its own.
        row(u"recentlyModified"_s, u"GET /v1/disk/resources"_s,
            {{u"path"_s, u"disk:/"_s}, {u"limit"_s, u"20"_s}, {u"sort"_s, u"modified"_s}});
        // A public link is itself an address with a query. Its question mark, equals sign and plus
        // must arrive inside one value, and the plus must not turn into a space.
        row(u"publicResource"_s, u"GET /v1/disk/public/resources"_s,
            {{u"public_key"_s, u"http://127.0.0.1:1/d/k?x=1+2"_s}});
        row(u"downloadURL"_s, u"GET /v1/disk/resources/download"_s, {{u"path"_s, u"disk:/a b"_s}});
        row(u"uploadURL"_s, u"GET /v1/disk/resources/upload"_s,
            {{u"path"_s, u"disk:/a b"_s}, {u"overwrite"_s, u"true"_s}});
        row(u"unpublish"_s, u"PUT /v1/disk/resources/unpublish"_s, {{u"path"_s, u"disk:/a"_s}});
    }
    void requestOfEveryOperation()
    {
        QFETCH(QString, operation);
        QFETCH(QString, route);
        QFETCH(Pairs, query);
        ApiFixture f;
        // One reply that every operation accepts or at least records.
        f.server->addFault(u"* /v1/disk/*"_s,
                           reply(200, "{\"path\":\"disk:/\",\"status\":\"success\",\"href\":\"http://127.0.0.1:1/x\"}"), -1);
        const auto outcome = runTask(runOperation(f.client, operation));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        const auto requests = f.apiRequests();
        // The reply has status 200, so copy and move take the work as finished and do not poll,
        // and its "success" ends waitOperation at the first request. The href is only handed back
        // by the two calls that ask for an address. That is why one request is right for each row.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().route(), route);
        // The pairs are compared as a list, so their order counts as well as their contents.
        QCOMPARE(requests.first().queryItems(), query);
        // The parameters travel in the query, for PUT and POST too.
        QVERIFY(requests.first().body.isEmpty());
    }

    void copyAndMoveOnTheServer_data()
    {
        QTest::addColumn<bool>("async");
        QTest::addColumn<bool>("move");
        QTest::newRow("copy 201") << false << false;
        QTest::newRow("move 201") << false << true;
        QTest::newRow("copy 202") << true << false;
        QTest::newRow("move 202") << true << true;
    }
    void copyAndMoveOnTheServer()
    {
        QFETCH(bool, async);
        QFETCH(bool, move);
        ApiFixture f;
        f.writeFile(u"src.txt"_s, "data");
        // In the asynchronous rows the server answers 202 and reports the operation as running
        // twice before it succeeds. In the others it finishes the work before it replies.
        f.server->setAsyncOperations(async, 2);
        QElapsedTimer timer;
        timer.start();
        const auto outcome = runTask(move ? f.client->move(u"/src.txt"_s, u"/dst.txt"_s, false)
                                          : f.client->copy(u"/src.txt"_s, u"/dst.txt"_s, false));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QVERIFY(QFileInfo::exists(f.server->localPath(u"/dst.txt"_s)));
        // A copy leaves the source in place, a move takes it away.
        QCOMPARE(QFileInfo::exists(f.server->localPath(u"/src.txt"_s)), !move);
        const int polls = f.server->requestCount(u"GET /v1/disk/operations/*"_s);
        if (async) {
            QCOMPARE(polls, 3); // two "in-progress", then "success"
            // Three polls have two pauses of 0.8 s between them, 1.6 s together. The bound is a
            // little lower to allow for timer inaccuracy.
            QVERIFY(timer.elapsed() >= 1500);
        } else {
            QCOMPARE(polls, 0);
        }
    }

    // The identifier of a 202 reply is the text after the last "id="; none means finished.
    void operationIdFromHref_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("polledRoute");
        // In the second row the last "id=" is the end of "xid=", so the result is "second" and not
        // "first". Without any "id=" the whole href is the identifier, as with opaque-42. An empty
        // polled route stands for no polling, which covers an empty identifier, an empty body and
        // an href that is absent or not text.
        QTest::newRow("id query") << QByteArray("{\"href\":\"http://127.0.0.1:1/v1/disk/operations?id=abc\"}")
                                  << u"GET /v1/disk/operations/abc"_s;
        QTest::newRow("two ids") << QByteArray("{\"href\":\"x?id=first&xid=second\"}")
                                 << u"GET /v1/disk/operations/second"_s;
        QTest::newRow("no id=") << QByteArray("{\"href\":\"opaque-42\"}") << u"GET /v1/disk/operations/opaque-42"_s;
        QTest::newRow("operation_id ignored")
            << QByteArray("{\"href\":\"?id=h1\",\"operation_id\":\"o1\"}") << u"GET /v1/disk/operations/h1"_s;
        QTest::newRow("ends in id=") << QByteArray("{\"href\":\"x?id=\"}") << QString();
        QTest::newRow("empty body") << QByteArray() << QString();
        QTest::newRow("no href") << QByteArray("{\"operation_id\":\"o1\"}") << QString();
        QTest::newRow("href not text") << QByteArray("{\"href\":7}") << QString();
    }
    void operationIdFromHref()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, polledRoute);
        ApiFixture f;
        // The fault replies in place of the server's own copy, so the files /a and /b need not
        // exist.
        f.server->addFault(u"POST /v1/disk/resources/copy"_s, reply(202, body));
        // The wildcard accepts whatever identifier the client worked out and ends the wait at the
        // first poll. The recorded route then shows which identifier it was.
        f.server->addFault(u"GET /v1/disk/operations/*"_s, reply(200, "{\"status\":\"success\"}"), -1);
        const auto outcome = runTask(f.client->copy(u"/a"_s, u"/b"_s, false));
        // The copy must succeed in the rows without an identifier as well: a 202 that names
        // nothing to poll is not an error.
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        const auto polls = f.server->requests(u"GET /v1/disk/operations/*"_s);
        if (polledRoute.isEmpty()) {
            QCOMPARE(polls.size(), 0);
        } else {
            QCOMPARE(polls.size(), 1);
            QCOMPARE(polls.first().route(), polledRoute);
        }
    }

    // Statuses other than "success" and "failure" (or none) mean "still running".
    void waitPolls_data()
    {
        QTest::addColumn<QList<QByteArray>>("statuses");
        // The kind -1 stands for success, as errorKind() gives it for an outcome without an error.
        // An empty message means that the text is not compared.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        const QByteArray running = "{\"status\":\"in-progress\",\"progress\":10}";
        QTest::newRow("two running, then success")
            << QList<QByteArray>{running, "{}", "{\"status\":\"success\"}"} << -1 << QString();
        // The error text of the service is passed on unchanged. The next row has none and gets the
        // client's own wording, with the same kind of error.
        QTest::newRow("failure with error")
            << QList<QByteArray>{running, "{\"status\":\"failure\",\"error\":\"Диск сломан\"}"}
            << int(Kind::Server) << u"Диск сломан"_s;
        QTest::newRow("failure without error")
            << QList<QByteArray>{"{\"status\":\"failure\"}"} << int(Kind::Server)
            << u"Операция завершилась с ошибкой"_s;
        // A status of the wrong type ends the wait at once, unlike an absent one, which counts as
        // still running.
        QTest::newRow("undecodable status") << QList<QByteArray>{"{\"status\":1}"} << int(Kind::Decoding) << QString();
    }
    void waitPolls()
    {
        QFETCH(QList<QByteArray>, statuses);
        QFETCH(int, kind);
        QFETCH(QString, message);
        ApiFixture f;
        // Each fault serves one request, in the order added, so the list plays out as the replies
        // to successive polls.
        for (const QByteArray &status : statuses)
            f.server->addFault(u"GET /v1/disk/operations/op"_s, reply(200, status));
        QElapsedTimer timer;
        timer.start();
        const auto outcome = runTask(f.client->waitOperation(u"op"_s, 30));
        QCOMPARE(errorKind(outcome), kind);
        if (!message.isEmpty())
            QCOMPARE(outcome.errorText(), message);
        // The number of polls equals the number of prepared replies, so the wait went through all
        // of them and stopped at the first final one.
        QCOMPARE(f.server->requestCount(u"GET /v1/disk/operations/op"_s), statuses.size());
        // There is no pause before the first request or after the last. Three replies give two
        // pauses, so the time must lie between 1520 and 4600 ms; a single reply gives none, and
        // the bounds are 0 and 3000 ms.
        const qint64 pauses = statuses.size() - 1;
        QVERIFY(timer.elapsed() >= pauses * 760);       // 0.8 s between requests...
        QVERIFY(timer.elapsed() < pauses * 800 + 3000); // ...and no more
    }

    void waitDeadline()
    {
        ApiFixture f;
        // With no time allowed the wait fails before its first request. The kind is Server, the
        // same as for an operation that failed.
        const auto zero = runTask(f.client->waitOperation(u"op"_s, 0));
        QCOMPARE(errorKind(zero), int(Kind::Server));
        QCOMPARE(zero.errorText(), u"Операция не завершилась вовремя"_s);
        QCOMPARE(f.server->requests().size(), 0);

        // Tested before each request: 1 s allows the first two requests only.
        f.server->addFault(u"GET /v1/disk/operations/op"_s, reply(200, "{\"status\":\"in-progress\"}"), -1);
        // The requests go out at about 0 and 0.8 s. The next would be due at about 1.6 s, past the
        // limit, so the wait ends after two even though the operation is still running.
        const auto late = runTask(f.client->waitOperation(u"op"_s, 1.0));
        QCOMPARE(late.errorText(), u"Операция не завершилась вовремя"_s);
        QCOMPARE(f.server->requestCount(u"GET /v1/disk/operations/op"_s), 2);
    }

    void failuresDuringTheWaitEndTheCopy()
    {
        ApiFixture f;
        f.server->addFault(u"POST /v1/disk/resources/copy"_s, reply(202, "{\"href\":\"?id=gone\"}"));
        // The server knows no operation called "gone" and answers the poll with an error. The
        // single poll counted below shows that the client gives up then and does not go on until
        // its deadline.
        QCOMPARE(errorKind(runTask(f.client->copy(u"/a"_s, u"/b"_s, false))), int(Kind::NotFound));
        QCOMPARE(f.server->requestCount(u"GET /v1/disk/operations/gone"_s), 1);

        f.writeFile(u"a.txt"_s, "x");
        // This time the server runs the operation itself and lets it fail with the given text,
        // which must come back as the error of the move.
        f.server->setAsyncOperations(true, 1, false, u"Нет места"_s);
        const auto failed = runTask(f.client->move(u"/a.txt"_s, u"/b.txt"_s, false));
        QCOMPARE(errorKind(failed), int(Kind::Server));
        QCOMPARE(failed.errorText(), u"Нет места"_s);
    }

    // Only copy and move wait: delete and emptyTrash return on 202 at once.
    void deleteDoesNotWait()
    {
        ApiFixture f;
        // The href has the form that makes a copy start polling, so the absence of polls comes
        // from the operation and not from an unusable identifier.
        f.server->addFault(u"DELETE /v1/disk/resources"_s, reply(202, "{\"href\":\"?id=x\"}"));
        f.server->addFault(u"DELETE /v1/disk/trash/resources"_s, reply(202, "{\"href\":\"?id=y\"}"));
        QVERIFY(runTask(f.client->remove(u"/a"_s, false)).ok());
        QVERIFY(runTask(f.client->emptyTrash()).ok());
        QCOMPARE(f.server->requestCount(u"GET /v1/disk/operations/*"_s), 0);
    }

    void trashListsOnePageOf500()
    {
        ApiFixture f;
        // More files than one page holds, since otherwise the limit of 500 would make no
        // difference.
        for (int i = 0; i < 700; ++i)
            f.writeFile(u"f%1"_s.arg(i));
        // The files go to the trash through the API, because false asks for a removal that is not
        // permanent.
        for (int i = 0; i < 700; ++i)
            QVERIFY(runTask(f.client->remove(u"/f%1"_s.arg(i), false)).ok());
        const auto trash = runTask(f.client->listTrash());
        QVERIFY(trash.ok());
        QCOMPARE(trash.value->size(), 500);
        // The client does not ask for a second page, so the remaining 200 of the 700 entries are
        // left out of the result.
        QCOMPARE(f.server->requestCount(u"GET /v1/disk/trash/resources"_s), 1);
        QVERIFY(trash.value->first().originPath.has_value());
    }

    void restoreFromTrash_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("restoredAs");
        // An empty name becomes std::nullopt in the test, which sends no name at all and restores
        // the file under its old one.
        QTest::newRow("original name") << QString() << u"doc.txt"_s;
        QTest::newRow("new name") << u"Новое имя.txt"_s << u"Новое имя.txt"_s;
    }
    void restoreFromTrash()
    {
        QFETCH(QString, name);
        QFETCH(QString, restoredAs);
        ApiFixture f;
        f.writeFile(u"doc.txt"_s, "1");
        QVERIFY(runTask(f.client->remove(u"/doc.txt"_s, false)).ok());
        const auto trash = runTask(f.client->listTrash());
        QVERIFY(trash.ok());
        QCOMPARE(trash.value->size(), 1);
        // The path for restoring comes from the listing and is not put together from the original
        // name. It must carry the trash: prefix.
        const QString trashPath = trash.value->first().path;
        QVERIFY(trashPath.startsWith(u"trash:"_s));
        const auto restored = runTask(f.client->restoreFromTrash(
            trashPath, name.isEmpty() ? std::nullopt : std::optional<QString>(name)));
        QVERIFY2(restored.ok(), qPrintable(restored.errorText()));
        QVERIFY(QFileInfo::exists(f.server->localPath(u"/"_s + restoredAs)));
        // Restoring takes the entry out of the trash and does not leave a copy behind.
        QVERIFY(f.server->trashPaths().isEmpty());
    }

    // last-uploaded reads "items" at the top level, the recent listing under "_embedded".
    void recentListings_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("lastUploaded");
        QTest::addColumn<int>("recentlyModified");
        // Each body suits one of the two calls. The other must give an empty list, not an error,
        // when its items are not where it looks for them.
        QTest::newRow("top-level items")
            << QByteArray("{\"path\":\"disk:/\",\"items\":[{\"path\":\"disk:/a\"},{\"path\":\"disk:/b\"}]}") << 2 << 0;
        QTest::newRow("embedded items")
            << QByteArray("{\"path\":\"disk:/\",\"_embedded\":{\"items\":[{\"path\":\"disk:/a\"}]}}") << 0 << 1;
    }
    void recentListings()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, lastUploaded);
        QFETCH(int, recentlyModified);
        ApiFixture f;
        // The asterisk makes the fault cover the listing route and last-uploaded beneath it. Both
        // calls need it, so it stays in force with -1.
        f.server->addFault(u"GET /v1/disk/resources*"_s, reply(200, body), -1);
        const auto uploaded = runTask(f.client->lastUploaded(20));
        const auto modified = runTask(f.client->recentlyModified(20));
        QVERIFY(uploaded.ok() && modified.ok());
        QCOMPARE(uploaded.value->size(), lastUploaded);
        QCOMPARE(modified.value->size(), recentlyModified);
    }

    void createDirectoryConflicts()
    {
        ApiFixture f;
        // The name has Cyrillic letters and a space, so the check on disk also shows that the path
        // survives its encoding in the query.
        QVERIFY(runTask(f.client->createDirectory(u"/Новая папка"_s)).ok());
        QVERIFY(QFileInfo(f.server->localPath(u"/Новая папка"_s)).isDir());
        const auto again = runTask(f.client->createDirectory(u"/Новая папка"_s));
        // A second attempt is reported as a conflict and not quietly taken as success, so a caller
        // that does not mind an existing directory has to handle this kind itself.
        QCOMPARE(errorKind(again), int(Kind::Conflict));
        QCOMPARE(again.errorText(), u"Ресурс уже существует."_s);
    }
};

// The tests need an event loop for the network but no window, so the guiless variant is enough.
// The include below brings in the code that moc generates for the class defined here.
QTEST_GUILESS_MAIN(TestApiOperations)
#include "tst_apioperations.moc"
