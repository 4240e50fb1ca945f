/*
 * Finds the text for a failed request by trying readings of the body in turn, each falling through
 * when it does not fit.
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
    // Stateless makes a sequence cut off at the end an error. Decoding happens as text is built,
    // so hasError() must come after it.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(body);
    if (!decoder.hasError())
        return text;
    return u"HTTP "_s + QString::number(status);
}
