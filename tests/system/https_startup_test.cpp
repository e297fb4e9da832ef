// The app against the content server over HTTPS: a certificate from a local authority is trusted only
// when the settings name that authority (CaFile), a self-signed one never; a refusal names the server and
// the reason on the loading view.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "content_server_fixture.h"
#include "engine/core/scene.h"
#include "engine/ui/text.h"
#include "src/scenes/catalog_app.h"
#include "tests/support/tls_certificates.h"

namespace systemtest {
namespace {

using testing_support::PemCertificate;

// Starts the app against an HTTPS server and checks whether the catalog loads or the loading view
// explains the refusal. Each table row chooses who signed the server's certificate and whether the
// settings name the local authority. The test writes the PEM files, starts the server with them,
// loads the scene, and waits for either the main screen or the cause text. A separate test covers
// CaFile paths that can't be used, which make the app's configuration throw before any scene is
// loaded.
struct HttpsCase {
    const char* name;
    bool selfSigned;      // else signed by the local authority
    bool caFile;          // the settings name the local authority
    const char* refusal;  // the reason after "was refused: ", or "" when the catalog loads
};

void PrintTo(const HttpsCase& c, std::ostream* out) {
    *out << c.name;
}

class HttpsStartUp : public ContentServerTest, public testing::WithParamInterface<HttpsCase> {
  protected:
    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the path is handed out.
    std::string WriteFile(const std::string& name, const std::string& text) {
        const std::string path = (pems_.Path() / name).string();
        std::ofstream(path) << text;
        return path;
    }
    testing_support::TempDir pems_;
};

TEST_P(HttpsStartUp, TrustsTheLocalAuthorityOnlyWhenTheSettingsNameIt) {
    const HttpsCase& c = GetParam();
    Serve("content.json", R"({"fgly23hy": {"Maps": []}})");
    Serve("guide.json", R"({"texts_list": ["Guide"]})");
    // Made for the self-signed rows as well: there CaFile names an authority that didn't sign the
    // served certificate, so it must not help.
    const PemCertificate authority = testing_support::MakeCertificateAuthority("Test Preview Authority");
    const PemCertificate served = c.selfSigned ? testing_support::MakeSelfSignedServerCertificate()
                                               : testing_support::MakeServerCertificate(authority);
    contentserver::Options options;
    options.certFile = WriteFile("cert.pem", served.certificate);
    options.keyFile = WriteFile("key.pem", served.privateKey);
    StartServer({kAppKey, kAppSecret, kRefreshToken}, options);
    // A search that may match only at position 0 tests for a prefix. It makes sure that the server
    // really speaks HTTPS, as plain HTTP would let the success row pass for nothing.
    ASSERT_EQ(server_->BaseUrl().rfind("https://127.0.0.1:", 0), 0u);
    AppSettings settings = ServerSettings();
    if (c.caFile) {
        settings.CaFile = WriteFile("authority.pem", authority.certificate);
    }

    ConfigureCatalogApp(t_.Get(), settings);
    engine::Scene& scene = t_->GetScenes().LoadScene(kCatalogSceneNameVTX9);
    engine::SceneObject* mainScreen = scene.Find("Canvas/MainScreen");
    engine::SceneObject* cause = scene.Find("Canvas/LoadingView/Cause");
    // Either outcome ends the wait, so a refusal is found as soon as it is displayed and not by
    // running into the time limit.
    ASSERT_TRUE(t_.RunUntil([&] { return mainScreen->ActiveSelf() || cause->ActiveSelf(); }));

    if (std::string(c.refusal).empty()) {
        EXPECT_TRUE(mainScreen->ActiveSelf());
        // One download each for content.json and guide.json.
        EXPECT_EQ(server_->RequestsSeen("/2/files/download"), 2u);
        return;
    }
    const std::string expected =
        "the secure connection to the server at 127.0.0.1:" + std::to_string(server_->Port()) +
        " was refused: " + c.refusal;
    EXPECT_EQ(cause->GetComponent<engine::Text>()->GetText(), expected);
    EXPECT_EQ(scene.Find("Canvas/LoadingView/Label")->GetComponent<engine::Text>()->GetText(),
              "The catalog could not be loaded");
    EXPECT_FALSE(mainScreen->ActiveSelf());
    EXPECT_EQ(server_->RequestsSeen("/oauth2/token"), 0u) << "no request gets past the handshake";
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, HttpsStartUp,
    testing::Values(HttpsCase{"LocalAuthorityNamedInCaFile", false, true, ""},
                    HttpsCase{"LocalAuthorityWithoutCaFile", false, false,
                              "SSL certificate problem: unable to get local issuer certificate"},
                    HttpsCase{"SelfSignedWithCaFile", true, true,
                              "SSL certificate problem: self-signed certificate"},
                    HttpsCase{"SelfSignedWithoutCaFile", true, false,
                              "SSL certificate problem: self-signed certificate"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContentServerTest, ACaFileWithoutACertificateIsRefusedNamingTheFile) {
    StartServer();
    const std::string path = (data_.Path() / "not-a-certificate.pem").string();
    std::ofstream(path) << "hello";
    AppSettings settings = ServerSettings();
    settings.CaFile = path;
    // The message matters as well as the type, so the exception is caught by hand; ADD_FAILURE
    // reports the case where nothing is thrown.
    try {
        ConfigureCatalogApp(t_.Get(), settings);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("'" + path + "' holds no PEM certificate"));
    }
    // The same settings now name a file that doesn't exist, and here only the exception's type is
    // checked.
    settings.CaFile = path + ".missing";
    EXPECT_THROW(ConfigureCatalogApp(t_.Get(), settings), std::runtime_error);
}

}  // namespace
}  // namespace systemtest
