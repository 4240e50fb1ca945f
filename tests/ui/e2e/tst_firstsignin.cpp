/*
 * Checks the step that sets up sync after the first sign-in, from a fresh profile to files on the
 * computer. One test chooses to keep everything and compares the sync folder with the server's
 * disk, file by file; the other picks the same mode but leaves with Escape, which must change
 * nothing. The expected numbers come from a snapshot of the server's folder taken before the
 * program starts. The first test also signs in again, to show that the step is not offered twice.
 */
#include "storefixture.h"

#include "devserver.h"

#include "app/appdelegate.h"
#include "app/mainwindow.h"
#include "app/rootview.h"
#include "auth/loginview.h"
#include "main/mainsplitview.h"
#include "sheets/syncsetupdialog.h"

#include "sync/syncengine.h"
#include "util/bytecountformatter.h"
#include "sync/syncpreview.h"

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// In milliseconds; long enough for the whole demo disk to be counted and downloaded.
constexpr int kTimeout = 20000;

// Files below root, relative, with their content; hidden entries (the stand-in's own) left out.
QMap<QString, QByteArray> filesBelow(const QString &root)
{
    // Keys are relative to root, so the maps of two different folders are equal exactly when names
    // and contents agree.
    QMap<QString, QByteArray> files;
    // Hidden entries are skipped because QDir::Hidden is not among the filters.
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that cannot be opened is left out of the map, so a comparison with a full one
        // fails.
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(root).relativeFilePath(path), file.readAll());
    }
    return files;
}

} // namespace

