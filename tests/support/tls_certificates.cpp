/*
 * Makes EC P-256 keys and X.509 certificates in memory and returns both as PEM text. The three
 * public functions differ in what they pass to NewCertificate: the authority flag, and an issuer
 * with its key or none. An authority's PEM pair is the input to MakeServerCertificate, which
 * parses it back to sign with it.
 */
#include "tests/support/tls_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <random>
#include <stdexcept>

namespace testing_support {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// Turns a failed OpenSSL step into an exception naming that step; keys and certificates held in
// the smart pointers are freed on the way out.
void Require(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("making a test certificate failed at ") + what);
    }
}

Key NewKey() {
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    Require(key != nullptr, "EVP_EC_gen");
    return key;
}

// `value` uses OpenSSL's configuration syntax, and `context` supplies the certificates that "hash"
// and "keyid" are computed from. X509_add_ext stores a copy, so the extension is freed here.
void AddExtension(X509* certificate, X509V3_CTX& context, int nid, const char* value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Require(extension != nullptr, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// `issuer` and `issuerKey` null: self-signed.
Certificate NewCertificate(EVP_PKEY* key, const std::string& commonName, bool authority, X509* issuer,
                           EVP_PKEY* issuerKey) {
    Certificate certificate(X509_new(), X509_free);
    X509* x = certificate.get();
    // Versions count from zero, so 2 means X.509 v3, the one that allows extensions.
    Require(x != nullptr && X509_set_version(x, 2) == 1, "X509_new");
    // Serial numbers of one issuer must differ; random ones do.
    ASN1_INTEGER_set(X509_get_serialNumber(x), static_cast<long>(std::random_device{}() & 0x7fffffff));
    // Starting an hour back tolerates a peer whose clock runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
    // The public key has to be in place before the subject key identifier, which is a hash of it.
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer : x, x, nullptr, nullptr, 0);
    // The subject identifier comes before the authority identifier: a self-signed certificate is
    // its own issuer, so the second is read from the first.
    AddExtension(x, context, NID_subject_key_identifier, "hash");
    AddExtension(x, context, NID_authority_key_identifier, "keyid:always");
    // An authority may sign certificates; a server certificate may not, and is limited to server
    // authentication for the loopback address and localhost.
    if (authority) {
        AddExtension(x, context, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(x, context, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(x, context, NID_basic_constraints, "CA:FALSE");
        AddExtension(x, context, NID_key_usage, "critical,digitalSignature");
        AddExtension(x, context, NID_ext_key_usage, "serverAuth");
        AddExtension(x, context, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // Signing comes last because the signature covers every field and extension set above.
    // X509_sign returns the signature length, hence the test for more than 0.
    Require(X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "X509_sign");
    return certificate;
}

// Runs `write` on a memory BIO and copies the result out before the BIO, which owns the bytes, is
// freed.
template <typename Write>
std::string Pem(Write write) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    Require(bio && write(bio.get()) == 1, "PEM_write");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

PemCertificate ToPem(X509* certificate, EVP_PKEY* key) {
    return {Pem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate); }), Pem([&](BIO* bio) {
                // No cipher or passphrase is given, so the key is written unencrypted.
                return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
            })};
}

}  // namespace

PemCertificate MakeCertificateAuthority(const std::string& commonName) {
    Key key = NewKey();
    Certificate certificate = NewCertificate(key.get(), commonName, true, nullptr, nullptr);
    return ToPem(certificate.get(), key.get());
}

PemCertificate MakeServerCertificate(const PemCertificate& authority) {
    // These BIOs read the caller's strings in place, without a copy.
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(
        BIO_new_mem_buf(authority.certificate.data(), static_cast<int>(authority.certificate.size())),
        BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
        BIO_new_mem_buf(authority.privateKey.data(), static_cast<int>(authority.privateKey.size())),
        BIO_free);
    Certificate issuer(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr), X509_free);
    Key issuerKey(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    // The PEM readers return null on text they can't parse, which ends here as an exception.
    Require(issuer && issuerKey, "reading the authority");
    Key key = NewKey();
    Certificate certificate = NewCertificate(key.get(), "127.0.0.1", false, issuer.get(), issuerKey.get());
    return ToPem(certificate.get(), key.get());
}

PemCertificate MakeSelfSignedServerCertificate() {
    Key key = NewKey();
    // Same shape as an issued server certificate, but signed with its own key, so no authority
    // leads to it.
    Certificate certificate = NewCertificate(key.get(), "127.0.0.1", false, nullptr, nullptr);
    return ToPem(certificate.get(), key.get());
}

}  // namespace testing_support
