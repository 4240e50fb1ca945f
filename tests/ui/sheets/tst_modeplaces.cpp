/*
 * Chooses the mode "Везде" in one place of the interface per data row, confirms the preview sheet
 * that opens, waits for the sync run and compares the sheet's text with the downloads the engine
 * lists afterwards. The helpers find the menu entry or picker item by its visible text, and
 * answerModePreview() finds the sheet among the top-level windows. The number of tasks is noted
 * before the choice, so that earlier runs stay out of the sums.
 */
#include "modepreviewprobe.h"
#include "storefixture.h"

#include "main/filebrowser.h"
#include "main/filetablemodel.h"
#include "main/maintoolbar.h"
#include "menubar/menubarview.h"
#include "sheets/preferencesview.h"
#include "sync/syncengine.h"
#include "sync/syncpreview.h"
#include "util/bytecountformatter.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

// Every place a mode is chosen (the context menu, the toolbar, the tray panel's two pickers, the
// preferences' default mode), each through its preview sheet and a real run against the
// stand-in: what the run downloads is what the sheet said.
class TestModePlaces : public QObject
{
    Q_OBJECT

private:
    // Searches depth first for an exact text: an action is compared before its submenu is entered,
    // and the first match wins. Returns nullptr when no level has it.
    static QAction *entry(QMenu *menu, const QString &text)
    {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
            if (action->menu()) {
                if (QAction *inner = entry(action->menu(), text))
                    return inner;
            }
        }
        return nullptr;
    }

    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so it is emitted by hand. The text must be one of the entries, as findText() gives -1
    // otherwise.
    static void pick(QComboBox *combo, const QString &text)
    {
        combo->setCurrentIndex(combo->findText(text));
        Q_EMIT combo->activated(combo->currentIndex());
    }

private Q_SLOTS:
    // Points QStandardPaths at its test locations, away from the files of whoever runs the tests.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void previewThenRun_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<int>("files");
        // The default is "Только в облаке"; the disk: Документы (2 files), Фото (1), top.txt.
        QTest::newRow("context menu") << u"context"_s << 2;
        // The context menu changes Документы alone, hence 2 files above; the other places change
        // the whole disk: 2 + 1 + 1 = 4.
        QTest::newRow("toolbar") << u"toolbar"_s << 4;
        QTest::newRow("panel: whole disk") << u"panelDisk"_s << 4;
        QTest::newRow("panel: default mode") << u"panelDefault"_s << 4;
        QTest::newRow("preferences: default mode") << u"preferences"_s << 4;
    }

    void previewThenRun()
    {
        QFETCH(QString, place);
        QFETCH(int, files);
        StoreFixture fixture(StoreFixture::Options{.syncEnabled = true});
        fixture.putFile(u"Документы/a.txt"_s, QByteArray(1200, 'a'));
        fixture.putFile(u"Документы/b.txt"_s, QByteArray(900, 'b'));
        fixture.putFile(u"Фото/c.jpg"_s, QByteArray(3000, 'c'));
        fixture.putFile(u"top.txt"_s, "top");
        AppStore *store = fixture.createSignedIn();
        QVERIFY(store);
        SyncEngine *engine = store->syncEngine();
        // Lets the run that signing in may start end first, so that neither its tasks nor its
        // runFinished signal is taken for the one under test.
        QTRY_VERIFY(!engine->isRunning());
        QCOMPARE(engine->policy().wholeDiskMode(), SyncMode::cloudOnly);
        const qsizetype tasksBefore = engine->tasks().size();
        QSignalSpy runs(engine, &SyncEngine::runFinished);

        // Owns whichever widget the row needs and keeps it alive until the run has been checked.
        std::unique_ptr<QWidget> view;
        if (place == u"context") {
            auto *browser = new FileBrowser(store, {});
            view.reset(browser);
            // The browser fills its model later than its constructor returns; rowOf() is negative
            // until the folder is listed.
            QTRY_VERIFY(browser->model()->rowOf(u"disk:/Документы"_s) >= 0);
            std::unique_ptr<QMenu> menu(browser->contextMenuForRow(browser->model()->rowOf(u"disk:/Документы"_s), nullptr));
            QVERIFY(menu);
            QAction *everywhere = entry(menu.get(), u"Везде"_s);
            QVERIFY(everywhere);
            everywhere->trigger();
        } else if (place == u"toolbar") {
            auto *toolbar = new MainToolbar(store);
            view.reset(toolbar);
            QAction *everywhere = entry(toolbar->modeMenu(), u"Везде"_s);
            QVERIFY(everywhere);
            everywhere->trigger();
        } else if (place == u"panelDisk" || place == u"panelDefault") {
            auto *panel = new MenuBarView(store);
            view.reset(panel);
            // The two pickers name the same mode differently, one by shortLabel() and the other by
            // label(), so each has to be searched with its own text.
            if (place == u"panelDisk")
                pick(panel->findChild<QComboBox *>(u"rootModePicker"_s), shortLabel(SyncMode::everywhere));
            else
                pick(panel->findChild<QComboBox *>(u"modePicker"_s), label(SyncMode::everywhere));
        } else {
            auto *preferences = new PreferencesView(store);
            view.reset(preferences);
            pick(preferences->findChild<QComboBox *>(u"defaultModePicker"_s), label(SyncMode::everywhere));
        }

        QString figures;
        // Confirms only after the sheet has finished computing, so figures holds the final text.
        QVERIFY(answerModePreview(true, true, &figures));
        // An idle engine alone proves nothing, since the run may not have begun yet; a finished
        // run has to be counted too.
        QTRY_VERIFY_WITH_TIMEOUT(runs.count() >= 1 && !engine->isRunning(), 15000);
        QCOMPARE(engine->state(), SyncState::success());

        int downloads = 0;
        qint64 bytes = 0;
        const QList<TransferTask> tasks = engine->tasks();
        // New tasks stand at the front of the list: with 3 before and 7 now, indexes 0 to 3 are
        // the new ones.
        for (qsizetype i = 0; i < tasks.size() - tasksBefore; ++i) {
            if (tasks.at(i).kind == TransferTask::Kind::download && !tasks.at(i).isError) {
                ++downloads;
                bytes += tasks.at(i).bytesTotal;
            }
        }
        QCOMPARE(downloads, files);
        // The byte sum is 1200 + 900 = 2100 for Документы and 2100 + 3000 + 3 = 5103 for the whole
        // disk, put into words by the same formatter.
        QCOMPARE(figures, u"Будет скачано: "_s + fileCountText(downloads) + u", "_s
                              + ByteCountFormatter::format(bytes) + u'.');
        // The two pickers of the whole disk and the toolbar's say the same afterwards.
        if (place != u"context")
            QCOMPARE(engine->policy().wholeDiskMode(), SyncMode::everywhere);
    }
};

QTEST_MAIN(TestModePlaces)
#include "tst_modeplaces.moc"