// A person's first start on a fresh profile: sign in, the step that sets sync up, and the disk
// on the computer as the step said.
class TestFirstSignIn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void everywhereInTheFirstStepBringsTheWholeDiskDown()
    {
        StoreFixture fixture(StoreFixture::Options{.syncEnabled = true});
        fixture.server().populateDemo();
        // Taken before the program runs, so nothing it does can change what is expected.
        const QMap<QString, QByteArray> disk = filesBelow(fixture.server().root());
        // Guards the test itself: with an empty disk the comparisons below would hold without a
        // single download.
        QVERIFY(disk.size() >= 8);
        qint64 diskBytes = 0;
        for (const QByteArray &content : disk)
            diskBytes += content.size();

        AppStore *store = fixture.createStore();
        AppDelegate delegate(&fixture.settings());
        delegate.setStore(store);
        delegate.applicationDidFinishLaunching();
        QTRY_VERIFY(delegate.mainWindow() && delegate.mainWindow()->isVisible());
        MainSplitView *split = delegate.mainWindow()->rootView()->splitView();

        QTRY_VERIFY(split->loginView() && split->loginSheet()->isVisible());
        QTest::keyClicks(split->loginView()->tokenField(), fixture.serverToken());
        QTest::mouseClick(split->loginView()->continueButton(), Qt::LeftButton);
        QTRY_VERIFY(store->isSignedIn());

        // The step: the three modes, the default still chosen, the whole disk's figures.
        QTRY_VERIFY(SyncSetupDialog::presented() && SyncSetupDialog::presented()->isVisible());
        SyncSetupDialog *step = SyncSetupDialog::presented();
        QVERIFY(step->modeButton(SyncMode::cloudOnly)->isChecked());
        // The figures are worked out after the step is already on screen, so their text is read
        // only when the computing is over.
        QTRY_VERIFY_WITH_TIMEOUT(!step->isComputing(), kTimeout);
        const QString figures = step->figures(SyncMode::everywhere)->text();
        // The count and the size come from the snapshot, and both go through the program's own
        // formatting helpers. Files of 10 and 20 bytes, for example, would be passed on as 2 and
        // 30.
        QCOMPARE(figures, u"Будет скачано: "_s + fileCountText(int(disk.size())) + u", "_s
                              + ByteCountFormatter::format(diskBytes) + u'.');
        QVERIFY(step->findChild<QLabel *>(u"setupLater"_s)->text().contains(u"Режим по умолчанию"_s));
        QCOMPARE(step->findChild<QWidget *>(u"setupFolder"_s)->toolTip(),
                 QDir::toNativeSeparators(store->syncEngine()->syncFolderPath()));

        QSignalSpy runs(store->syncEngine(), &SyncEngine::runFinished);
        // On the mode's name (a radio button answers on its mark and text only).
        QRadioButton *everywhere = step->modeButton(SyncMode::everywhere);
        // mouseClick() aims at the centre by default, which may lie beyond the text of a wide
        // button. Eight pixels from the left edge, at half height, falls on the part that answers.
        QTest::mouseClick(everywhere, Qt::LeftButton, {}, QPoint(8, everywhere->height() / 2));
        QVERIFY(step->modeButton(SyncMode::everywhere)->isChecked());
        QCOMPARE(step->chosenMode(), SyncMode::everywhere);
        QTest::mouseClick(step->doneButton(), Qt::LeftButton);
        QTRY_VERIFY(!SyncSetupDialog::presented());
        // The choice becomes the whole disk's mode, and not one folder's.
        QCOMPARE(store->syncEngine()->policy().wholeDiskMode(), SyncMode::everywhere);

        // One run after the choice brings down exactly what the figures said.
        QTRY_VERIFY_WITH_TIMEOUT(filesBelow(store->syncEngine()->syncFolderPath()) == disk, kTimeout);
        // The last file can be there before the engine has closed its run, and the state is
        // compared only after that.
        QTRY_VERIFY_WITH_TIMEOUT(!store->syncEngine()->isRunning(), kTimeout);
        QCOMPARE(store->syncEngine()->state(), SyncState::success());
        int downloads = 0;
        // Counts finished downloads without an error. A total above the number of files would mean
        // that something was fetched more than once.
        for (const TransferTask &task : store->syncEngine()->tasks())
            downloads += task.kind == TransferTask::Kind::download && task.isFinished && !task.isError ? 1 : 0;
        QCOMPARE(downloads, disk.size());

        // Offered once per computer: the next sign-in goes straight to the window.
        store->logout();
        QTRY_VERIFY(split->loginView() && split->loginSheet()->isVisible());
        QTest::keyClicks(split->loginView()->tokenField(), fixture.serverToken());
        QTest::mouseClick(split->loginView()->continueButton(), Qt::LeftButton);
        QTRY_VERIFY(store->isSignedIn());
        // Absence cannot be waited for, so pending events are run first; a step queued by the
        // sign-in would have opened by the time of the check.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QVERIFY(!SyncSetupDialog::presented());
    }

    void skippingKeepsTheDefault()
    {
        StoreFixture fixture(StoreFixture::Options{.syncEnabled = true});
        fixture.server().populateDemo();
        AppStore *store = fixture.createStore();
        AppDelegate delegate(&fixture.settings());
        delegate.setStore(store);
        delegate.applicationDidFinishLaunching();
        QTRY_VERIFY(delegate.mainWindow() && delegate.mainWindow()->isVisible());
        MainSplitView *split = delegate.mainWindow()->rootView()->splitView();
        QTRY_VERIFY(split->loginView() && split->loginSheet()->isVisible());
        QTest::keyClicks(split->loginView()->tokenField(), fixture.serverToken());
        QTest::mouseClick(split->loginView()->continueButton(), Qt::LeftButton);
        QTRY_VERIFY(SyncSetupDialog::presented() && SyncSetupDialog::presented()->isVisible());
        // Another mode is chosen first, so that Escape has something to discard; with the default
        // still chosen the test would prove nothing.
        QRadioButton *everywhere = SyncSetupDialog::presented()->modeButton(SyncMode::everywhere);
        QTest::mouseClick(everywhere, Qt::LeftButton, {}, QPoint(8, everywhere->height() / 2));
        QVERIFY(everywhere->isChecked());
        QTest::keyClick(SyncSetupDialog::presented(), Qt::Key_Escape);
        QTRY_VERIFY(!SyncSetupDialog::presented());
        // The chosen button alone changes no policy.
        QCOMPARE(store->syncEngine()->policy().wholeDiskMode(), SyncMode::cloudOnly);
        // Leaving with Escape also marks the step as offered, in the same settings that the
        // delegate was given.
        QVERIFY(fixture.settings().value(QLatin1StringView(SyncSetupDialog::offeredKey)).toBool());
    }
};

QTEST_MAIN(TestFirstSignIn)
#include "tst_firstsignin.moc"
