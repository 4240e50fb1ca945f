/*
 * Builds one folder whose files are the same on both sides, differ, or exist on one side alone,
 * then lets the preview dialog compute its figures for two modes and saves a picture of each. The
 * dialogs are not confirmed, so the second one meets the same files as the first.
 */
#include "modepreviewprobe.h"
#include "storefixture.h"
#include "../screenshotfolder.h"

#include "app/appearance.h"
#include "sync/syncengine.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

// Renders the mode-change preview sheet (before "Только в облаке", with kept files, and before
// "Везде") in both schemes, with figures worked out against the stand-in. With
// NIMBREL_SCREENSHOT_DIR set the pictures are saved there (scripts/screenshots-panels.sh).
class TestPreviewScreens : public QObject
{
    Q_OBJECT

private:
    ScreenshotFolder m_shots;

    // Creates the missing parent folders first, because opening a file for writing does not. The
    // content is flushed when the QFile is destroyed at the end.
    static void writeLocal(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    void save(QWidget *widget, const QString &name) { QVERIFY(m_shots.save(widget, name)); }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_shots.open();
    }
    void cleanup() { Appearance::apply(u"system"_s); }

    void render_data()
    {
        ScreenshotFolder::addSchemeRows();
    }

    void render()
    {
        QFETCH(QString, scheme);
        // Applied before the dialogs are created, so they are built with the colours of the
        // scheme.
        Appearance::apply(scheme);
        StoreFixture fixture;
        AppStore *store = fixture.createSignedIn();
        QVERIFY(store);
        const QString local = store->syncEngine()->localURL(u"/Фото"_s);
        const QByteArray photo(2'400'000, 'p');
        for (const QString &name : {u"Отпуск/море.jpg"_s, u"Отпуск/горы.jpg"_s, u"кот.jpg"_s}) {
            fixture.putFile(u"Фото/"_s + name, photo);
            writeLocal(local + u'/' + name, photo);
        }
        // This picture exists in the cloud alone, the next file differs between the two sides, and
        // the last two exist on the computer alone.
        fixture.putFile(u"Фото/Новое/вид.jpg"_s, QByteArray(5'100'000, 'n'));
        fixture.putFile(u"Фото/список.txt"_s, "в облаке");
        writeLocal(local + u"/список.txt"_s, "изменён на компьютере");
        writeLocal(local + u"/черновик.psd"_s, QByteArray(12'500'000, 'd'));
        writeLocal(local + u"/Отпуск/ещё не загружено.mov"_s, QByteArray(48'000'000, 'm'));

        for (const auto &[mode, name] : {std::pair{SyncMode::cloudOnly, u"cloud-only"_s},
                                         std::pair{SyncMode::everywhere, u"everywhere"_s}}) {
            ModeChangePreviewDialog dialog(u"Фото"_s, mode);
            dialog.start(store->api(), u"/Фото"_s, local);
            dialog.show();
            // The figures arrive asynchronously; a picture taken earlier would show an unfinished
            // sheet.
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.isComputing(), 10000);
            // The three kept files are "список.txt", which differs from the cloud, and
            // "черновик.psd" and "ещё не загружено.mov", which the cloud lacks. The three photos
            // match their cloud copies and are not listed.
            if (mode == SyncMode::cloudOnly)
                QCOMPARE(dialog.keptList()->topLevelItemCount(), 3);
            save(&dialog, u"mode-preview-"_s + name + u'-' + scheme);
        }
    }
};

QTEST_MAIN(TestPreviewScreens)
#include "tst_previewscreens.moc"
