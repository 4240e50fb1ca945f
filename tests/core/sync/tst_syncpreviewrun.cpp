// The preview of a mode change against the run that follows it: for every kind of change the
// windows make (a folder's mode, the whole disk's, the default mode), the files and bytes the
// preview says will come down are the ones the next run downloads.

#include "syncfixture.h"

#include "sync/syncpreview.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Overrides = QMap<QString, SyncMode>;
Q_DECLARE_METATYPE(SyncMode)
Q_DECLARE_METATYPE(Overrides)

class TestSyncPreviewRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void previewIsWhatTheRunDoes_data();
    void previewIsWhatTheRunDoes();

private:
    std::unique_ptr<SyncFixture> f;
};

void TestSyncPreviewRun::init()
{
    f = std::make_unique<SyncFixture>();
}

void TestSyncPreviewRun::cleanup()
{
    f.reset();
}

void TestSyncPreviewRun::previewIsWhatTheRunDoes_data()
{
    QTest::addColumn<SyncMode>("global");
    QTest::addColumn<Overrides>("overrides");
    QTest::addColumn<QString>("path"); // empty: the default mode
    QTest::addColumn<SyncMode>("mode");
    QTest::addColumn<int>("files");

    const auto E = SyncMode::everywhere, C = SyncMode::computerOnly, O = SyncMode::cloudOnly;
    // The tree: Docs (a, b with a smaller local copy, Inner/c), Music/m, root.txt, A/a,
    // A/B/ab, and a file seven levels down (any depth is reconciled).
    QTest::newRow("context menu: a folder everywhere under the default cloudOnly")
        << O << Overrides{} << u"disk:/Docs"_s << E << 3;
    QTest::newRow("context menu: a folder below one kept in the cloud")
        << E << Overrides{{u"disk:/A"_s, O}} << u"disk:/A/B"_s << C << 1;
    QTest::newRow("panel: the whole disk everywhere") << O << Overrides{} << u"/"_s << E << 8;
    // On the computer, b's cloud version comes down too, as the copy beside the local one.
    QTest::newRow("panel: the whole disk on the computer") << O << Overrides{} << u"/"_s << C << 8;
    QTest::newRow("default everywhere, a folder kept in the cloud")
        << O << Overrides{{u"disk:/Music"_s, O}} << QString() << E << 7;
    QTest::newRow("default on the computer over the whole disk's override")
        << E << Overrides{{u"/"_s, O}} << QString() << C << 8;
}

void TestSyncPreviewRun::previewIsWhatTheRunDoes()
{
    QFETCH(SyncMode, global);
    QFETCH(Overrides, overrides);
    QFETCH(QString, path);
    QFETCH(SyncMode, mode);
    QFETCH(int, files);
    QVERIFY(f->start(global, overrides));
    QVERIFY(f->cloudFile(u"Docs/a.txt"_s, QByteArray(10, 'a')));
    QVERIFY(f->cloudFile(u"Docs/b.txt"_s, QByteArray(20, 'b')));
    QVERIFY(f->cloudFile(u"Docs/Inner/c.txt"_s, QByteArray(30, 'c')));
    QVERIFY(f->cloudFile(u"Music/m.mp3"_s, QByteArray(40, 'm')));
    QVERIFY(f->cloudFile(u"root.txt"_s, QByteArray(5, 'r')));
    QVERIFY(f->cloudFile(u"A/a.txt"_s, QByteArray(8, 'x')));
    QVERIFY(f->cloudFile(u"A/B/ab.txt"_s, QByteArray(7, 'y')));
    QVERIFY(f->cloudFile(u"1/2/3/4/5/6/deep.txt"_s, QByteArray(3, 'd')));
    QVERIFY(f->localFile(u"Docs/b.txt"_s, "bb"));
    f->run(); // what the earlier policy does comes first
    QCOMPARE(f->engine->state(), SyncState::success());

    const QString previewPath = path.isEmpty() ? u"/"_s : path;
    SyncPolicyStore before = f->engine->policy();
    if (path.isEmpty()) // what setGlobalMode leaves of the root's override
        before.pathModes.remove(u"/"_s);
    const auto outcome = QCoro::waitFor(captureOutcome(
        previewModeChange(f->api, previewPath, f->engine->localURL(previewPath), mode, before)));
    QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
    const SyncPreview preview = *outcome.value;
    QVERIFY(preview.complete);

    const qsizetype tasksBefore = f->engine->tasks().size();
    if (path.isEmpty()) {
        f->engine->setGlobalMode(mode);
        QTRY_VERIFY(!f->engine->isRunning());
        f->run();
    } else {
        runTask(f->engine->applyModeChange(mode, path));
    }
    QTRY_VERIFY(!f->engine->isRunning());
    QCOMPARE(f->engine->state(), SyncState::success());

    int downloads = 0;
    qint64 bytes = 0;
    const QList<TransferTask> tasks = f->engine->tasks();
    for (qsizetype i = 0; i < tasks.size() - tasksBefore; ++i) {
        if (tasks.at(i).kind == TransferTask::Kind::download && !tasks.at(i).isError) {
            ++downloads;
            bytes += tasks.at(i).bytesTotal;
        }
    }
    QCOMPARE(downloads, files);
    QCOMPARE(preview.downloadFiles, downloads);
    QCOMPARE(preview.downloadBytes, bytes);
}

QTEST_GUILESS_MAIN(TestSyncPreviewRun)
#include "tst_syncpreviewrun.moc"
