/*
 * Sends one request through the network manager and spins a local event loop until the reply
 * finishes or a timer runs out, so the caller gets a plain value back. Refused certificates and
 * network failures come back as data in that value. Trust set beforehand applies to each later
 * send; without it the request keeps the default TLS configuration.
 */
#include "devserverprobe.h"

#include <QBuffer>
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslError>
#include <QTimer>

QByteArray ProbeReply::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

ProbeReply HttpProbe::send(const QByteArray &method, const QUrl &url,
                           const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body,
                           int timeoutMs)
{
    QNetworkRequest request(url);
    // A 3xx answer is returned as it is, with its own status and headers, instead of being
    // followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    if (m_tls)
        request.setSslConfiguration(*m_tls);
    // The manager reads the body from this buffer while the loop runs, so it has to outlive the
    // transfer.
    QBuffer data;
    data.setData(body);
    data.open(QIODevice::ReadOnly);
    QNetworkReply *reply = m_manager.sendCustomRequest(request, method, &data);
    QList<int> sslErrors;
    // The errors are only recorded. Nothing here ignores them, so the handshake still fails.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&sslErrors](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            sslErrors.append(int(error.error()));
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The transfer time-out counts time without progress, so a trickling reply could outlast it.
    // This timer caps the whole wait: 10000 ms gives 11000 ms.
    QTimer::singleShot(timeoutMs + 1000, &loop, &QEventLoop::quit);
    loop.exec();
    ProbeReply out;
    if (!reply->isFinished())
        reply->abort();
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->isOpen())
        out.body = reply->readAll();
    out.networkError = int(reply->error());
    out.sslErrors = sslErrors;
    for (const auto &pair : reply->rawHeaderPairs())
        out.headers.append(pair);
    reply->deleteLater();
    return out;
}

void HttpProbe::trustOnly(const QString &caFile)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(caFile));
    m_tls = tls;
}
