/*
 * Exercises opening, revealing, copying and the file panels of QtDesktopServices without letting
 * an address reach the real desktop: handlers for http, https and file pass them to one recorder
 * shared by the tests. The panel tests queue a zero timer and then run the chooser's task, so the
 * timer's code operates the open dialog while the task is waiting. They find that dialog as a
 * child of the fallback parent window, which therefore has to be set first. The last two tests
 * drive FilesAndFoldersDialog directly, without a service around it.
 */
#include "app/qttranslations.h"
#include "platform/filesandfoldersdialog.h"
#include "asynctest.h"
#include "platform/qtdesktopservices.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace Qt::StringLiterals;

// Receives the addresses QDesktopServices would hand to the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Collects across tests, so a test that compares the whole list clears it first.
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices calls this by the name "open", given as a string at registration. It must
    // remain a slot taking one QUrl; a rename would still compile but break the delivery.
    void open(const QUrl &url) { urls.append(url); }
};

class TestQtDesktopServices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void opensAddressesAndPaths();
    void revealFallsBackToTheFolder();
    void failureToShowIsReported();
    void panelsStartWhereTheLastOneEnded_data();
    void panelsStartWhereTheLastOneEnded();
    void clipboardHoldsPlainText();
    void savePanel_data();
    void savePanel();
    void uploadPanelTakesFilesAndFolders_data();
    void uploadPanelTakesFilesAndFolders();
    void uploadPanelChoosesWhatIsSelected_data();
    void uploadPanelChoosesWhatIsSelected();
    void uploadPanelOpensATypedFolder_data();
    void uploadPanelOpensATypedFolder();

private:
    UrlRecorder m_recorder;
};

void TestQtDesktopServices::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // The "file" scheme matters as much as the web ones, since local paths and folders are opened
    // as file addresses.
    for (const QString &scheme : {u"http"_s, u"https"_s, u"file"_s})
        QDesktopServices::setUrlHandler(scheme, &m_recorder, "open");
}

void TestQtDesktopServices::cleanupTestCase()
{
    // The registrations point at a member of this object, so they are withdrawn before it is
    // destroyed.
    for (const QString &scheme : {u"http"_s, u"https"_s, u"file"_s})
        QDesktopServices::unsetUrlHandler(scheme);
}

void TestQtDesktopServices::opensAddressesAndPaths()
{
    QtDesktopServices services;
    m_recorder.urls.clear();
    services.openUrl(QUrl(u"http://127.0.0.1:1/authorize?x=1"_s));
    services.openLocalPath(u"/tmp/Фото и видео"_s);
    // Order and number count as well as content: one entry per call. The path with spaces and
    // Cyrillic letters must arrive as a proper file address, the same one that fromLocalFile()
    // builds.
    QCOMPARE(m_recorder.urls, (QList<QUrl>{QUrl(u"http://127.0.0.1:1/authorize?x=1"_s),
                                           QUrl::fromLocalFile(u"/tmp/Фото и видео"_s)}));
}

void TestQtDesktopServices::revealFallsBackToTheFolder()
{
    // No file manager answers on the test session bus (or there is no bus): the containing
    // folder is opened instead, without blocking.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"отчёт.pdf"_s);
    QtDesktopServices services;
    m_recorder.urls.clear();
    services.revealFile(file);
    // The fallback comes only after the file manager has had revealTimeoutMs to answer; the extra
    // 3000 ms are slack for a slow machine. The list must hold the folder exactly once, and not
    // the file itself.
    QTRY_COMPARE_WITH_TIMEOUT(m_recorder.urls,
                              QList<QUrl>{QUrl::fromLocalFile(QDir::cleanPath(dir.path()))},
                              QtDesktopServices::revealTimeoutMs + 3000);
}

void TestQtDesktopServices::failureToShowIsReported()
{
    // No file manager on the bus and no application for folders: said, not only logged.
    QDesktopServices::unsetUrlHandler(u"file"_s);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"отчёт.pdf"_s);
    QtDesktopServices services;
    QStringList reported;
    services.setFailureHandler([&](const QString &text) { reported.append(text); });
    services.revealFile(file);
    // The report arrives only after the wait for a file manager has run out, hence the same limit
    // as in the fallback test.
    QTRY_COMPARE_WITH_TIMEOUT(reported.size(), 1, QtDesktopServices::revealTimeoutMs + 3000);
    QVERIFY(reported.constFirst().startsWith(u"Не удалось показать «отчёт.pdf» в файловом менеджере"_s));
    // The message has to name the folder as well, in the platform's own notation, so that the user
    // can go there by hand.
    QVERIFY(reported.constFirst().contains(QDir::toNativeSeparators(dir.path())));
    services.openLocalPath(dir.path());
    // No waiting here: opening a path fails at once, so its report must be there when the call
    // returns, as the second after the one from revealFile().
    QCOMPARE(reported.size(), 2);
    QVERIFY(reported.at(1).startsWith(u"Не удалось открыть «"_s));
    // Handlers are process-wide. Putting this one back serves the check below and the tests that
    // follow.
    QDesktopServices::setUrlHandler(u"file"_s, &m_recorder, "open");
    // Where something opens it, nothing is reported.
    services.openLocalPath(dir.path());
    QCOMPARE(reported.size(), 2);
}

