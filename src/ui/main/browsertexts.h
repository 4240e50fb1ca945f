#pragma once

#include <QString>
#include <QTimeZone>

#include <optional>

struct DiskResource;

// Texts and symbols of the file browser that depend only on a resource or a value.
namespace BrowserTexts {

// "dd.MM.yyyy HH:mm" (ru_RU, 24-hour clock) of an internet date-time with a zone, with or
// without fractional seconds, in the given time zone; "—" when absent; the text unchanged when
// it is no such date-time.
QString formattedDate(const std::optional<QString> &text, const QTimeZone &zone);
// The same in the user's current time zone.
QString formattedDate(const std::optional<QString> &text);

// The text after the last dot of the last path component, lower-cased; empty when there is no
// dot, or only a leading one.
QString pathExtension(const QString &name);

// The symbol of a resource: "folder.fill" for folders, else by the extension of its displayed
// name: "photo", "film", "music.note", "doc.richtext", "doc.zipper", or "doc".
QString iconSymbol(const DiskResource &resource);

// "—" for a folder, else the size (0 when absent) by the shared byte-count formatter.
QString sizeText(const DiskResource &resource);

// A count of objects with the Russian plural form: "1 объект", "3 объекта", "11 объектов".
QString objectCount(qsizetype count);

} // namespace BrowserTexts
