#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <stdexcept>

namespace DevWire {

// Decodes one query component: "+" is a space, %XX is a byte; the bytes are read as UTF-8.
QString decodeComponent(const QByteArray &raw);
// The pairs of a raw query (without '?'), decoded, in order. A piece without '=' has an
// empty value.
QList<QPair<QString, QString>> parseQuery(const QByteArray &rawQuery);
// Percent-encodes text for a query value (everything but unreserved characters).
QByteArray encodeComponent(const QString &text);

// Compact JSON of an object.
QByteArray toJson(const QJsonObject &object);
// The error body every API failure carries: {"message", "description", "error"}.
QByteArray errorBody(const QString &description, const QString &code);
// Escapes text for HTML.
QString htmlEscape(const QString &text);

// A failure of a request handler, turned into a JSON error reply by the dispatcher.
struct HttpError : std::runtime_error {
    HttpError(int status, QString description, QString code);
    int status;
    QString description;
    QString code;
};

HttpError badRequest(const QString &description);
HttpError notFound();
HttpError conflict(const QString &description);
HttpError forbidden(const QString &description);
HttpError insufficientSpace();

} // namespace DevWire