void TestQtDesktopServices::panelsStartWhereTheLastOneEnded_data()
{
    // The kind selects both the chooser that runPanel calls and what it picks in the dialog.
    QTest::addColumn<QString>("kind");
    QTest::newRow("save") << u"save"_s;
    QTest::newRow("upload") << u"upload"_s;
    QTest::newRow("folder") << u"folder"_s;
}

void TestQtDesktopServices::panelsStartWhereTheLastOneEnded()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"Документы/Отчёты"_s));
    // Two levels deep, so that choosing this folder and working inside it leave the panel in
    // different places.
    const QString chosenFolder = dir.filePath(u"Документы/Отчёты"_s);
    QFile picked(chosenFolder + u"/план.txt"_s);
    QVERIFY(picked.open(QIODevice::WriteOnly));
    picked.close();
    // Shared by both service objects below; it is what carries the last folder from one to the
    // other.
    QSettings settings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
    QWidget window;
    window.show();
    // Runs the panel of kind once; confirm: choose something in chosenFolder. Returns the
    // folder the panel opened in.
    auto runPanel = [&](QtDesktopServices &services, bool confirm) -> QString {
        QString openedIn;
        // Queued before the chooser starts. It fires as soon as the task's event loop runs, when
        // the dialog is already open.
        QTimer::singleShot(0, this, [&] {
            auto *panel = window.findChild<QFileDialog *>();
            QVERIFY(panel && panel->isVisible());
            // Read before anything is changed, since the question is where the panel opened by
            // itself.
            openedIn = panel->directory().absolutePath();
            if (!confirm) {
                panel->reject();
                return;
            }
            if (kind == u"folder") {
                // A folder is chosen from its parent, so the panel ends in "Документы" with
                // "Отчёты" selected.
                panel->setDirectory(dir.filePath(u"Документы"_s));
                panel->selectFile(chosenFolder);
            } else {
                // (A new name for the save panel: an existing one would ask to replace it.)
                panel->setDirectory(chosenFolder);
                panel->selectFile(kind == u"save" ? u"новый.txt"_s : u"план.txt"_s);
            }
            // QFileDialog makes accept() protected while QDialog has it public. The cast gets past
            // that, and the virtual call still runs the file dialog's own version.
            static_cast<QDialog *>(panel)->accept();
        });
        bool ok = false;
        if (kind == u"save")
            ok = runTask(services.chooseSaveLocation(u"план.txt"_s)).ok();
        else if (kind == u"upload")
            ok = runTask(services.chooseFilesToUpload()).ok();
        else
            ok = runTask(services.chooseFolder()).ok();
        // A closed dialog is deleted a little later. Waiting for that keeps the next run's
        // findChild() from picking up the old one. A cancelled panel counts as ok here.
        if (!ok || !QTest::qWaitFor([&] { return !window.findChild<QFileDialog *>(); }))
            return u"(the panel failed)"_s;
        return openedIn;
    };
    // What is remembered is the folder the panel showed, not the item chosen: choosing
    // "Документы/Отчёты" as a folder gives "Документы", while picking a file inside it gives
    // "Документы/Отчёты".
    const QString expected = kind == u"folder" ? dir.filePath(u"Документы"_s) : chosenFolder;
    {
        QtDesktopServices services;
        services.setFallbackParent(&window);
        services.setSettings(&settings);
        const QString first = runPanel(services, true);
        // Shows that the starting folder is not the expected one by chance; otherwise the next
        // comparison would prove nothing.
        QVERIFY(first != expected);
        QCOMPARE(runPanel(services, false), expected);
    }
    // The next start too (the settings keep it); a cancelled panel changed nothing.
    QtDesktopServices again;
    again.setFallbackParent(&window);
    again.setSettings(&settings);
    QCOMPARE(runPanel(again, false), expected);
    // A folder that is gone: the usual start.
    QVERIFY(QDir(dir.filePath(u"Документы"_s)).removeRecursively());
    QVERIFY(runPanel(again, false) != expected);
}

