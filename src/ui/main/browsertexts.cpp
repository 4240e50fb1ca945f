/*
 * Turns a resource or a plain value into what the browser shows: a date, a size, a count or a
 * symbol name. The functions keep nothing between calls but constant tables built on first use, so
 * they can be called in any order. A missing or odd value yields a dash, the original text, a zero
 * size or a fallback symbol, not an error. iconSymbol() leans on pathExtension(), whose
 * lower-casing lets its tables hold lower-case names alone.
 */
#include "browsertexts.h"

#include "api/records.h"
#include "util/bytecountformatter.h"
#include "util/interfacelanguage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace BrowserTexts {

QString formattedDate(const std::optional<QString> &text, const QTimeZone &zone)
{
    if (!text)
        return u"—"_s;
    // An internet date-time: full date, 'T', hh:mm:ss, optional fraction, and a zone.
    static const QRegularExpression internetDateTime(
        u"^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"_s);
    // The pattern insists on a time and a zone, as the parser below would read a text without a
    // zone as local time. It checks the shape only: month 13 passes here and is caught by
    // isValid(), which also leads to the unchanged text.
    if (!internetDateTime.match(*text).hasMatch())
        return *text;
    const QDateTime instant = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!instant.isValid())
        return *text;
    return QLocale(QLocale::Russian, QLocale::Russia)
        .toString(instant.toTimeZone(zone), u"dd.MM.yyyy HH:mm"_s);
}

QString formattedDate(const std::optional<QString> &text)
{
    return formattedDate(text, QTimeZone::systemTimeZone());
}

QString pathExtension(const QString &name)
{
    const QString component = name.section(u'/', -1);
    const qsizetype dot = component.lastIndexOf(u'.');
    // In "a/.profile" the dot is at 0, so a hidden file has no extension; in "b.tar.GZ" it is at 5
    // and gives "gz".
    if (dot <= 0)
        return {};
    return component.mid(dot + 1).toLower();
}

QString iconSymbol(const DiskResource &resource)
{
    if (resource.isDir())
        return u"folder.fill"_s;
    static const QSet<QString> photos = {u"png"_s, u"jpg"_s, u"jpeg"_s, u"gif"_s, u"heic"_s, u"webp"_s};
    static const QSet<QString> films = {u"mp4"_s, u"mov"_s, u"m4v"_s};
    static const QSet<QString> music = {u"mp3"_s, u"m4a"_s, u"wav"_s};
    static const QSet<QString> archives = {u"zip"_s, u"rar"_s, u"7z"_s};
    const QString ext = pathExtension(resource.displayName());
    if (photos.contains(ext))
        return u"photo"_s;
    if (films.contains(ext))
        return u"film"_s;
    if (music.contains(ext))
        return u"music.note"_s;
    if (ext == u"pdf"_s)
        return u"doc.richtext"_s;
    if (archives.contains(ext))
        return u"doc.zipper"_s;
    return u"doc"_s;
}

QString sizeText(const DiskResource &resource)
{
    if (resource.isDir())
        return u"—"_s;
    return ByteCountFormatter::format(resource.size.value_or(0));
}

QString objectCount(qsizetype count)
{
    // The source texts are Russian and choose among its three forms here; another language
    // takes its forms from its catalogue.
    if (InterfaceLanguage::current() != InterfaceLanguage::Language::russian)
        return QCoreApplication::translate("BrowserTexts", "%n объект(ов)", nullptr, int(count));
    return QString::number(count) + u' ' + InterfaceLanguage::russianPlural(count, u"объект"_s, u"объекта"_s, u"объектов"_s);
}

} // namespace BrowserTexts
