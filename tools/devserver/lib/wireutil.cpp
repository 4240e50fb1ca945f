/*
 * Converts between wire text and Qt strings and builds the error replies of the server. Queries
 * are split while still encoded and decoded piece by piece, so an encoded separator stays part of
 * its value. Failures travel as HttpError exceptions carrying status, text and code; the factory
 * functions fix the status and code for each kind of failure, and errorBody gives the JSON form.
 */
#include "wireutil.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace DevWire {

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

// Collects bytes first and converts once at the end, because one character may span several
// escapes: %D0%B9 is two bytes but one letter.
QString decodeComponent(const QByteArray &raw)
{
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c == '+') {
            out.append(' ');
        } else if (c == '%' && i + 2 < raw.size()) {
            const int hi = hexValue(raw.at(i + 1));
            const int lo = hexValue(raw.at(i + 2));
            if (hi < 0 || lo < 0) {
                // A malformed escape is kept literally: "%zz" stays "%zz", and a "%" too close to
                // the end is copied too.
                out.append(c);
                continue;
            }
            out.append(char(hi * 16 + lo));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return QString::fromUtf8(out);
}

QList<QPair<QString, QString>> parseQuery(const QByteArray &rawQuery)
{
    QList<QPair<QString, QString>> items;
    for (const QByteArray &piece : rawQuery.split('&')) {
        if (piece.isEmpty())
            continue;
        // Only the first "=" separates, so "a=b=c" gives the value "b=c".
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0)
            items.append({decodeComponent(piece), QString()});
        else
            items.append({decodeComponent(piece.left(eq)), decodeComponent(piece.mid(eq + 1))});
    }
    return items;
}

QByteArray encodeComponent(const QString &text)
{
    return text.toUtf8().toPercentEncoding();
}

QByteArray toJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray errorBody(const QString &description, const QString &code)
{
    return toJson(QJsonObject{{u"message"_s, description},
                              {u"description"_s, description},
                              {u"error"_s, code}});
}

QString htmlEscape(const QString &text)
{
    return text.toHtmlEscaped();
}

// The base class is initialized first, so it copies description before the member moves from it.
HttpError::HttpError(int status, QString description, QString code)
    : std::runtime_error(description.toStdString())
    , status(status)
    , description(std::move(description))
    , code(std::move(code))
{
}

HttpError badRequest(const QString &description)
{
    return HttpError(400, description, u"BadRequest"_s);
}

HttpError notFound()
{
    return HttpError(404, u"Не удалось найти запрошенный ресурс."_s, u"NotFound"_s);
}

HttpError conflict(const QString &description)
{
    return HttpError(409, description, u"Conflict"_s);
}

HttpError forbidden(const QString &description)
{
    return HttpError(403, description, u"Forbidden"_s);
}

HttpError insufficientSpace()
{
    return HttpError(507, u"Недостаточно свободного места."_s, u"InsufficientStorage"_s);
}

} // namespace DevWire
