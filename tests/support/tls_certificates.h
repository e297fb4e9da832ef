// Certificates for TLS tests, made in memory with OpenSSL: a local certificate authority, a server
// certificate it signs, and a self-signed server certificate. Server certificates are for 127.0.0.1 and
// localhost and valid from an hour ago for a month. Throws std::runtime_error when OpenSSL refuses.
#pragma once

#include <string>

namespace testing_support {

struct PemCertificate {
    std::string certificate;  // PEM
    std::string privateKey;   // PEM (PKCS #8)
};

PemCertificate MakeCertificateAuthority(const std::string& commonName);
PemCertificate MakeServerCertificate(const PemCertificate& authority);
PemCertificate MakeSelfSignedServerCertificate();

}  // namespace testing_support
