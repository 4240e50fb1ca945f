/*
 * Runs Autostart against a real file in a temporary config folder and checks the result by reading
 * that file back, both through direct calls and through the checkbox in PreferencesView.
 * XDG_CONFIG_HOME is pointed at the folder before the first test, and the entry is removed after
 * each one, so tests do not see each other's file. Two tests redirect the environment further;
 * since it belongs to the whole process, they put it back before cleanup asks for the entry path
 * again.
 */
#include "platform/autostart.h"
#include "sheets/preferencesview.h"
#include "storefixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The login autostart entry: written and removed by the preferences switch, valid for the
// freedesktop validator whatever the program's path holds.
class TestAutostart : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;

    // A missing or unreadable entry gives an empty string, so the text checks on it fail with an
    // ordinary mismatch.
    static QString readEntry()
    {
        QFile file(Autostart::entryPath());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // encodeName gives the path in the byte encoding the system uses for file names, which is
        // what an environment variable has to hold.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    // Runs after every test function and every data row. The result is ignored because many tests
    // leave no entry behind.
    void cleanup() { QFile::remove(Autostart::entryPath()); }

    void entryIsInTheUsersAutostartFolder()
    {
        QCOMPARE(Autostart::entryPath(), m_config.path() + u"/autostart/nimbrel.desktop"_s);
    }

    void writesAndRemovesTheEntry()
    {
        QVERIFY(!Autostart::isEnabled());
        QString error;
        QVERIFY(Autostart::setEnabled(true, &error, u"/opt/nimbrel/bin/nimbrel"_s));
        QVERIFY(error.isEmpty());
        QVERIFY(Autostart::isEnabled());
        const QString text = readEntry();
        // The newlines on both sides pin the whole line: the program path is quoted, and
        // --background stays outside the quotes as an argument of its own.
        QVERIFY2(text.contains(u"\nExec=\"/opt/nimbrel/bin/nimbrel\" --background\n"_s), qPrintable(text));
        QVERIFY(text.startsWith(u"[Desktop Entry]\n"_s));

        QVERIFY(Autostart::setEnabled(false, &error));
        QVERIFY(!QFileInfo::exists(Autostart::entryPath()));
        QVERIFY(!Autostart::isEnabled());
        // Removing what is not there is no failure.
        QVERIFY(Autostart::setEnabled(false, &error));
    }

    void theRunningProgramIsTheDefault()
    {
        QVERIFY(Autostart::setEnabled(true));
        QVERIFY(readEntry().contains(u"Exec=\""_s + QCoreApplication::applicationFilePath() + u"\" --background"_s));
    }

    void entrySwitchedOffByTheDesktopCountsAsOff_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("hidden") << u"Hidden=true"_s << false;
        QTest::newRow("gnome off") << u"X-GNOME-Autostart-enabled=false"_s << false;
        QTest::newRow("not hidden") << u"Hidden=false"_s << true;
    }

    void entrySwitchedOffByTheDesktopCountsAsOff()
    {
        QFETCH(QString, line);
        QFETCH(bool, enabled);
        // This test writes the entry by hand, and QFile does not create missing parent folders.
        QVERIFY(QDir().mkpath(QFileInfo(Autostart::entryPath()).absolutePath()));
        QFile file(Autostart::entryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The row's line goes last in the group. With Hidden=true the file exists and is well
        // formed, yet isEnabled must answer false, so existence alone is not enough.
        file.write("[Desktop Entry]\nType=Application\nName=Nimbrel\nExec=nimbrel --background\n" + line.toUtf8()
                   + '\n');
        // Closing flushes the buffered text, so isEnabled finds the complete file.
        file.close();
        QCOMPARE(Autostart::isEnabled(), enabled);
    }

    void oddProgramPathsStayOneValidArgument_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("spaces") << u"/home/user/My Apps/nimbrel"_s;
        // Double quote, backtick and dollar sign are reserved inside a quoted Exec argument and
        // need escaping there.
        QTest::newRow("quotes and dollars") << u"/tmp/a\"b`c$d/nimbrel"_s;
        // The path itself is /tmp/a\b%f/nimbrel. In an Exec line %f is a field code that a
        // launcher replaces, so a literal percent sign has to be written differently.
        QTest::newRow("backslash and percent") << u"/tmp/a\\b%f/nimbrel"_s;
        QTest::newRow("cyrillic") << u"/home/пользователь/nimbrel"_s;
    }

    void oddProgramPathsStayOneValidArgument()
    {
        QFETCH(QString, program);
        // Checked ahead of the skip below, so writing the entry is tested even where the validator
        // is not installed.
        QVERIFY(Autostart::setEnabled(true, nullptr, program));
        if (QStandardPaths::findExecutable(u"desktop-file-validate"_s).isEmpty())
            QSKIP("desktop-file-validate is missing (scripts/install-deps.sh installs it)");
        QProcess validate;
        // Merges standard error into standard output, so one readAll collects every message.
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(u"desktop-file-validate"_s, {Autostart::entryPath()});
        QVERIFY(validate.waitForFinished(30000));
        const QString said = QString::fromUtf8(validate.readAll());
        QVERIFY2(validate.exitCode() == 0 && !said.contains(u"error"_s), qPrintable(said + readEntry()));
    }

    void controlCharactersAreRefused()
    {
        QString error;
        // Written out as is, the newline would end the Exec line and start a second Exec key with
        // another command.
        QVERIFY(!Autostart::setEnabled(true, &error, u"/tmp/a\nExec=evil"_s));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFileInfo::exists(Autostart::entryPath()));
    }

    void preferencesSwitchWritesAndRemovesTheEntry()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createStore();
        PreferencesView view(store);
        auto *toggle = view.findChild<QCheckBox *>(u"autostartToggle"_s);
        QVERIFY(toggle);
        QCOMPARE(toggle->text(), u"Запускать при входе в систему"_s);
        QVERIFY(!toggle->isChecked());
        toggle->click();
        QVERIFY(toggle->isChecked());
        QVERIFY(Autostart::isEnabled());
        QVERIFY(readEntry().contains(u" --background\n"_s));
        toggle->click();
        QVERIFY(!toggle->isChecked());
        QVERIFY(!QFileInfo::exists(Autostart::entryPath()));
    }

    void preferencesSwitchShowsAFailureAndGoesBack()
    {
        // The autostart folder cannot be made: a file stands where it belongs.
        QTemporaryDir blocked;
        QFile plain(blocked.filePath(u"autostart"_s));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocked.path()));
        StoreFixture fixture;
        PreferencesView view(fixture.createStore());
        auto *toggle = view.findChild<QCheckBox *>(u"autostartToggle"_s);
        auto *error = view.findChild<QLabel *>(u"autostartError"_s);
        QVERIFY(toggle && error);
        toggle->click();
        QVERIFY(!toggle->isChecked());
        // The view is never shown, so isVisible would be false for any child; isHidden tells
        // whether the label itself was hidden.
        QVERIFY(!error->isHidden());
        QVERIFY(error->text().startsWith(u"Не удалось изменить автозапуск"_s));
        // Restored before cleanup runs, which resolves the entry path from this variable.
        qputenv("XDG_CONFIG_HOME", previous);
    }

    // A separate profile (the demo's) never writes the user's own entry: the switch is off with
    // its reason, and nothing appears in the autostart folder.
    void separateProfileLeavesTheUsersEntryAlone()
    {
        QTemporaryDir profile;
        qputenv("NIMBREL_SETTINGS_DIR", QFile::encodeName(profile.path()));
        // Spelled out by hand, because entryPath now answers with a path inside the profile.
        const QString usersEntry = m_config.path() + u"/autostart/nimbrel.desktop"_s;
        QVERIFY(Autostart::entryPath().startsWith(profile.path() + u'/'));
        QString error;
        QVERIFY(!Autostart::setEnabled(true, &error, u"/usr/bin/nimbrel"_s));
        QCOMPARE(error, Autostart::unavailableReason());
        QVERIFY(error.contains(u"отдельной папкой настроек"_s));
        {
            StoreFixture fixture;
            PreferencesView view(fixture.createStore());
            auto *toggle = view.findChild<QCheckBox *>(u"autostartToggle"_s);
            auto *why = view.findChild<QLabel *>(u"autostartUnavailable"_s);
            QVERIFY(toggle && why);
            QVERIFY(!toggle->isEnabled());
            QCOMPARE(why->text(), error);
            // click does nothing on a disabled button, so the switch must still be off.
            toggle->click();
            QVERIFY(!toggle->isChecked());
        }
        QVERIFY(!QFileInfo::exists(usersEntry));
        QVERIFY(!QFileInfo::exists(Autostart::entryPath()));
        qunsetenv("NIMBREL_SETTINGS_DIR");
        // With the variable gone the same call gives the user's path again, so the location
        // follows the environment at each call.
        QCOMPARE(Autostart::entryPath(), usersEntry);
    }
};

QTEST_MAIN(TestAutostart)
#include "tst_autostart.moc"
