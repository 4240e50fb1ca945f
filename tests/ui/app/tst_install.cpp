/*
 * Checks an installed tree against what the program itself says: its names, its action titles and
 * its command options. initTestCase() installs the build once, and the tests then only read from
 * that prefix, so they do not depend on each other. The expectations for the file manager menus
 * come from three lists matched by position: fileActions(), englishTitles() and nemoActions(). A
 * change to the order or number of actions must therefore be made in all three. If the
 * installation fails, QtTest skips the tests.
 */
#include "app/appidentity.h"
#include "app/filemanageractions.h"
#include "util/interfacelanguage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Installs the build into a scratch prefix (cmake --install, as a packager does) and checks what
// lands there: the exact file list, the icon sizes, and that the desktop entry and the AppStream
// metainfo pass the freedesktop validators.
class TestInstall : public QObject
{
    Q_OBJECT

private:
    // Removed with its content when the test object goes.
    QTemporaryDir m_prefix;
    // The cmake that configured this build, taken from its cache, or plain "cmake" from PATH if
    // the cache names none.
    QString m_cmake;

    // Serves both the exact file list and the check of the pixel sizes, so a new icon size is
    // added here once. An installed size missing from this list fails as an unexpected file.
    static const QList<int> &iconSizes()
    {
        static const QList<int> sizes = {16, 22, 24, 32, 48, 64, 128, 256, 512};
        return sizes;
    }

    QString installed(const QString &relative) const { return m_prefix.filePath(relative); }

