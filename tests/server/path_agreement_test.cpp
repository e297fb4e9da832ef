// A catalog path names the same file for the folder check as for the server, over HTTP and HTTPS: taken
// literally ("%41" is three characters, not an "A"), and carried JSON-escaped in the download's header
// the way the app sends it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalog_check.h"
#include "test_server.h"
#include "tests/support/image_encode.h"
#include "tests/support/tls_certificates.h"

namespace servertest {
namespace {

using contentserver::Finding;
using nlohmann::json;

// Runs one table of catalog paths through two judges, the folder check and a live server, and
// expects the same verdict from both. WriteFolder builds the same folder for each, with one item
// that names the path under test. The first suite calls CheckAppFolder on it; the second exchanges
// a refresh token, sends the path in a JSON header and compares the served bytes with those
// written. A path marked as found must pass both, and one that isn't must give a single error from
// the check and a 409 from the server.
struct CatalogPath {
    const char* name;
    std::string onDisk;  // the file the folder holds besides the item's other file
    std::string path;    // the item's picture (".png") or mod file, as the catalog writes it
    bool found;
};

void PrintTo(const CatalogPath& c, std::ostream* out) {
    *out << c.name;
}

const CatalogPath kPaths[] = {
    {"PlainName", "images/friendly-dragons.png", "images/friendly-dragons.png", true},
    {"PercentEscapeOfAMissingName", "images/friendly-dragons.png", "images/friendly%2Ddragons.png", false},
    {"PercentEscapeInTheRealName", "images/sale%41.png", "images/sale%41.png", true},
    {"PercentUEscapeInTheRealName", "mods/pack%u00e9.mcpack", "mods/pack%u00e9.mcpack", true},
    {"NonAsciiName", "mods/ünïcødé-драконы.mcpack", "mods/ünïcødé-драконы.mcpack", true},
    {"NameBeyondTheBasicPlane", "images/🐉.png", "images/🐉.png", true},
    {"DoubleQuotes", "mods/say \"hi\".mcpack", "mods/say \"hi\".mcpack", true},
    {"BackslashInAModsFolder", "mods\\old/castle.mcpack", "mods\\old/castle.mcpack", true},
    {"ControlCharacters", "images/tab\tcr\rdel\x7f.png", "images/tab\tcr\rdel\x7f.png", true},
};

bool IsPicture(const std::string& path) {
    // The size test comes first because size() - 4 would wrap around for a shorter path and make
    // compare throw. A bare ".png" doesn't count as a picture.
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
}

std::string Png() {
    // 8 by 8 pixels of four bytes make 256 bytes, all 120. The parentheses matter: braces would
    // make a list of two values.
    const std::vector<uint8_t> rgba(8 * 8 * 4, 120);
    const std::vector<uint8_t> bytes = testing_support::EncodePng(8, 8, rgba);
    return std::string(bytes.begin(), bytes.end());
}

// An empty zip archive: only the end record.
const std::string kEmptyZip = std::string("PK\x05\x06", 4) + std::string(18, '\0');

// A folder whose one item names `c.path` as its picture or its mod file (the other of the two is fine),
// and the file `c.onDisk`. Gives that file's bytes.
std::string WriteFolder(const TempDir& dir, const CatalogPath& c) {
    const bool picture = IsPicture(c.path);
    const json item = {{"x98alg1_", "Item"},
                       {"r5h7l79mhj", picture ? c.path : "images/cover.png"},
                       {"7rg89xwj7", picture ? "mods/pack.mcpack" : c.path}};
    // json::array is spelled out because a brace list around a single json value can be taken as a
    // copy of that value and not as an array.
    dir.Write("content.json", json{{"fgly23hy", {{"Maps", json::array({item})}}}}.dump());
    dir.Write("guide.json", json{{"texts_list", {"Guide", "Press Download."}}}.dump());
    dir.Write("images/cover.png", Png());
    dir.Write("mods/pack.mcpack", kEmptyZip);
    // Appending the name makes this mod file differ from mods/pack.mcpack, so serving the wrong
    // one shows when the bodies are compared.
    const std::string bytes = IsPicture(c.onDisk) ? Png() : kEmptyZip + c.onDisk;
    dir.Write(c.onDisk, bytes);
    return bytes;
}

class PathInTheCatalog : public ::testing::TestWithParam<CatalogPath> {};

TEST_P(PathInTheCatalog, IsCheckedAsTheServerFindsIt) {
    const CatalogPath& c = GetParam();
    TempDir dir;
    WriteFolder(dir, c);

    const std::vector<Finding> findings = contentserver::CheckAppFolder(dir.Path());

    if (c.found) {
        // GoogleTest evaluates the streamed message only on failure, when the list has at least
        // one finding, so front() isn't called on an empty vector.
        EXPECT_EQ(findings, std::vector<Finding>{}) << findings.front().text;
    } else {
        // An ASSERT, because the lines below index the first finding.
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].level, Finding::Level::Error);
        EXPECT_NE(findings[0].text.find("\"" + c.path + "\" does not exist in the folder"), std::string::npos)
            << findings[0].text;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PathInTheCatalog, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Transport { Http, Https };

void PrintTo(Transport transport, std::ostream* out) {
    *out << (transport == Transport::Http ? "Http" : "Https");
}

class PathInTheHeader : public ::testing::TestWithParam<std::tuple<CatalogPath, Transport>> {
  protected:
    // Runs before the test body creates its server, so the options are complete by then. For HTTP
    // nothing is written, and the certificate options and CA file stay at their defaults.
    PathInTheHeader() {
        if (std::get<1>(GetParam()) == Transport::Https) {
            // The same authority signs the server's certificate and is handed to the client as its
            // CA file, which lets the client verify a certificate that no public authority issued.
            const auto authority = testing_support::MakeCertificateAuthority("Path Test Authority");
            const auto served = testing_support::MakeServerCertificate(authority);
            caFile_ = pems_.Write("ca.pem", authority.certificate).string();
            options_.certFile = pems_.Write("cert.pem", served.certificate);
            options_.keyFile = pems_.Write("key.pem", served.privateKey);
        }
    }

