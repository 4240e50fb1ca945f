// One version, from the build: what the About box and the preferences show is the CMake
// project version.

#include "../main/uifixture.h"
#include "app/appversion.h"
#include "sheets/preferencesview.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

// Compares the version text with the project file and then looks for it in a real preferences
// view.
class TestAppVersion : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void versionIsTheProjectVersion()
    {
        // NIMBREL_SOURCE_DIR must name the source tree. Unset, the path becomes /CMakeLists.txt.
        QFile cmake(qEnvironmentVariable("NIMBREL_SOURCE_DIR") + u"/CMakeLists.txt"_s);
        QVERIFY(cmake.open(QIODevice::ReadOnly));
        // The first group holds the digits and dots after VERSION; \s+ also accepts a line break
        // between the words.
        const QRegularExpressionMatch match
            = QRegularExpression(uR"(project\(Nimbrel\s+VERSION\s+([0-9.]+))"_s).match(QString::fromUtf8(cmake.readAll()));
        QVERIFY(match.hasMatch());
        QCOMPARE(AppVersion::text(), match.captured(1));
    }

    void preferencesShowTheBuildVersion()
    {
        UiFixture f;
        PreferencesView view(f.store.get());
        int shown = 0;
        for (QLabel *label : view.findChildren<QLabel *>()) {
            if (label->text() == AppVersion::text())
                ++shown;
            // Catches a hard-coded "1.0.0", which is accepted only when the build really has that
            // version.
            QVERIFY2(label->text() != u"1.0.0"_s || AppVersion::text() == u"1.0.0"_s, "a version of its own");
        }
        // Exactly one label carries it: neither missing nor shown twice.
        QCOMPARE(shown, 1);
    }
};

QTEST_MAIN(TestAppVersion)
#include "tst_appversion.moc"
