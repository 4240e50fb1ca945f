#pragma once

#include <QString>
#include <QTemporaryDir>

// A throw-away certificate authority and server certificates for the loopback stand-in, made
// when the object is created (EC P-256 keys, a fraction of a second) and written as PEM files
// into a temporary folder that goes with the object. Nothing here is ever trusted by the
// system: a client trusts the authority only when it is handed caFile().
class TestCertificates
{
public:
    enum class Kind {
        Valid,     // signed by the authority, for 127.0.0.1, 127.0.0.2, ::1 and localhost
        Expired,   // the same, but its validity ended yesterday
        Untrusted, // for the right names, signed by another authority nobody trusts
        WrongName, // signed by the authority, for another host name only
    };

    TestCertificates(); // qFatal() when OpenSSL cannot make them
    ~TestCertificates();

    TestCertificates(const TestCertificates &) = delete;
    TestCertificates &operator=(const TestCertificates &) = delete;

    QString caFile() const;                    // the authority's certificate, to be trusted
    QString certificateFile(Kind kind) const;  // a server certificate
    QString keyFile() const;                   // the private key of every server certificate
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
