/*
 * Checks that a mode change goes through the preview sheet first, both for a single folder and for
 * the default mode in the preferences. init() builds a signed-in store with one file on both sides
 * and one that exists only locally, and the figures the tests expect follow from those two. Each
 * test triggers a change, answers the sheet through the helpers of modepreviewprobe.h and then
 * looks at the engine's policy. Cancelling must leave the policy as it was, confirming must change
 * it.
 */
#include "modepreviewprobe.h"
#include "storefixture.h"

#include "sheets/preferencesview.h"

#include "sync/syncengine.h"
#include "util/async.h"

#include <QComboBox>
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
        // held.txt has the same 4 bytes as the cloud's copy, so its local copy can be given up.
        // mine.txt, 9 bytes, has no counterpart in the cloud and has to stay.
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
        // Detached because the operation stays open until the sheet is answered, and the answer
        // comes from this same function further down.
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
        // Nothing is expected to happen, so there is no condition to wait for. The pause gives the
        // detached operation time to make a wrong change before the checks look.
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
        // held.txt is already on the computer with the same content, so keeping the folder here
        // needs no download.
        QCOMPARE(figures, u"Скачивать нечего: всё уже есть на компьютере."_s);
        QTRY_COMPARE(m_store->syncEngine()->mode(u"disk:/Docs"_s), SyncMode::computerOnly);
    }

    void defaultModeInThePreferencesAsksFirst()
    {
        PreferencesView view(m_store);
        auto *picker = view.findChild<QComboBox *>(u"defaultModePicker"_s);
        QVERIFY(picker);
        const SyncMode before = m_store->syncEngine()->policy().globalMode;
        // Has to differ from the current mode, or choosing it would be no change: everywhere gives
        // computerOnly, and any other mode gives everywhere.
        const SyncMode wanted = before == SyncMode::everywhere ? SyncMode::computerOnly : SyncMode::everywhere;
        auto choose = [picker, wanted] {
            picker->setCurrentIndex(picker->findData(rawValue(wanted)));
            // setCurrentIndex() does not emit activated(), which Qt keeps for choices by the user,
            // so it is emitted by hand.
            Q_EMIT picker->activated(picker->currentIndex());
        };
        choose();
        QVERIFY(answerModePreview(false));
        QTRY_COMPARE(picker->currentData().toString(), rawValue(before));
        QCOMPARE(m_store->syncEngine()->policy().globalMode, before);

        // Adds the one cloud file without a local copy; its 3 bytes are the whole download the
        // second sheet announces.
        m_fixture->putFile(u"Other/new.txt"_s, "new");
        choose();
        QString figures;
        QVERIFY(answerModePreview(true, true, &figures));
        QCOMPARE(figures, u"Будет скачано: 1 файл, 3 байт."_s);
        QTRY_COMPARE(m_store->syncEngine()->policy().globalMode, wanted);
    }
};

QTEST_MAIN(TestModeChangePreview)
#include "tst_modechangepreview.moc"
