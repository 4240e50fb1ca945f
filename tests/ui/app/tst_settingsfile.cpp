/*
 * Checks what SettingsFile::keepAsideIfDamaged does with an INI file that QSettings cannot parse
 * and with one that it can. A damaged file must move to a new name in the same folder with its
 * bytes unchanged, and the returned text must name both paths. A missing or sound file must give
 * an empty string and leave the folder as it was. Each test works in its own temporary folder, so
 * no real settings are touched.
 */
#include "app/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSettingsFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aDamagedFileIsKeptAsideAndSaidOnce_data();
    void aDamagedFileIsKeptAsideAndSaidOnce();
    void aSoundFileIsLeftAlone();
};

static QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestSettingsFile::aDamagedFileIsKeptAsideAndSaidOnce_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("unclosed section") << QByteArray("[General\nappearance=dark\n");
    // Everything before the last line is well formed; only the final section header lacks its
    // bracket, as when a write stops midway.
    QTest::newRow("cut short") << QByteArray("[Window]\ngeometry=@ByteArray(\x01\x02)\n[Sync");
}

void TestSettingsFile::aDamagedFileIsKeptAsideAndSaidOnce()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Nimbrel.conf"_s);
    {
        // The block closes the file, so its bytes are on disk before QSettings reads them.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QString text;
    {
        QSettings damaged(path, QSettings::IniFormat);
        QCOMPARE(damaged.status(), QSettings::FormatError);
        text = SettingsFile::keepAsideIfDamaged(damaged);
    }
    QVERIFY(text.contains(u"повреждён"_s));
    QVERIFY(text.contains(QDir::toNativeSeparators(path)));

    // The part of the name after "damaged-" is left open; exactly one match is required.
    const QStringList aside = QDir(dir.path()).entryList({u"Nimbrel.conf.damaged-*"_s}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QVERIFY(text.contains(aside.first()));
    QCOMPARE(readAll(dir.filePath(aside.first())), content);
    QVERIFY(!QFile::exists(path));

    // Settings written from now on go to a fresh file and never reach the damaged one.
    {
        QSettings fresh(path, QSettings::IniFormat);
        QCOMPARE(fresh.status(), QSettings::NoError);
        fresh.setValue(u"appearance"_s, u"light"_s);
        fresh.sync();
        QCOMPARE(fresh.status(), QSettings::NoError);
        // The next start finds a sound file and says nothing.
        QCOMPARE(SettingsFile::keepAsideIfDamaged(fresh), QString());
    }
    QCOMPARE(readAll(dir.filePath(aside.first())), content);
}

void TestSettingsFile::aSoundFileIsLeftAlone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Nimbrel.conf"_s);
    {
        // A file that does not exist yet is no damage. The value set below is written when this
        // object is destroyed, which creates the file for the second half.
        QSettings missing(path, QSettings::IniFormat);
        QCOMPARE(SettingsFile::keepAsideIfDamaged(missing), QString());
        missing.setValue(u"appearance"_s, u"dark"_s);
    }
    QSettings sound(path, QSettings::IniFormat);
    QCOMPARE(SettingsFile::keepAsideIfDamaged(sound), QString());
    QCOMPARE(sound.value(u"appearance"_s).toString(), u"dark"_s);
    // The full listing shows that no copy was put aside.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"Nimbrel.conf"_s});
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
