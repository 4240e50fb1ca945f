// Marks that must read in the forced dark scheme: the frame of a check box and menu separators.

#include "app/appearance.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// The largest lightness difference between the colour at `around` and any pixel of the rect.
int contrastIn(const QImage &image, const QRect &rect, const QPoint &around)
{
    // This point is not checked against the image, unlike the scanned ones, so callers must pass
    // one inside it.
    const int base = image.pixelColor(around).lightness();
    int best = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // Parts of the rect beyond the image are skipped; if nothing overlaps, the result
            // stays 0.
            if (image.rect().contains(x, y))
                best = qMax(best, qAbs(image.pixelColor(x, y).lightness() - base));
        }
    }
    return best;
}
} // namespace

// Renders widgets into images without showing them and measures lightness differences there.
class TestDarkScheme : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Applied before any widget exists and undone at the end, since the scheme is
    // application-wide.
    void initTestCase() { Appearance::apply(u"dark"_s); }
    void cleanupTestCase() { Appearance::apply(u"system"_s); }

    void checkBoxFrameIsVisible()
    {
        QCheckBox box(u"Запускать при входе в систему"_s);
        box.resize(box.sizeHint());
        const QImage image = box.grab().toImage();
        QStyleOptionButton option;
        option.initFrom(&box);
        const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        QVERIFY(indicator.isValid());
        // The frame against the window around it: clearly lighter.
        const QPoint outside(indicator.right() + 2, indicator.center().y());
        // Only the top two pixel rows of the indicator are scanned, so its inside cannot satisfy
        // the check. A background of 50 needs a frame pixel of at least 96.
        const QRect frameLine(indicator.left(), indicator.top(), indicator.width(), 2);
        QVERIFY2(contrastIn(image, frameLine, outside) > 45,
                 qPrintable(QString::number(contrastIn(image, frameLine, outside))));
    }

    void menuSeparatorIsVisible()
    {
        QMenu menu;
        menu.addAction(u"Открыть"_s);
        // Stands between two actions because QMenu by default hides separators at its start or
        // end.
        QAction *separator = menu.addSeparator();
        menu.addAction(u"Переименовать"_s);
        menu.resize(menu.sizeHint());
        const QImage image = menu.grab().toImage();
        const QRect line = menu.actionGeometry(separator);
        QVERIFY(line.isValid());
        const QPoint background(line.center().x(), line.top());
        // Three rows around the centre, with 10 pixels cut off at both ends to keep the menu's
        // edges out: a width of 120 leaves 100.
        const QRect middle(line.left() + 10, line.center().y() - 1, line.width() - 20, 3);
        QVERIFY2(contrastIn(image, middle, background) > 35,
                 qPrintable(QString::number(contrastIn(image, middle, background))));
    }
};

QTEST_MAIN(TestDarkScheme)
#include "tst_darkscheme.moc"
