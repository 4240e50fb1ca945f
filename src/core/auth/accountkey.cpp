/*
 * Derives the key with one SHA-256 pass; changing the label or the cut would orphan existing keys.
 */
#include "accountkey.h"

#include <QCryptographicHash>

QString accountKey(const QString &token)
{
    if (token.isEmpty())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("nimbrel-account-key\n"));
    hash.addData(token.toUtf8());
    return QString::fromLatin1(hash.result().left(16).toHex());
}
