// A selected row keeps its symbol visible when the list does not have the focus, also under a
// palette whose inactive highlight is as strong as the active one (as many desktops have it).

#include "main/filebrowser.h"
#include "main/filetableview.h"
#include "main/mainsplitview.h"
#include "main/pathbar.h"
#include "main/sidebarview.h"
#include "uifixture.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Pixels of area in image that differ clearly from the highlight colour.
int pixelsOffHighlight(const QImage &image, const QRect &area, const QColor &highlight)
{
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
    // inclusive loops. The area has to lie within the image and use its coordinates.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int distance = std::abs(c.red() - highlight.red()) + std::abs(c.green() - highlight.green())
                + std::abs(c.blue() - highlight.blue());
            // The sum of the three channel differences runs from 0 to 765. White against the
            // test's highlight (48, 140, 198) gives 207 + 115 + 57 = 379 and counts; slight blends
            // with the highlight stay under the limit.
            if (distance > 120)
                ++count;
        }
    }
    return count;
}

} // namespace

class TestSelectionIcons : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the tests, so standard paths already point to Qt's test locations when a
    // fixture is created.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void iconsStayOnAnInactiveSelection()
    {
        const QPalette before = QApplication::palette();
        QPalette strong = before;
        const QColor highlight(0x30, 0x8c, 0xc6);
        // Both groups get the same colours, so one highlight value serves as the reference
        // whichever group the rows are painted with.
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            strong.setColor(group, QPalette::Highlight, highlight);
            strong.setColor(group, QPalette::HighlightedText, Qt::white);
            strong.setColor(group, QPalette::Base, Qt::white);
        }
        QApplication::setPalette(strong);

        UiFixture f;
        f.putFolder(u"Документы"_s);
        MainSplitView view(f.store.get());
        view.resize(900, 520);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        // The listing arrives through the event loop; selecting row 0 needs it to be there.
        QTRY_VERIFY(!f.store->items().isEmpty());
        FileTableView *table = view.browser()->findChild<FileTableView *>();
        QVERIFY(table);
        table->selectRow(0);
        // Focus moves within the same window, leaving the table's selection in place.
        view.pathBar()->searchField()->setFocus();
        QTRY_VERIFY(!table->hasFocus());
        QApplication::processEvents();

        const QImage rows = table->viewport()->grab().toImage();
        const QRect row = table->visualRect(table->model()->index(0, 0));
        // The symbol's box at the start of the name cell.
        const QRect symbol(row.left() + 6, row.center().y() - 8, 18, 18);
        // The box holds 18 × 18 = 324 pixels; plain highlight would score 0.
        QVERIFY2(pixelsOffHighlight(rows, symbol, highlight) > 20, "the folder symbol vanished");

        QListWidget *sections = view.sidebar()->list();
        QVERIFY(sections->currentItem());
        const QImage list = sections->viewport()->grab().toImage();
        const QRect item = sections->visualItemRect(sections->currentItem());
        // A square as wide as the item is high, taken from its left edge.
        const QRect sectionSymbol(item.left(), item.top(), item.height(), item.height());
        QVERIFY2(pixelsOffHighlight(list, sectionSymbol, highlight) > 20, "the section symbol vanished");

        // The palette is application-wide and would otherwise outlive this test.
        QApplication::setPalette(before);
    }
};

QTEST_MAIN(TestSelectionIcons)
#include "tst_selectionicons.moc"