    HttpResponse Send(HttpRequest request) const {
        request.caFile = caFile_;
        // The qualified name is needed: this method hides the free function, and a plain Send
        // would call itself. The request is taken by value so that the CA file can be filled in.
        return servertest::Send(request);
    }

    // A member, so that the PEM files last for the whole test and not just for the constructor.
    TempDir pems_;
    std::string caFile_;
    contentserver::Options options_;
};

TEST_P(PathInTheHeader, FindsTheFileTheCheckFinds) {
    const CatalogPath& c = std::get<0>(GetParam());
    TestServer server(std::nullopt, options_);
    const std::string bytes = WriteFolder(server.Folder(), c);
    const auto& credentials = server.Credentials();
    // Uses the fixture's Send so that the exchange over HTTPS trusts the test authority too. The
    // refresh token is form-encoded because characters such as "&" and "+" have a meaning of their
    // own in a form body.
    const HttpResponse issued =
        Send({"POST",
              server.TokenUrl(),
              {BasicAuthorization(credentials.appKey, credentials.appSecret)},
              "grant_type=refresh_token&refresh_token=" + FormEncode(credentials.refreshToken)});
    // Stops here without a token, since parsing the body would then fail with a less useful
    // message. The curl code tells a failed connection from a refusal.
    ASSERT_EQ(issued.status, 200) << issued.code << " " << issued.body;
    const std::string token = json::parse(issued.body)["access_token"].get<std::string>();
    // ASCII only, as the header must be: JSON escapes for quotes, backslashes, controls and the rest.
    std::string arg = json{{"path", "/" + c.path}}.dump(-1, ' ', true);
    for (std::size_t at = arg.find('\x7f'); at != std::string::npos; at = arg.find('\x7f', at)) {
        arg.replace(at, 1, "\\u007f");
    }

    const HttpResponse response =
        Send({"GET", server.DownloadUrl(), {"Authorization: Bearer " + token, "Dropbox-API-Arg: " + arg}});

    if (c.found) {
        ASSERT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(response.body, bytes);
        // The result header is JSON too, so it is parsed before comparing: the escaped form may
        // differ while the path is the same.
        EXPECT_EQ(json::parse(response.Header("Dropbox-API-Result"))["path_display"], "/" + c.path);
        // The server counts the download under the unescaped path with its leading slash, which
        // shows what it made of the header.
        EXPECT_EQ(server->DownloadsSeen("/" + c.path), 1u);
    } else {
        EXPECT_EQ(response.status, 409);
        EXPECT_EQ(json::parse(response.body)["error"]["path"][".tag"], "not_found") << response.body;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PathInTheHeader,
                         ::testing::Combine(::testing::ValuesIn(kPaths),
                                            ::testing::Values(Transport::Http, Transport::Https)),
                         [](const auto& info) {
                             // The suffix keeps the names unique, as GoogleTest requires, since
                             // each path appears once per transport: "DoubleQuotes_Http" and
                             // "DoubleQuotes_Https".
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Transport::Http ? "_Http" : "_Https");
                         });

}  // namespace
}  // namespace servertest
