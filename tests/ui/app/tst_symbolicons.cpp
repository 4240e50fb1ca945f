#include "app/palettecolors.h"
#include "app/symbolicons.h"

#include <QApplication>
#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// The colour of the most opaque pixel: the symbol's own colour, free of edge smoothing.
QColor inkOf(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > best.alpha())
                best = c;
        }
    }
    best.setAlpha(255);
    return best;
}
} // namespace

class TestSymbolIcons : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A symbol in the accent colour on a selected row (whose highlight is the accent too) is
    // drawn in the selection's text colour, so sidebar rows and folders keep their icons.
    void selectedRowsKeepTheirSymbols_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::newRow("sidebar") << u"cloud"_s;
        QTest::newRow("folder in the table") << u"folder.fill"_s;
    }

    void selectedRowsKeepTheirSymbols()
    {
        QFETCH(QString, symbol);
        const QPalette palette = QApplication::palette();
        const QColor accent = PaletteColors::accent(palette);
        const QIcon icon = SymbolIcons::tinted(symbol, accent);
        QCOMPARE(inkOf(icon.pixmap(QSize(36, 36), QIcon::Normal)).rgb(), accent.rgb());
        const QColor selected = inkOf(icon.pixmap(QSize(36, 36), QIcon::Selected));
        QCOMPARE(selected.rgb(), palette.color(QPalette::Active, QPalette::HighlightedText).rgb());
        QVERIFY(selected.rgb() != palette.color(QPalette::Active, QPalette::Highlight).rgb());
    }
};

QTEST_MAIN(TestSymbolIcons)
#include "tst_symbolicons.moc"
