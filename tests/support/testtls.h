#pragma once

#include "devserver.h"
#include "testcertificates.h"

#include "api/networksettings.h"

#include <memory>

// The switch that runs the request-core, transfer and sync tests over TLS as well: their second
// CTest entries ("<name>_tls") set NIMBREL_TEST_TLS=1, and the fixtures then serve the stand-in
// with a throw-away certificate and hand its authority to their clients. Without the variable
// nothing changes: plain HTTP on loopback.
class TestTls
{
public:
    TestTls();
    // The same certificates as other (two stand-ins that one client trusts alike).
    TestTls(const TestTls &other) = default;
    ~TestTls();

    static bool enabled(); // NIMBREL_TEST_TLS is 1

    // Adds the certificate and key to the stand-in's options when enabled.
    void serve(DevServer::Options &options) const;
    // The settings a client needs to trust that stand-in (the extra CA file when enabled).
    NetworkSettings clientSettings() const;
    // Null when not enabled.
    const TestCertificates *certificates() const { return m_certs.get(); }

private:
    std::shared_ptr<const TestCertificates> m_certs;
};
