// nimbrel-cli as a script sees it: exit codes, output lines and error texts, against the
// stand-in server.

#include "apifixture.h"

#include <QCoreApplication>
#include <QProcess>

using namespace Qt::StringLiterals;

// Each row gets its own `ApiFixture` and its own process, so nothing one command changes on the
// server is seen by another. The exit codes tell two kinds of failure apart: 1 when a well-formed
// command could not be carried out, 2 when the command line itself is wrong.
class TestNimbrelCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The path is taken from the test binary's folder, not the working directory, so it
        // depends on the layout of the build tree.
        m_cli = QCoreApplication::applicationDirPath() + u"/../tools/cli/nimbrel-cli"_s;
        // A skip in `initTestCase` skips all the tests of the class, so a build without the tool
        // does not count as a failure.
        if (!QFileInfo(m_cli).isExecutable())
            QSKIP("nimbrel-cli is not built");
    }

    void commands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // a line (or fragment) the output contains
        QTest::addColumn<QString>("err");
        // The 3 is the size of the "xyz" that `commands()` writes to b.txt; change one and the
        // other must follow. An empty `out` or `err` checks nothing, since any text contains the
        // empty string.
        QTest::newRow("ls") << QStringList{u"ls"_s, u"/"_s} << 0 << u"file\t3\t"_s << QString();
        QTest::newRow("ls folder line") << QStringList{u"ls"_s, u"/"_s} << 0 << u"dir\t-\t"_s << QString();
        QTest::newRow("ls json") << QStringList{u"--json"_s, u"ls"_s, u"/"_s} << 0
                                 << u"\"path\": \"disk:/b.txt\""_s << QString();
        QTest::newRow("ls missing") << QStringList{u"ls"_s, u"/missing"_s} << 1 << QString()
                                    << u"Не удалось найти запрошенный ресурс"_s;
        QTest::newRow("mkdir existing") << QStringList{u"mkdir"_s, u"/a"_s} << 1 << QString()
                                        << u"Ресурс уже существует"_s;
        QTest::newRow("publish") << QStringList{u"publish"_s, u"/b.txt"_s, u"--expires"_s, u"60"_s} << 0
                                 << u"/d/"_s << QString();
        QTest::newRow("bad rights") << QStringList{u"publish"_s, u"/b.txt"_s, u"--rights"_s, u"all"_s} << 2
                                    << QString() << u"read_without_download"_s;
        QTest::newRow("missing argument") << QStringList{u"rm"_s} << 2 << QString() << u"usage: nimbrel-cli rm"_s;
        QTest::newRow("unknown command") << QStringList{u"frob"_s} << 2 << QString() << u"unknown command"_s;
        // `commands()` puts a good token in the environment, so this row also shows that an empty
        // `--token` is not replaced by that one.
        QTest::newRow("no token") << QStringList{u"--token"_s, QString(), u"info"_s} << 1 << QString()
                                  << u"токен"_s;
        // A line break in a header value would end the Authorization line and start another
        // header, so such a token is refused as unreadable.
        QTest::newRow("token with a line break") << QStringList{u"--token"_s, u"abc\r\nX-Injected: yes"_s, u"info"_s}
                                                 << 1 << QString() << u"Не удалось распознать токен"_s;
        QTest::newRow("missing token file") << QStringList{u"--token-file"_s, u"/nonexistent/token"_s, u"info"_s}
                                            << 1 << QString() << u"Не удалось прочитать файл токена"_s;
    }
    void commands()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        ApiFixture f;
        f.makeFolder(u"a"_s);
        f.writeFile(u"b.txt"_s, "xyz");

        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"NIMBREL_TOKEN"_s, ApiFixture::Token);
        // The rest of the environment is inherited, so a configuration set on the developer's
        // machine would otherwise reach the tool.
        env.remove(u"NIMBREL_CONFIG"_s);
        // No credential store answers: a token another test left in the shared one stays out.
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/nimbrel-test-bus"_s);
        cli.setProcessEnvironment(env);
        cli.start(m_cli, QStringList{u"--api"_s, f.server->baseUrl().toString()} + args);
        // False after 20 s, and also when the process could not be started, so the exit code below
        // is that of a run that ended.
        QVERIFY(cli.waitForFinished(20000));
        const QString stdoutText = QString::fromUtf8(cli.readAllStandardOutput());
        const QString stderrText = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitCode(), exitCode);
        QVERIFY2(stdoutText.contains(out), qPrintable(stdoutText));
        QVERIFY2(stderrText.contains(err), qPrintable(stderrText));
        // Checked for failing rows too: an error text must not repeat the token from the
        // environment.
        QVERIFY(!stdoutText.contains(ApiFixture::Token) && !stderrText.contains(ApiFixture::Token));
    }

    // --token-file reads the token from a file or from standard input (a final line break is
    // no part of it); a file whose text holds a line break inside is refused.
    void tokenFile_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("fromStdin");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");
        const QByteArray token = ApiFixture::Token.toUtf8();
        QTest::newRow("file") << QByteArray(token + "\n") << false << 0 << QString();
        QTest::newRow("standard input") << QByteArray(token + "\r\n") << true << 0 << QString();
        QTest::newRow("line break inside") << QByteArray(token + "\r\nX-Injected: yes\n") << false << 1
                                           << u"Не удалось распознать токен"_s;
        // Once the final line break is taken off nothing is left, so this counts as empty just
        // like the zero bytes of the next row.
        QTest::newRow("empty file") << QByteArray("\n") << false << 1 << u"пуст"_s;
        QTest::newRow("empty standard input") << QByteArray() << true << 1 << u"пуст"_s;
    }
    void tokenFile()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, fromStdin);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        ApiFixture f;
        const QString path = f.scratch.filePath(u"token"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        // Closing writes out the buffered bytes; the tool, a separate process, could otherwise
        // find the file still empty.
        file.close();

        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no token in the environment, the one seen in the request below can have come only
        // from the file or standard input.
        env.remove(u"NIMBREL_TOKEN"_s);
        env.remove(u"NIMBREL_CONFIG"_s);
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/nimbrel-test-bus"_s);
        cli.setProcessEnvironment(env);
        // Has to be set before `start()`. The input then ends where the file does, so the tool
        // meets an end of input and does not wait for more.
        if (fromStdin)
            cli.setStandardInputFile(path);
        cli.start(m_cli, {u"--api"_s, f.server->baseUrl().toString(), u"--token-file"_s,
                          fromStdin ? u"-"_s : path, u"info"_s});
        QVERIFY(cli.waitForFinished(20000));
        const QString stderrText = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitCode(), exitCode);
        QVERIFY2(stderrText.contains(err), qPrintable(stderrText));
        // The exact header shows that the final "\n" or "\r\n" was taken off. In the refused rows
        // no request arrives at all: the token is judged before anything is sent.
        if (exitCode == 0) {
            const auto requests = f.server->requests();
            QCOMPARE(requests.size(), 1);
            QCOMPARE(requests.first().header("Authorization"), "OAuth " + ApiFixture::Token.toUtf8());
        } else {
            QCOMPARE(f.server->requests().size(), 0);
        }
    }

    // A listing that ends short of the total its first page gave: `ls` prints what it has, says
    // so and exits with 1.
    void lsOfAShortListing()
    {
        ApiFixture f;
        f.writeFile(u"f/a.txt"_s, "a");
        f.writeFile(u"f/b.txt"_s, "b");
        // A real reply is fetched first and then altered, so that all but its total is what the
        // server really sends. This has to come before `addFault`, or this request would use up
        // the prepared answer.
        const auto page = runTask(f.client->send(f.client->makeRequest(
            u"resources"_s, "GET", {{u"path"_s, u"disk:/f"_s}, {u"limit"_s, u"500"_s}})));
        QVERIFY(page.ok());
        DevServer::Fault promised;
        promised.status = 200;
        promised.body = QByteArray(page.value->body).replace("\"total\":2", "\"total\":1000");
        // `replace` does nothing when the text is not found, for instance if the JSON were spaced
        // differently; the test would then run on an ordinary complete listing.
        QVERIFY(promised.body.contains("\"total\":1000"));
        // The tool's first page promises 1000 children and holds 2. Whatever it asks for next is
        // answered from the real folder, which has no more, so the listing ends at 2 of 1000.
        f.server->addFault(u"GET /v1/disk/resources"_s, promised);

        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"NIMBREL_TOKEN"_s, ApiFixture::Token);
        env.remove(u"NIMBREL_CONFIG"_s);
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/nimbrel-test-bus"_s);
        cli.setProcessEnvironment(env);
        cli.start(m_cli, {u"--api"_s, f.server->baseUrl().toString(), u"ls"_s, u"/f"_s});
        QVERIFY(cli.waitForFinished(20000));
        const QString stdoutText = QString::fromUtf8(cli.readAllStandardOutput());
        const QString stderrText = QString::fromUtf8(cli.readAllStandardError());
        // The exit code is how a script learns that the list is incomplete, as the names are still
        // printed. The notice goes to standard error, apart from the lines a script would read.
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY2(stdoutText.contains(u"a.txt"_s) && stdoutText.contains(u"b.txt"_s), qPrintable(stdoutText));
        QVERIFY2(stderrText.contains(u"Получена только часть списка: 2 из 1000"_s), qPrintable(stderrText));
    }

private:
    // Set once in `initTestCase`, before any test starts a process with it.
    QString m_cli;
};

// Creates a `QCoreApplication` without a GUI, which `applicationDirPath()` needs, so the test runs
// without a display.
QTEST_GUILESS_MAIN(TestNimbrelCli)
#include "tst_nimbrelcli.moc"
