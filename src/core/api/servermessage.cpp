/*
 * Turns the body of a failed reply into text to show. Both functions look for the same JSON string
 * first; they differ in the fallback, as one goes on to the raw body and then the status, and the
 * other gives up with empty text but tidies what it finds.
 */
#include "servermessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

QString DiskAPIDetail::serverMessage(const QByteArray &body, int status)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonValue description = document.object().value("description"_L1);
        if (description.isString())
            return description.toString();
    }
    // Stateless makes a sequence cut off at the end of the body count as an error instead of
    // waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(body);
    if (!decoder.hasError())
        return text;
    return u"HTTP "_s + QString::number(status);
}

QString DiskAPIDetail::serverDescription(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonValue description = document.object().value("description"_L1);
    if (!description.isString())
        return {};
    QString text;
    for (const QChar c : description.toString()) {
        // Line feeds and tabs are control characters too, so they land in the else branch and
        // become spaces; "\r\n" gives one space.
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            text += c;
        else if (c == u'\n' || c == u'\t')
            text += u' ';
    }
    text = text.trimmed();
    // A text of 600 characters keeps its first 499, and the ellipsis makes 500.
    if (text.size() > maxDescriptionLength)
        text = text.left(maxDescriptionLength - 1) + QChar(0x2026);
    return text;
}
