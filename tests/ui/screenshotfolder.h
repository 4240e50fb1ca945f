#pragma once

// Where the screenshot tests save their pictures: the folder NIMBREL_SCREENSHOT_DIR names
// (scripts/screenshots-panels.sh sets it), or nowhere, in which case the widgets are still
// grabbed so a broken paint fails the test.

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QTest>
#include <QWidget>

class ScreenshotFolder
{
public:
    // Call from initTestCase(): reads the variable and creates the folder.
    void open()
    {
        m_path = qEnvironmentVariable("NIMBREL_SCREENSHOT_DIR");
        if (!m_path.isEmpty())
            QDir().mkpath(m_path);
    }

    // Grabs widget once pending paints are done; saves it as name.png when there is a folder.
    // Use with QVERIFY(…save(…)).
    bool save(QWidget *widget, const QString &name) const
    {
        QApplication::processEvents();
        const QPixmap picture = widget->grab();
        if (picture.isNull())
            return false;
        return m_path.isEmpty() || picture.save(QDir(m_path).filePath(name + QStringLiteral(".png")));
    }

    // The rows of a _data() function that renders in both schemes: a QString column "scheme",
    // "light" and "dark".
    static void addSchemeRows()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

private:
    QString m_path;
};
