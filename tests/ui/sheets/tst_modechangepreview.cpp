#include "modepreviewprobe.h"
#include "storefixture.h"

#include "sync/syncengine.h"
#include "util/async.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

// The sheet before a mode change: it shows the figures and the kept files, and only a
// confirmation changes the mode.
class TestModeChangePreview : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<StoreFixture> m_fixture;
    AppStore *m_store = nullptr;

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<StoreFixture>();
        m_store = m_fixture->createSignedIn();
        QVERIFY(m_store);
        m_fixture->putFile(u"Docs/held.txt"_s, "held");
        const QString local = m_store->syncEngine()->localURL(u"/Docs"_s);
        QVERIFY(QDir().mkpath(local));
        for (const auto &[name, content] : {std::pair{u"held.txt"_s, QByteArray("held")},
                                            std::pair{u"mine.txt"_s, QByteArray("only here")}}) {
            QFile file(local + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
    }

    void cleanup() { m_fixture.reset(); }

    void showsWhatGoesAndWhatStaysThenCancelChangesNothing()
    {
        const DiskResource docs = StoreFixture::resource(u"disk:/Docs"_s, ResourceType::Dir, u"Docs"_s);
        launchDetached(ModeChangePreview::applyToItem(m_store, docs, SyncMode::cloudOnly), u"test"_s);
        ModeChangePreviewDialog *dialog = openModePreview();
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isComputing(), 10000);
        QCOMPARE(dialog->summary()->text(),
                 u"Освободится на компьютере: 1 файл, 4 байт.\nОстанутся на компьютере: 1 файл, 9 байт — облако не хранит их содержимое."_s);
        QTreeWidget *kept = dialog->keptList();
        QVERIFY(!kept->isHidden());
        QCOMPARE(kept->topLevelItemCount(), 1);
        QCOMPARE(kept->topLevelItem(0)->text(0), u"mine.txt"_s);
        QCOMPARE(kept->topLevelItem(0)->text(2), u"нет в облаке"_s);

        QVERIFY(answerModePreview(false));
        QTest::qWait(50);
        QVERIFY(!m_store->syncEngine()->policy().pathModes.contains(u"disk:/Docs"_s));
        QVERIFY(QFile::exists(m_store->syncEngine()->localURL(u"/Docs"_s) + u"/held.txt"_s));
    }

    void confirmChangesTheMode()
    {
        const DiskResource docs = StoreFixture::resource(u"disk:/Docs"_s, ResourceType::Dir, u"Docs"_s);
        launchDetached(ModeChangePreview::applyToItem(m_store, docs, SyncMode::computerOnly), u"test"_s);
        QString figures;
        QVERIFY(answerModePreview(true, true, &figures));
        QCOMPARE(figures, u"Скачивать нечего: всё уже есть на компьютере."_s);
        QTRY_COMPARE(m_store->syncEngine()->mode(u"disk:/Docs"_s), SyncMode::computerOnly);
    }
};

QTEST_MAIN(TestModeChangePreview)
#include "tst_modechangepreview.moc"