    // A key file (desktop entry syntax) read as it is written: group -> key -> value.
    static QHash<QString, QHash<QString, QString>> keyFile(const QString &path)
    {
        QHash<QString, QHash<QString, QString>> groups;
        QFile file(path);
        // An unreadable file gives an empty result, and the lookups then return empty strings, so
        // the comparisons fail rather than the reader.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return groups;
        QString group;
        // Split by hand because lists in key files end in ';', which has a meaning of its own for
        // QSettings; the tests compare values with that character in place.
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            if (line.startsWith(u'[') && line.endsWith(u']')) {
                // Drops the two brackets: "[Desktop Entry]" has 15 characters, so 13 are taken
                // from position 1.
                group = line.mid(1, line.size() - 2);
                // The bare lookup creates the group even if no key follows. Without it an empty
                // group would be absent from keys(), and the tests that check which groups a file
                // has would not notice it.
                groups[group];
                continue;
            }
            // Only the first '=' separates. "SelectionCount==1" splits at 14 into "SelectionCount"
            // and "=1". A position of 0 or -1, meaning an empty key or no '=' at all, is skipped,
            // and a repeated key keeps its last value.
            const qsizetype eq = line.indexOf(u'=');
            if (eq > 0)
                groups[group].insert(line.left(eq), line.mid(eq + 1));
        }
        return groups;
    }

    // The parts of the file names for both Nemo and Caja, in the order of fileActions(). The last
    // one is "open", although its option is "--open-in-app".
    static QStringList nemoActions() { return {u"share"_s, u"free-up"_s, u"keep-local"_s, u"open"_s}; }
    // The four actions, as every file manager offers them: title and option.
    static QList<QPair<QString, QString>> fileActions()
    {
        // The order counts: the Dolphin menu must list its actions in this order, and the other
        // lists are read with the same index.
        return {{u"Скопировать публичную ссылку"_s, u"--share"_s},
                {u"Освободить место"_s, u"--free-up"_s},
                {u"Хранить на компьютере"_s, u"--keep-local"_s},
                {u"Открыть в Nimbrel"_s, u"--open-in-app"_s}};
    }
    // The same titles in English, as the program's catalogue has them (the menus' Name[en]).
    static QStringList englishTitles()
    {
        // Worked out on the first call and kept. The language is a setting of the whole process,
        // so it is switched only while the titles are read and put back before anything else can
        // see it.
        static const QStringList titles = [] {
            const InterfaceLanguage::Language before = InterfaceLanguage::current();
            InterfaceLanguage::installLanguage(InterfaceLanguage::Language::english);
            QStringList english;
            // The same order as fileActions(), so that index i means the same action in both.
            for (const auto command : { LaunchOptions::Command::share, LaunchOptions::Command::freeUp,
                     LaunchOptions::Command::keepLocal, LaunchOptions::Command::openInApp })
                english.append(FileManagerActions::actionTitle(command));
            InterfaceLanguage::installLanguage(before);
            return english;
        }();
        return titles;
    }

    // Runs a program to its end (bounded) and returns its exit code; output goes to the log on
    // failure.
    static int run(const QString &program, const QStringList &arguments, QString *output = nullptr,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        // Validators may write to either stream; merged, all their messages reach the caller and
        // the log.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        // False after 60 seconds, and also when the program could not be started. Both give -1 and
        // leave *output untouched.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        const QString text = QString::fromUtf8(process.readAll());
        // Set before the exit code is judged, because some callers expect complaints and read the
        // text whatever the code is.
        if (output)
            *output = text;
        if (process.exitStatus() != QProcess::NormalExit)
            return -1;
        if (process.exitCode() != 0)
            qWarning().noquote() << program << arguments.join(u' ') << "said:\n" << text;
        return process.exitCode();
    }

    // Width and height from a PNG's IHDR chunk.
    static QSize pngSize(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // A PNG starts with 8 signature bytes, then the first chunk: 4 bytes of length, the type
        // at 12, the width at 16 and the height at 20. So 24 bytes are enough. Anything else gives
        // an invalid QSize, which equals no icon size.
        const QByteArray head = file.read(24);
        if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
            return {};
        // Big-endian, as PNG stores numbers: the bytes 00 00 02 00 give 2 << 8 = 512. The cast to
        // quint8 comes first because char may be signed, and a byte from 0x80 up would otherwise
        // fill the higher bits with ones.
        auto be32 = [&head](int at) {
            return (quint32(quint8(head[at])) << 24) | (quint32(quint8(head[at + 1])) << 16)
                   | (quint32(quint8(head[at + 2])) << 8) | quint32(quint8(head[at + 3]));
        };
        return QSize(int(be32(16)), int(be32(20)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The test program sits in the build tree's tests/ folder.
        QDir build(QCoreApplication::applicationDirPath());
        build.cdUp();
        const QString cache = build.filePath(u"CMakeCache.txt"_s);
        QVERIFY2(QFile::exists(cache), qPrintable(cache));
        QFile cacheFile(cache);
        QVERIFY(cacheFile.open(QIODevice::ReadOnly | QIODevice::Text));
        while (!cacheFile.atEnd()) {
            const QString line = QString::fromUtf8(cacheFile.readLine()).trimmed();
            // Cache lines have the form NAME:TYPE=VALUE. The colon keeps longer names with the
            // same beginning out, and section() from field 1 to the end keeps any further '=' in
            // the path.
            if (line.startsWith(u"CMAKE_COMMAND:"_s))
                m_cmake = line.section(u'=', 1);
        }
        if (m_cmake.isEmpty())
            m_cmake = u"cmake"_s;
        QVERIFY(m_prefix.isValid());
        // The prefix on the command line overrides the configured one, so nothing is written to
        // the real system folders.
        QCOMPARE(run(m_cmake, {u"--install"_s, build.absolutePath(), u"--prefix"_s, m_prefix.path()}), 0);
    }

    // Compares in both directions: a file that is missing and a file too many both fail.
    void installsExactlyTheExpectedFiles()
    {
        QStringList expected = {
            u"bin/nimbrel"_s,
            u"bin/nimbrel-cli"_s,
            u"share/applications/"_s + AppIdentity::desktopFileName() + u".desktop"_s,
            u"share/icons/hicolor/scalable/apps/nimbrel.svg"_s,
            u"share/metainfo/org.nimbrel.Nimbrel.metainfo.xml"_s,
            u"share/kio/servicemenus/nimbrel-actions.desktop"_s,
            u"share/nautilus-python/extensions/nimbrel-nautilus.py"_s,
        };
        // Two files for each of the four actions. With the seven above and the nine icon sizes
        // below, that makes 24 files.
        for (const QString &action : nemoActions()) {
            expected.append(u"share/nemo/actions/nimbrel-"_s + action + u".nemo_action"_s);
            expected.append(u"share/file-manager/actions/nimbrel-"_s + action + u".desktop"_s);
        }
        for (int size : iconSizes())
            expected.append(u"share/icons/hicolor/%1x%1/apps/nimbrel.png"_s.arg(size));
        QStringList found;
        // Hidden files are included so that a stray one is noticed too. Folders are not listed.
        QDirIterator it(m_prefix.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(m_prefix.path()).relativeFilePath(it.next()));
        // The iterator promises no order, so both lists are sorted before the comparison.
        expected.sort();
        found.sort();
        QCOMPARE(found, expected);
        // The list shows only names; a program installed without its execute permission would pass
        // it.
        for (const QString &program : {u"bin/nimbrel"_s, u"bin/nimbrel-cli"_s})
            QVERIFY2(QFileInfo(installed(program)).isExecutable(), qPrintable(program));
    }

    void iconsHaveTheirSizes()
    {
        for (int size : iconSizes()) {
            const QString path = installed(u"share/icons/hicolor/%1x%1/apps/nimbrel.png"_s.arg(size));
            // Reads the size from the image itself, since a wrongly scaled icon can still lie in
            // the right folder.
            QCOMPARE(pngSize(path), QSize(size, size));
        }
    }

    void desktopEntryNamesTheWindowsAndTheIcon()
    {
        const QString path = installed(u"share/applications/nimbrel.desktop"_s);
        QSettings entry(path, QSettings::IniFormat);
        entry.beginGroup(u"Desktop Entry"_s);
        // What the running application announces must match, or desktops show no name or icon
        // for its windows.
        QCOMPARE(entry.value(u"StartupWMClass"_s).toString(), AppIdentity::applicationName());
        QCOMPARE(entry.value(u"Icon"_s).toString(), u"nimbrel"_s);
        QCOMPARE(entry.value(u"Exec"_s).toString(), u"nimbrel"_s);
        QCOMPARE(entry.value(u"Type"_s).toString(), u"Application"_s);
        // Read again as text because of the ';' in Categories and to see the keys exactly as
        // written. The line breaks on both sides pin the whole line: one more category at the end
        // would fail.
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(raw.readAll());
        QVERIFY(text.contains(u"\nCategories=Network;FileTransfer;\n"_s));
        QVERIFY(text.contains(u"\nGenericName=Клиент облачного диска\n"_s));
        QVERIFY(text.contains(u"\nGenericName[en]=Cloud Disk Client\n"_s));
    }

    void validatorsAcceptTheDesktopEntryAndTheMetainfo_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("desktop entry") << u"desktop-file-validate"_s
                                       << QStringList{installed(u"share/applications/nimbrel.desktop"_s)};
        // Without network access, so the result does not depend on whether the addresses in the
        // metainfo can be reached.
        QTest::newRow("metainfo") << u"appstreamcli"_s
                                  << QStringList{u"validate"_s, u"--no-net"_s,
                                                 installed(u"share/metainfo/org.nimbrel.Nimbrel.metainfo.xml"_s)};
    }

    void validatorsAcceptTheDesktopEntryAndTheMetainfo()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        // scripts/install-deps.sh installs both validators.
        QVERIFY2(!QStandardPaths::findExecutable(program).isEmpty(), qPrintable(program + u" is missing"_s));
        QCOMPARE(run(program, arguments), 0);
    }

    void dolphinServiceMenuOffersTheActions()
    {
        const QString path = installed(u"share/kio/servicemenus/nimbrel-actions.desktop"_s);
        // The desktop entry validator knows no service menus: it may only object that a
        // "Service" carries MimeType and Actions, which is what a service menu is; anything
        // else (syntax, an unknown key or MIME type, a bad Exec) fails.
        QString said;
        // The exit code is ignored on purpose: the objections allowed below may already make it
        // non-zero, so each line of the output is judged instead.
        run(u"desktop-file-validate"_s, {path}, &said);
        for (const QString &line : said.split(u'\n', Qt::SkipEmptyParts)) {
            const bool serviceKey = line.contains(u"but the type is \"Service\""_s)
                && (line.contains(u"key \"MimeType\""_s) || line.contains(u"key \"Actions\""_s));
            QVERIFY2(serviceKey, qPrintable(line));
        }
        const auto menu = keyFile(path);
        const QHash<QString, QString> entry = menu.value(u"Desktop Entry"_s);
        QCOMPARE(entry.value(u"Type"_s), u"Service"_s);
        QCOMPARE(entry.value(u"X-KDE-Submenu"_s), u"Nimbrel"_s);
        QCOMPARE(entry.value(u"X-KDE-MaxNumberOfUrls"_s), u"1"_s);
        const QStringList ids = entry.value(u"Actions"_s).split(u';', Qt::SkipEmptyParts);
        // Guards the loop: QCOMPARE leaves the test on a mismatch, so at(i) stays inside both
        // lists. The trailing ';' adds no empty id, because empty parts are skipped.
        QCOMPARE(ids.size(), fileActions().size());
        for (int i = 0; i < ids.size(); ++i) {
            // An id without a group of its own gives an empty map, so the comparison of the name
            // fails.
            const QHash<QString, QString> action = menu.value(u"Desktop Action "_s + ids.at(i));
            QCOMPARE(action.value(u"Name"_s), fileActions().at(i).first);
            QCOMPARE(action.value(u"Name[en]"_s), englishTitles().at(i));
            QCOMPARE(action.value(u"Exec"_s), u"nimbrel "_s + fileActions().at(i).second + u" %f"_s);
        }
    }

    void nemoActionsOfferTheActions()
    {
        for (int i = 0; i < nemoActions().size(); ++i) {
            const QString path = installed(u"share/nemo/actions/nimbrel-"_s + nemoActions().at(i) + u".nemo_action"_s);
            const auto file = keyFile(path);
            // Exactly one group, so a misspelt or additional header fails here.
            QCOMPARE(file.keys(), QStringList{u"Nemo Action"_s});
            const QHash<QString, QString> action = file.value(u"Nemo Action"_s);
            QCOMPARE(action.value(u"Name"_s), fileActions().at(i).first);
            QCOMPARE(action.value(u"Name[en]"_s), englishTitles().at(i));
            // Nemo's entries use %F where the Dolphin and Caja ones use %f. The selection rule
            // below still limits it to one path.
            QCOMPARE(action.value(u"Exec"_s), u"nimbrel "_s + fileActions().at(i).second + u" %F"_s);
            QCOMPARE(action.value(u"Selection"_s), u"s"_s); // one file or folder
            QCOMPARE(action.value(u"Extensions"_s), u"any;"_s);
            // Has Nemo put the path in quotes, so that a name with spaces stays one argument.
            QCOMPARE(action.value(u"Quote"_s), u"double"_s);
            // The wording of the comments is left free; they only have to exist in both languages.
            QVERIFY(!action.value(u"Comment"_s).isEmpty());
            QVERIFY(!action.value(u"Comment[en]"_s).isEmpty());
        }
    }

    void cajaActionsOfferTheActions()
    {
        for (int i = 0; i < nemoActions().size(); ++i) {
            const QString path = installed(u"share/file-manager/actions/nimbrel-"_s + nemoActions().at(i) + u".desktop"_s);
            // The desktop entry validator knows no actions: it may only object to the type
            // "Action" and to the two keys of actions (Tooltip, Profiles); the profile is a group
            // of its own ("X-…"), checked below.
            QString said;
            // As with the service menu, the lines decide and not the exit code, since the type
            // "Action" is objected to in any case.
            run(u"desktop-file-validate"_s, {path}, &said);
            for (const QString &line : said.split(u'\n', Qt::SkipEmptyParts)) {
                const bool actionKey = line.contains(u"value \"Action\" for key \"Type\""_s)
                    || ((line.contains(u"key \"Tooltip\""_s) || line.contains(u"key \"Profiles\""_s))
                        && line.contains(u"should start with \"X-\""_s));
                QVERIFY2(actionKey, qPrintable(line));
            }
            const auto file = keyFile(path);
            // The entry itself and its one profile, nothing more.
            QCOMPARE(file.keys().size(), 2);
            const QHash<QString, QString> entry = file.value(u"Desktop Entry"_s);
            QCOMPARE(entry.value(u"Type"_s), u"Action"_s);
            QCOMPARE(entry.value(u"Name"_s), fileActions().at(i).first);
            QCOMPARE(entry.value(u"Name[en]"_s), englishTitles().at(i));
            QVERIFY(!entry.value(u"Tooltip"_s).isEmpty());
            QVERIFY(!entry.value(u"Tooltip[en]"_s).isEmpty());
            // This id leads to the profile: "file" here is the group "X-Action-Profile file"
            // below. If the two differ, the file manager finds no command to run.
            QCOMPARE(entry.value(u"Profiles"_s), u"file;"_s);
            const QHash<QString, QString> profile = file.value(u"X-Action-Profile file"_s);
            QCOMPARE(profile.value(u"Exec"_s), u"nimbrel "_s + fileActions().at(i).second + u" %f"_s);
            QCOMPARE(profile.value(u"SelectionCount"_s), u"=1"_s); // one file or folder
            QCOMPARE(profile.value(u"Schemes"_s), u"file;"_s);     // local ones only
            QCOMPARE(profile.value(u"MimeTypes"_s), u"all/all;"_s); // files and folders
        }
    }

    void nautilusExtensionOffersTheActions()
    {
        const QString python = QStandardPaths::findExecutable(u"python3"_s);
        QVERIFY2(!python.isEmpty(), "python3 is missing");
        const QString extension = installed(u"share/nautilus-python/extensions/nimbrel-nautilus.py"_s);
        // Loaded against a stand-in of the bindings: the menu, its texts and what it starts.
        const QString check = qEnvironmentVariable("NIMBREL_SOURCE_DIR") + u"/tests/ui/app/data/nautilus_check.py"_s;
        QVERIFY2(QFile::exists(check), qPrintable(check));
        // Russian labels everywhere but under an English message language.
        const QList<QPair<QStringList, QString>> locales = {
            { { u"LANG=ru_RU.UTF-8"_s }, QString() },
            { { u"LANG=C.UTF-8"_s, u"LANGUAGE=en"_s }, QString() },
            { { u"LANG=en_US.UTF-8"_s }, u"en"_s },
            { { u"LANG=ru_RU.UTF-8"_s, u"LANGUAGE=en_GB:ru"_s }, u"en"_s },
        };
        // The rows follow the rules of gettext. LANGUAGE goes before LANG, so "en_GB:ru" gives
        // English on a Russian system, but it is ignored under the C locale, so C.UTF-8 with
        // LANGUAGE=en stays Russian.
        for (const auto &[variables, expected] : locales) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // Cleared first so that the locale of the machine running the test has no say; an
            // inherited LC_ALL, for one, would override the LANG of the row.
            for (const char *name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
                environment.remove(QLatin1String(name));
            for (const QString &variable : variables)
                environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
            // -B keeps Python from writing bytecode caches, which would otherwise add files next
            // to the sources or in the installed tree.
            QStringList arguments { u"-B"_s, check, extension };
            // The language is passed only for the English rows; without it the script is called
            // with the extension alone.
            if (!expected.isEmpty())
                arguments.append(expected);
            QString said;
            QCOMPARE(run(python, arguments, &said, environment), 0);
            // Stricter than the exit code: both streams are merged, so a warning beside the "ok"
            // fails as well, and the message names the locale it happened under.
            QVERIFY2(said.trimmed() == u"ok"_s, qPrintable(variables.join(u' ') + u": "_s + said));
        }
    }
};

// A core application is enough, since no window is opened, so the test needs no display.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