void TestQtDesktopServices::clipboardHoldsPlainText()
{
    QtDesktopServices services;
    services.setClipboardText(u"http://127.0.0.1/d/abc"_s);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"http://127.0.0.1/d/abc"_s);
}

void TestQtDesktopServices::savePanel_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
}

void TestQtDesktopServices::savePanel()
{
    QFETCH(bool, confirm);
    QtDesktopServices services;
    QWidget window;
    window.show();
    services.setFallbackParent(&window);
    QTemporaryDir dir;
    QTimer::singleShot(0, this, [&] {
        auto *panel = window.findChild<QFileDialog *>();
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
        // The panel does not block the event loop: this runs while it is open.
        panel->setDirectory(dir.path());
        // The temporary folder is new and empty, so no question about replacing a file can
        // interrupt the confirmation.
        panel->selectFile(u"копия.txt"_s);
        confirm ? static_cast<QDialog *>(panel)->accept() : panel->reject();
    });
    const Outcome<std::optional<QString>> outcome = runTask(services.chooseSaveLocation(u"копия.txt"_s));
    // Cancelling is not an error: the outcome is ok in both rows, and only the optional inside it
    // tells a chosen path from none.
    QVERIFY(outcome.ok());
    if (confirm)
        QCOMPARE(outcome.value->value_or(QString()), dir.filePath(u"копия.txt"_s));
    else
        QVERIFY(!outcome.value->has_value());
}

void TestQtDesktopServices::uploadPanelTakesFilesAndFolders_data()
{
    QTest::addColumn<bool>("typed");
    QTest::newRow("names in the name field") << true;
    QTest::newRow("rows selected in the view") << false;
}

void TestQtDesktopServices::uploadPanelTakesFilesAndFolders()
{
    QFETCH(bool, typed);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"Папка"_s));
    QFile file(dir.filePath(u"a.txt"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QtDesktopServices services;
    QWidget window;
    window.show();
    services.setFallbackParent(&window);
    QTimer::singleShot(0, this, [&] {
        auto *panel = window.findChild<QFileDialog *>();
        QVERIFY(panel);
        panel->setDirectory(dir.path());
        // Nothing selected: choosing does nothing (the folder shown is not taken).
        static_cast<QDialog *>(panel)->accept();
        // If the empty confirmation had closed the panel, the task would have ended with the
        // folder shown as its result.
        QVERIFY(panel->isVisible());
        if (typed) {
            // Several names in one field are written in quotes with a space between them, the form
            // QFileDialog itself uses.
            panel->selectFile(u"\"a.txt\" \"Папка\""_s);
        } else {
            auto *view = panel->findChild<QListView *>(u"listView"_s);
            QVERIFY(view);
            // The file system model fills in the background, so the rows are awaited: one file and
            // one folder.
            QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 2);
            // Select without Clear adds each row to the selection, so both are selected at the
            // end.
            for (int row = 0; row < 2; ++row)
                view->selectionModel()->select(view->model()->index(row, 0, view->rootIndex()),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
            // The name field may still hold focus and not follow the rows.
            if (auto *name = panel->findChild<QLineEdit *>(u"fileNameEdit"_s))
                name->clear();
        }
        static_cast<QDialog *>(panel)->accept();
    });
    const Outcome<QStringList> outcome = runTask(services.chooseFilesToUpload());
    QVERIFY(outcome.ok());
    QStringList chosen = *outcome.value;
    // The order of the chosen paths is not part of the promise. Once sorted, the Latin "a.txt"
    // precedes the Cyrillic "Папка".
    chosen.sort();
    QCOMPARE(chosen, (QStringList{dir.filePath(u"a.txt"_s), dir.filePath(u"Папка"_s)}));
}

void TestQtDesktopServices::uploadPanelChoosesWhatIsSelected_data()
{
    // The names to select. The folder always holds a.txt, b.txt and Папка, so in the first two
    // rows something is left unselected and must not turn up in the result.
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("a file") << QStringList{u"a.txt"_s};
    QTest::newRow("a folder") << QStringList{u"Папка"_s};
    QTest::newRow("files and a folder") << QStringList{u"a.txt"_s, u"b.txt"_s, u"Папка"_s};
}

void TestQtDesktopServices::uploadPanelChoosesWhatIsSelected()
{
    QFETCH(QStringList, rows);
    // Installed before the panel is built, because the dialog takes its labels and button texts
    // while it is being set up.
    QVERIFY(QtTranslations::install());
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"Папка/внутри"_s));
    for (const QString &name : {u"a.txt"_s, u"b.txt"_s}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    FilesAndFoldersDialog panel;
    panel.setDirectory(dir.path());
    // open() returns at once, unlike exec(), so the test itself can go on working with the visible
    // panel.
    panel.open();
    QTRY_VERIFY(panel.isVisible());
    // Russian throughout: its own texts and Qt's.
    QCOMPARE(panel.windowTitle(), u"Загрузить в Nimbrel"_s);
    QAbstractButton *confirm = panel.confirmButton();
    QVERIFY(confirm);
    QCOMPARE(confirm->text(), u"Загрузить"_s);
    // Qt's own texts are checked by what they must not be, its English wording. That way the test
    // does not depend on the exact translation.
    QVERIFY(panel.labelText(QFileDialog::LookIn) != u"Look in:"_s);
    for (auto *label : panel.findChildren<QLabel *>())
        QVERIFY2(!label->text().contains(u"Directory"_s), qPrintable(label->text()));
    for (auto *button : panel.findChildren<QAbstractButton *>())
        QVERIFY2(button->text() != u"Cancel"_s && button->text() != u"&Open"_s, qPrintable(button->text()));

    auto *view = panel.findChild<QListView *>(u"listView"_s);
    QVERIFY(view);
    // "внутри" is not counted: it lies below Папка, not directly in the folder shown.
    QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 3);
    // Nothing selected: nothing to confirm.
    QVERIFY(!confirm->isEnabled());
    QStringList expected;
    for (int row = 0; row < 3; ++row) {
        // The model covers the whole file system. Without rootIndex() the rows would be those at
        // its top and not those in the temporary folder.
        const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
        // Rows are matched by name because their position depends on how the dialog sorts.
        if (!rows.contains(index.data().toString()))
            continue;
        view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        expected.append(dir.filePath(index.data().toString()));
    }
    // Files and folders alike make the button usable, and it takes them, not the folder shown
    // and not what is inside a selected folder.
    QTRY_VERIFY(confirm->isEnabled());
    // The label must stay the same with a folder selected too: the button uploads the folder and
    // does not go into it.
    QCOMPARE(confirm->text(), u"Загрузить"_s);
    // A real click does nothing on a disabled button, so this also takes the path a user would.
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTRY_VERIFY(!panel.isVisible());
    QCOMPARE(panel.result(), int(QDialog::Accepted));
    QStringList chosen = panel.chosen();
    chosen.sort();
    expected.sort();
    QCOMPARE(chosen, expected);
}

