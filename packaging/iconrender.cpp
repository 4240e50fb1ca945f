// Build-time helper: renders an SVG into square PNG files of the given sizes, for the hicolor
// icon theme. Usage: nimbrel-iconrender SOURCE.svg OUTPUT_DIR NAME SIZE...
// Writes OUTPUT_DIR/SIZExSIZE/apps/NAME.png for each size; exits non-zero on any failure.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Shapes and gradients only: painting into an image needs no display and no GUI application.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() < 5) {
        err << "usage: nimbrel-iconrender SOURCE.svg OUTPUT_DIR NAME SIZE...\n";
        return 2;
    }
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        err << "cannot read " << args.at(1) << '\n';
        return 1;
    }
    const QString outDir = args.at(2);
    const QString name = args.at(3);
    for (qsizetype i = 4; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        if (!ok || size < 1 || size > 4096) {
            err << "bad size " << args.at(i) << '\n';
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            renderer.render(&painter, QRectF(0, 0, size, size));
        }
        const QString dir = outDir + u'/' + QString::number(size) + u'x' + QString::number(size)
                            + QStringLiteral("/apps");
        if (!QDir().mkpath(dir) || !image.save(dir + u'/' + name + QStringLiteral(".png"), "PNG")) {
            err << "cannot write " << dir << '\n';
            return 1;
        }
    }
    return 0;
}
