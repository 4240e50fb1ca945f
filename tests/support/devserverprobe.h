#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPair>
#include <QSslConfiguration>
#include <QUrl>

#include <optional>

// Blocking HTTP calls to the stand-in server over a real QNetworkAccessManager, bounded by a
// time-out (for tests that check the server's wire behaviour directly).
struct ProbeReply {
    int status = 0;          // 0: no HTTP reply
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int networkError = 0;    // QNetworkReply::NetworkError
    QList<int> sslErrors;    // QSslError::SslError of a refused certificate
    QByteArray header(const QByteArray &name) const;
};

class HttpProbe
{
public:
    ProbeReply send(const QByteArray &method, const QUrl &url,
                    const QList<QPair<QByteArray, QByteArray>> &headers = {},
                    const QByteArray &body = {}, int timeoutMs = 10000);
    // Over TLS, trusts the certificates of this PEM file (and nothing else).
    void trustOnly(const QString &caFile);
    void setProxy(const QNetworkProxy &proxy) { m_manager.setProxy(proxy); }

private:
    QNetworkAccessManager m_manager;
    std::optional<QSslConfiguration> m_tls;
};