void TestQtDesktopServices::uploadPanelOpensATypedFolder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("name") << u"Папка"_s;
    QTest::newRow("relative path") << u"Папка/внутри"_s;
    // The temporary folder does not exist yet when the rows are made, so "ABS/" marks the place
    // where its path goes.
    QTest::newRow("absolute path") << u"ABS/Папка"_s;
}

// A folder typed in "Файлы и папки" and Enter goes into it; nothing is uploaded.
void TestQtDesktopServices::uploadPanelOpensATypedFolder()
{
    QFETCH(QString, typed);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"Папка/внутри"_s));
    // mid(4) drops the four characters of "ABS/": "ABS/Папка" becomes the path of Папка in the
    // temporary folder.
    if (typed.startsWith(u"ABS/"_s))
        typed = dir.filePath(typed.mid(4));
    FilesAndFoldersDialog panel;
    panel.setDirectory(dir.path());
    panel.show();
    // The panel must really be on screen before the field gets focus and the key press.
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto *name = panel.findChild<QLineEdit *>(u"fileNameEdit"_s);
    QVERIFY(name);
    name->setFocus();
    name->setText(typed);
    QTest::keyClick(name, Qt::Key_Return);
    // Enter would normally confirm the dialog. For a folder the panel has to stay open with
    // nothing chosen.
    QVERIFY(panel.isVisible());
    QVERIFY(panel.chosen().isEmpty());
    // QFileInfo joins a relative name to the temporary folder and leaves an absolute one as it is,
    // so one expression covers the three rows. Cleaning both sides evens out differences in
    // notation.
    QCOMPARE(QDir::cleanPath(panel.directory().absolutePath()),
             QDir::cleanPath(QFileInfo(QDir(dir.path()), typed).absoluteFilePath()));
    // The typed path has been used up; left in the field, it would be taken relative to the new
    // folder.
    QVERIFY(name->text().isEmpty());
}

QTEST_MAIN(TestQtDesktopServices)
#include "tst_qtdesktopservices.moc"
