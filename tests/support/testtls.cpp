/*
 * Turns TLS on by one environment variable: when it is 1 the constructor makes certificates, which
 * serve() gives to the server and clientSettings() to the client; otherwise both leave their
 * defaults alone.
 */
#include "testtls.h"

#include <QtGlobal>

TestTls::TestTls()
{
    if (enabled())
        m_certs = std::make_shared<const TestCertificates>();
}

TestTls::~TestTls() = default;

bool TestTls::enabled()
{
    return qEnvironmentVariableIntValue("NIMBREL_TEST_TLS") == 1;
}

void TestTls::serve(DevServer::Options &options) const
{
    if (!m_certs)
        return;
    options.tlsCertificate = m_certs->certificateFile(TestCertificates::Kind::Valid);
    options.tlsKey = m_certs->keyFile();
}

NetworkSettings TestTls::clientSettings() const
{
    NetworkSettings settings;
    if (m_certs)
        settings.caFile = m_certs->caFile();
    return settings;
}
