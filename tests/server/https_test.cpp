// The server over HTTPS with a certificate from a local authority.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_server.h"
#include "tests/support/tls_certificates.h"

namespace servertest {
namespace {

using testing_support::PemCertificate;

// Runs the server over TLS with a certificate signed by an authority made for the test, and checks
// a trusted exchange and download, an untrusting client and a refused start. The fixture writes
// the certificates and the key to a temporary directory and puts the server's two paths into the
// options. Clients name the authority's file in caFile. The options hold paths only, so a test can
// overwrite a file before it starts a server.
class Https : public ::testing::Test {
  protected:
    Https() {
        pems_.Write("ca.pem", authority_.certificate);
        pems_.Write("cert.pem", served_.certificate);
        pems_.Write("key.pem", served_.privateKey);
        options_.certFile = pems_.Path() / "cert.pem";
        options_.keyFile = pems_.Path() / "key.pem";
    }
    TempDir pems_;
    PemCertificate authority_ = testing_support::MakeCertificateAuthority("Server Test Authority");
    // Signed by authority_, which must therefore be declared first: members are initialized in
    // order of declaration.
    PemCertificate served_ = testing_support::MakeServerCertificate(authority_);
    contentserver::Options options_;
};

TEST_F(Https, ServesBothEndpointsToAClientThatTrustsTheAuthority) {
    TestServer server(std::nullopt, options_);
    ASSERT_EQ(server->BaseUrl(), "https://127.0.0.1:" + std::to_string(server->Port()));
    server.Folder().Write("content.json", "{}");
    const auto& c = server.Credentials();
    HttpRequest token("POST", server.TokenUrl(), {BasicAuthorization(c.appKey, c.appSecret)},
                      "grant_type=refresh_token&refresh_token=" + FormEncode(c.refreshToken));
    token.caFile = (pems_.Path() / "ca.pem").string();

    const HttpResponse issued = Send(token);
    ASSERT_EQ(issued.status, 200) << issued.code << " " << issued.body;
    HttpRequest download(
        "GET", server.DownloadUrl(),
        {"Authorization: Bearer " + nlohmann::json::parse(issued.body)["access_token"].get<std::string>(),
         DropboxArg("/content.json")});
    download.caFile = token.caFile;
    EXPECT_EQ(Send(download).body, "{}");

    // Verified against the system's authorities only, the certificate is refused.
    token.caFile.clear();
    EXPECT_EQ(Send(token).code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(Https, AKeyThatIsNotTheCertificatesIsRefusedAtStart) {
    // Replaces only the key; cert.pem still holds the certificate made by the fixture, so the two
    // no longer belong together.
    pems_.Write("key.pem", testing_support::MakeSelfSignedServerCertificate().privateKey);
    contentserver::Server server(pems_.Path(), SampleCredentials(), options_);
    try {
        server.Start();
        ADD_FAILURE() << "started";
    } catch (const std::runtime_error& error) {
        // The message must name the certificate's path; the text is matched up to the opening
        // quote of the key's path.
        EXPECT_NE(std::string(error.what())
                      .find("cannot serve HTTPS with the certificate '" + options_.certFile.string() +
                            "' and the key '"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace servertest
