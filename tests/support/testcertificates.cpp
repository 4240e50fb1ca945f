/*
 * Makes a small certificate set with OpenSSL when constructed and writes it as PEM files into a
 * temporary folder. Two authorities are created first, then four server certificates that share
 * one key: a good one and three that each break a single rule (dates, authority or host name).
 * Each certificate is filled in, given its extensions and signed last. Any OpenSSL step that is
 * checked ends the test run on failure.
 */
#include "testcertificates.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

// These deleters let unique_ptr release OpenSSL objects, which must go back through their own free
// functions.
struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509 *cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// In seconds, the unit X509_gmtime_adj() takes; 30 days are 2592000, which fits a 32-bit long.
constexpr long Day = 24 * 60 * 60;

void check(bool ok, const char *what)
{
    if (!ok)
        qFatal("test certificates: %s failed", what);
}

Key newKey()
{
    Key key(EVP_EC_gen("P-256"));
    check(bool(key), "EC key generation");
    return key;
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context gives the extension code both certificates: "hash" is computed from the
    // subject's public key, and "keyid" is copied from the issuer's key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "certificate extension");
    // X509_add_ext() stores a copy (-1 appends it), so the original is still ours to free.
    check(X509_add_ext(cert, ext, -1) == 1, "adding an extension");
    X509_EXTENSION_free(ext);
}

// A certificate for subject CN commonName with the public key of `key`, valid from
// notBefore to notAfter (seconds from now), to be signed by issuer (itself when null).
Cert newCertificate(const char *commonName, EVP_PKEY *key, X509 *issuer, long serial, long notBefore, long notAfter)
{
    Cert cert(X509_new());
    check(bool(cert), "X509_new");
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfter);
    // The certificate takes its own reference to the key, so the caller keeps ownership of its
    // one.
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Nimbrel tests"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1,
                               -1, 0);
    // A self-signed certificate takes its own subject as issuer, so the subject name has to be
    // complete by now.
    X509 *signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    return cert;
}

void sign(X509 *cert, EVP_PKEY *key)
{
    // The signature covers the whole content, extensions included, so nothing may change
    // afterwards. X509_sign() returns the signature's size, or 0 on failure.
    check(X509_sign(cert, key, EVP_sha256()) > 0, "signing");
}

Cert newAuthority(const char *commonName, EVP_PKEY *key, long serial)
{
    Cert ca = newCertificate(commonName, key, nullptr, serial, -Day, 30 * Day);
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Server certificates copy this identifier into their authority key identifier, so an
    // authority without it would make that "keyid:always" extension fail.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    sign(ca.get(), key);
    return ca;
}

Cert newServer(const char *names, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey, long serial, long notBefore,
               long notAfter)
{
    Cert cert = newCertificate("Nimbrel test server", key, issuer, serial, notBefore, notAfter);
    addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
    addExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
    // All server certificates carry the same CN; the hosts they are good for are listed here, in
    // OpenSSL's "IP:...,DNS:..." form.
    addExtension(cert.get(), issuer, NID_subject_alt_name, names);
    sign(cert.get(), issuerKey);
    return cert;
}

void writeCertificate(const QString &path, X509 *cert)
{
    // Destroying the BIO flushes and closes the file, so it is complete when this function
    // returns.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(QFile::encodeName(path).constData(), "w"));
    check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "writing a certificate");
}

void writeKey(const QString &path, EVP_PKEY *key)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(QFile::encodeName(path).constData(), "w"));
    // No cipher and no passphrase: the key is written unencrypted and can be loaded without a
    // prompt.
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing a key");
}

const char *fileName(TestCertificates::Kind kind)
{
    switch (kind) {
    case TestCertificates::Kind::Valid:
        return "valid.pem";
    case TestCertificates::Kind::Expired:
        return "expired.pem";
    case TestCertificates::Kind::Untrusted:
        return "untrusted.pem";
    case TestCertificates::Kind::WrongName:
        return "wrong-name.pem";
    }
    // Reached only by a value outside the enum; the switch itself handles each kind.
    return "valid.pem";
}

} // namespace

TestCertificates::TestCertificates()
{
    check(m_dir.isValid(), "a temporary folder");
    const Key caKey = newKey();
    const Key otherCaKey = newKey();
    // One key serves all four server certificates, so a single key file goes with whichever is
    // chosen.
    const Key serverKey = newKey();
    const Cert ca = newAuthority("Nimbrel test authority", caKey.get(), 1);
    const Cert otherCa = newAuthority("Nimbrel untrusted authority", otherCaKey.get(), 2);

    const char *loopback = "IP:127.0.0.1,IP:127.0.0.2,IP:::1,DNS:localhost";
    const Cert valid = newServer(loopback, serverKey.get(), ca.get(), caKey.get(), 10, -Day, 30 * Day);
    // Valid from 30 days ago until yesterday: only the dates are wrong, while names and authority
    // match the valid one.
    const Cert expired = newServer(loopback, serverKey.get(), ca.get(), caKey.get(), 11, -30 * Day, -Day);
    // Signed by the second authority, whose certificate is never written out, so a client that
    // trusts only caFile() finds no chain for it.
    const Cert untrusted = newServer(loopback, serverKey.get(), otherCa.get(), otherCaKey.get(), 12, -Day, 30 * Day);
    // Proper dates and authority, but its only name is a host under the reserved .invalid domain,
    // so a loopback address cannot match.
    const Cert wrongName =
        newServer("DNS:other-host.invalid", serverKey.get(), ca.get(), caKey.get(), 13, -Day, 30 * Day);

    writeCertificate(caFile(), ca.get());
    writeKey(keyFile(), serverKey.get());
    writeCertificate(certificateFile(Kind::Valid), valid.get());
    writeCertificate(certificateFile(Kind::Expired), expired.get());
    writeCertificate(certificateFile(Kind::Untrusted), untrusted.get());
    writeCertificate(certificateFile(Kind::WrongName), wrongName.get());
}

TestCertificates::~TestCertificates() = default;

QString TestCertificates::caFile() const
{
    return m_dir.filePath(QStringLiteral("ca.pem"));
}

QString TestCertificates::certificateFile(Kind kind) const
{
    return m_dir.filePath(QString::fromLatin1(fileName(kind)));
}

QString TestCertificates::keyFile() const
{
    return m_dir.filePath(QStringLiteral("server-key.pem"));
}
