/*
 * Turns symbol names into icons, either from the desktop theme or from SVG resources tinted at run
 * time. icon() asks themeName() first and falls back to tinted(), which reads the SVG through
 * ownSvg() and hands it to a TintedSvgEngine. The engine writes the wanted colour into the SVG
 * text and keeps the renderers and finished pixmaps for reuse. The resources must be registered
 * before a ":/" path is opened, so ownSvg() and appIcon() both call initIconResources() first.
 */
#include "symbolicons.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

#include <map>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

// Stands outside the namespaces because Q_INIT_RESOURCE does not work inside one.
static void initIconResources()
{
    // The resources live in a static library: nothing else references their initialiser.
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(icons); });
}

namespace {

// Renders one of the project's SVG symbols in a fixed colour at any size.
class TintedSvgEngine : public QIconEngine
{
public:
    TintedSvgEngine(QByteArray svg, QColor color)
        : m_svg(std::move(svg)), m_color(std::move(color))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const QColor color = colorFor(mode);
        // One renderer per colour, created on first use: normal and disabled drawing share one,
        // and a selected row adds another when its text colour differs.
        auto &renderer = m_renderers[color.rgba()];
        if (!renderer)
            renderer = std::make_unique<QSvgRenderer>(colored(color));
        painter->save();
        // A disabled symbol keeps its colour and is only made fainter; save() and restore() keep
        // that opacity from leaking into the caller's painter.
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.4);
        renderer->render(painter, QRectF(rect));
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // A red 16 by 16 symbol in normal mode gets the key "16x16/0/ffff0000". The mode is needed
        // beside the colour because disabled differs from normal only in opacity. The state is
        // left out since paint() ignores it. A palette change gives selected symbols a new key, so
        // an old pixmap is not reused for them.
        const QString key = QString::number(size.width()) + u'x' + QString::number(size.height())
                            + u'/' + QString::number(int(mode)) + u'/'
                            + QString::number(colorFor(mode).rgba(), 16);
        auto it = m_cache.constFind(key);
        if (it != m_cache.constEnd())
            return *it;
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is cached and returned.
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            paint(&p, QRect(QPoint(0, 0), size), mode, state);
        }
        m_cache.insert(key, pm);
        return pm;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    // Builds a new engine from the SVG and colour, so a copy starts with empty caches; the
    // renderers are held by unique_ptr and could not be copied. The caller owns the result.
    QIconEngine *clone() const override { return new TintedSvgEngine(m_svg, m_color); }
    QString key() const override { return u"nimbrel-tinted-svg"_s; }

private:
    // On a selected row the symbol takes the selection's text colour: a symbol in the accent
    // colour would vanish into the highlight, which is the accent too.
    QColor colorFor(QIcon::Mode mode) const
    {
        if (mode == QIcon::Selected)
            return QGuiApplication::palette().color(QPalette::Active, QPalette::HighlightedText);
        return m_color;
    }

    QByteArray colored(const QColor &color) const
    {
        QByteArray svg = m_svg;
        // Works only for drawings that name their colour as "currentColor"; parts with a colour of
        // their own keep it.
        svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
        return svg;
    }

    QByteArray m_svg;
    QColor m_color;
    std::map<QRgb, std::unique_ptr<QSvgRenderer>> m_renderers;
    QHash<QString, QPixmap> m_cache;
};

QByteArray ownSvg(const QString &symbol)
{
    initIconResources();
    QFile file(u":/symbols/"_s + symbol);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

namespace SymbolIcons {

QString themeName(const QString &symbol)
{
    // Only names of the freedesktop icon naming standard (plus a few that every common
    // theme ships); brand and status glyphs are always drawn by the program itself.
    static const QHash<QString, QString> table = {
        {u"person.2"_s, u"system-users"_s},
        {u"clock"_s, u"document-open-recent"_s},
        {u"camera.viewfinder"_s, u"camera-photo"_s},
        {u"trash"_s, u"user-trash"_s},
        {u"folder"_s, u"folder"_s},
        {u"folder.fill"_s, u"folder"_s},
        {u"folder.badge.plus"_s, u"folder-new"_s},
        {u"photo"_s, u"image-x-generic"_s},
        {u"film"_s, u"video-x-generic"_s},
        {u"music.note"_s, u"audio-x-generic"_s},
        {u"doc.richtext"_s, u"x-office-document"_s},
        {u"doc.zipper"_s, u"package-x-generic"_s},
        {u"doc"_s, u"text-x-generic"_s},
        {u"link"_s, u"insert-link"_s},
        {u"chevron.left"_s, u"go-previous"_s},
        {u"arrow.clockwise"_s, u"view-refresh"_s},
        {u"plus"_s, u"list-add"_s},
        {u"gearshape"_s, u"preferences-system"_s},
        {u"info.circle"_s, u"dialog-information"_s},
        {u"network"_s, u"network-workgroup"_s},
    };
    // A symbol outside the table gives an empty string, which icon() takes as the sign to use the
    // program's own drawing.
    return table.value(symbol);
}

bool hasOwnDrawing(const QString &symbol)
{
    return !ownSvg(symbol).isEmpty();
}

QIcon tinted(const QString &symbol, const QColor &color)
{
    QByteArray svg = ownSvg(symbol);
    if (svg.isEmpty())
        return {};
    // The QIcon takes ownership of the engine.
    return QIcon(new TintedSvgEngine(std::move(svg), color));
}

QIcon icon(const QString &symbol, const QColor &fallbackTint)
{
    const QString name = themeName(symbol);
    // For "trash" this uses the theme's "user-trash" if there is one, and otherwise the program's
    // own "trash" drawing. The tint has no effect on a theme icon.
    if (!name.isEmpty() && QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    return tinted(symbol, fallbackTint);
}

QIcon icon(const QString &symbol)
{
    return icon(symbol, QApplication::palette().color(QPalette::Active, QPalette::WindowText));
}

QIcon appIcon(const QString &name)
{
    initIconResources();
    const QString path = u":/app/"_s + name;
    if (!QFile::exists(path))
        return {};
    return QIcon(path);
}

// Holds the same three components as PaletteColors::brandRed() but is a separate constant, so a
// change of the brand colour has to be made in both.
QColor brandRed()
{
    return QColor::fromRgbF(0.93f, 0.0f, 0.21f);
}

} // namespace SymbolIcons
