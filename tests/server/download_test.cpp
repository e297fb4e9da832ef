// The download endpoint: bearer token, the path argument, the served folder and the metadata header.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <random>

#include "test_server.h"

namespace servertest {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// The content hash works on blocks of this size, 4 MiB or 4194304 bytes. The sizes in the hash
// table sit on and just past this edge.
constexpr std::size_t kBlock = 4 * 1024 * 1024;

// The fixed seed gives the same bytes in every run, so a hash mismatch can be reproduced. The
// varied content also makes a swapped or repeated block change the hash, which a file of equal
// bytes would not show.
std::string PseudoRandomBytes(std::size_t size) {
    std::mt19937 generator(12345);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator() & 0xff);
    }
    return bytes;
}

struct Method {
    const char* name;
    const char* method;
    bool withoutLength;  // no Content-Length and no Transfer-Encoding: an empty body, answered at once
};

void PrintTo(const Method& method, std::ostream* out) {
    *out << method.name;
}

// Runs the same download once per row, so GET, POST and a POST without a length must give the same
// answer.
class DownloadMethod : public ::testing::TestWithParam<Method> {};

TEST_P(DownloadMethod, ServesTheExactBytesWithTheFilesMetadata) {
    TestServer server;
    // The s suffix keeps the length of the literal. Built from a plain char pointer, the string
    // would end at the NUL after "binary" and the rest would go untested.
    const std::string bytes = "PK\x03\x04 binary\0with a NUL and \xff\xfe"s;
    server.Folder().Write("mods/Pack One.mcpack", bytes);
    const std::string token = server.Token();

    const HttpResponse response =
        server.Download("/mods/Pack One.mcpack", token, GetParam().method, GetParam().withoutLength);

    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.body, bytes);
    EXPECT_EQ(response.Header("Content-Type"), "application/octet-stream");
    const json metadata = json::parse(response.Header("Dropbox-API-Result"));
    EXPECT_EQ(metadata["name"], "Pack One.mcpack");
    // path_display keeps the letter case of the request, while path_lower below is the same path
    // in lower case.
    EXPECT_EQ(metadata["path_display"], "/mods/Pack One.mcpack");
    EXPECT_EQ(metadata["path_lower"], "/mods/pack one.mcpack");
    EXPECT_EQ(metadata["size"], bytes.size());
    // For a file below one block the content hash is a hash of a hash: Sha256Raw gives the 32 raw
    // bytes of the block's digest, and Sha256Hex hashes those and writes the result in hex.
    EXPECT_EQ(metadata["content_hash"], Sha256Hex(Sha256Raw(bytes)));
    EXPECT_EQ(server->DownloadsSeen("/mods/Pack One.mcpack"), 1u);
    EXPECT_EQ(server->RequestsSeen("/2/files/download"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Methods, DownloadMethod,
                         ::testing::Values(Method{"Get", "GET", false}, Method{"Post", "POST", false},
                                           Method{"PostWithoutLength", "POST", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// `expected` gets the file's bytes and returns the hash they must have, so each row spells out its
// own formula instead of sharing one general routine that could hide a mistake at a block edge.
struct HashCase {
    const char* name;
    std::size_t size;
    // The hash as the service defines it, spelled out block by block for this size.
    std::function<std::string(const std::string&)> expected;
};

// Tables print as their case names.
void PrintTo(const HashCase& c, std::ostream* os) {
    *os << c.name;
}

class ContentHash : public ::testing::TestWithParam<HashCase> {};

// Serves a generated file of the row's size and compares both the body and the metadata with what
// was written.
TEST_P(ContentHash, FollowsTheServicesBlockDefinition) {
    TestServer server;
    const std::string bytes = PseudoRandomBytes(GetParam().size);
    server.Folder().Write("file.bin", bytes);

    const HttpResponse response = server.Download("/file.bin", server.Token());

    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.body.size(), bytes.size());
    // Compared as a bool on purpose: EXPECT_EQ would print both strings on a mismatch, and these
    // can be over 4 MiB each. The size check above already gives a readable number.
    EXPECT_TRUE(response.body == bytes);
    const json metadata = json::parse(response.Header("Dropbox-API-Result"));
    EXPECT_EQ(metadata["size"], bytes.size());
    EXPECT_EQ(metadata["content_hash"], GetParam().expected(bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ContentHash,
    ::testing::Values(
        // No block at all: the hash of an empty string of digests.
        HashCase{"EmptyFile", 0,
                 [](const std::string&) {
                     // The SHA-256 of empty input, written out as a constant so that this row does
                     // not depend on the helpers.
                     return "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"s;
                 }},
        HashCase{"OneByte", 1,
                 [](const std::string& b) {
                     return Sha256Hex(Sha256Raw(b));
                 }},
        HashCase{"ExactlyOneBlock", kBlock,
                 [](const std::string& b) {
                     // A file of exactly 4194304 bytes is one full block. It must not be followed
                     // by an empty second block, whose digest would change the result.
                     return Sha256Hex(Sha256Raw(b));
                 }},
        HashCase{"OneBlockAndOneByte", kBlock + 1,
                 [](const std::string& b) {
                     // The second substr holds the one byte left over, 4194305 - 4194304. The two
                     // raw digests are joined to 64 bytes and hashed once more.
                     return Sha256Hex(Sha256Raw(b.substr(0, kBlock)) + Sha256Raw(b.substr(kBlock)));
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder "app" is served; beside it lie files that no path may reach.
class PathResolution : public ::testing::TestWithParam<std::tuple<const char*, const char*, const char*>> {
  protected:
    // Members are initialised in the order of their declaration, so the folder tree is complete
    // before the server starts on it. Prepare is static because app_ and server_ do not exist yet
    // when it runs.
    PathResolution() : app_(Prepare(outer_)), server_(app_) {}

    static fs::path Prepare(const TempDir& outer) {
        outer.Write("outside.txt", "outside");
        // The sibling's name begins with "app" as well, so a check that only compared the start of
        // the path strings would take it for a part of the served folder.
        outer.Write("app-private/secret.txt", "secret");
        outer.Write("app/hello.txt", "hello");
        outer.Write("app/sub/inner.txt", "inner");
        // Mixed case on disk, so that a request for /images/logo.png has to match without regard
        // to case.
        outer.Write("app/Images/Logo.PNG", "logo");
        const fs::path app = outer.Path() / "app";
        // A relative link target is resolved from the folder that holds the link: this one stays
        // in app, while "../outside.txt" below leads to the parent folder.
        fs::create_symlink("hello.txt", app / "link-in");
        fs::create_symlink("../outside.txt", app / "link-out");
        fs::create_symlink("../app-private/secret.txt", app / "link-sibling");
        fs::create_directory_symlink("../app-private", app / "link-dir-out");
        fs::create_symlink(outer.Path() / "outside.txt", app / "link-absolute");
        // The link points at itself, so following it never reaches a file. The request must end in
        // an ordinary not_found.
        fs::create_symlink("loop", app / "loop");
        return app;
    }

    // Keep these three in this order: app_ is made from outer_, and server_ from app_. Destruction
    // runs the other way, so the server is gone before the folder it serves.
    TempDir outer_;
    fs::path app_;
    TestServer server_;
};

// Parameters: the path argument, then "200:<body>" or the tag of the 409 error.
TEST_P(PathResolution, StaysInsideTheServedFolder) {
    const auto [name, argPath, outcome] = GetParam();
    const HttpResponse response = server_.Download(argPath, server_.Token());

    const std::string expected = outcome;
    // rfind with position 0 tests for a prefix. "200:hello" expects status 200 and, after the
    // first four characters, the body "hello"; other outcomes are tags such as "not_found".
    if (expected.rfind("200:", 0) == 0) {
        EXPECT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(response.body, expected.substr(4));
    } else {
        EXPECT_EQ(response.status, 409);
        EXPECT_EQ(response.Header("Content-Type"), "application/json");
        // Comparing parsed values ignores key order and spacing. The extra parentheses around
        // json{...} keep the preprocessor from splitting the macro arguments at its commas. For
        // "not_found" the summary reads "path/not_found/..".
        EXPECT_EQ(json::parse(response.body),
                  (json{{"error_summary", "path/" + expected + "/.."},
                        {"error", {{".tag", "path"}, {"path", {{".tag", expected}}}}}}));
    }
}

// Repeated slashes are collapsed, but dot segments are not resolved: "/./hello.txt" is not_found
// although the file exists. Paths and links that lead out of the folder get the same tag as a file
// that does not exist, while an existing folder gives not_file.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathResolution,
    ::testing::Values(std::tuple{"PlainFile", "/hello.txt", "200:hello"},
                      std::tuple{"NestedFile", "/sub/inner.txt", "200:inner"},
                      // The player doubles the slash of a relative path that already starts with one.
                      std::tuple{"DoubledLeadingSlash", "//hello.txt", "200:hello"},
                      std::tuple{"EmptySegmentInside", "/sub//inner.txt", "200:inner"},
                      std::tuple{"OtherLetterCase", "/images/logo.png", "200:logo"},
                      std::tuple{"LinkInsideTheFolder", "/link-in", "200:hello"},
                      std::tuple{"MissingFile", "/missing.txt", "not_found"},
                      std::tuple{"MissingFolder", "/nope/hello.txt", "not_found"},
                      std::tuple{"FileUsedAsFolder", "/hello.txt/more", "not_found"},
                      std::tuple{"Folder", "/sub", "not_file"},
                      std::tuple{"FolderWithTrailingSlash", "/sub/", "not_file"},
                      std::tuple{"WholeFolder", "/", "not_file"},
                      std::tuple{"DotDotOut", "/../outside.txt", "not_found"},
                      std::tuple{"DotDotFromASubfolder", "/sub/../../outside.txt", "not_found"},
                      std::tuple{"DotDotIntoASibling", "/../app-private/secret.txt", "not_found"},
                      std::tuple{"DotSegment", "/./hello.txt", "not_found"},
                      std::tuple{"LinkOut", "/link-out", "not_found"},
                      std::tuple{"LinkToASiblingWithTheSamePrefix", "/link-sibling", "not_found"},
                      std::tuple{"LinkedFolderOut", "/link-dir-out/secret.txt", "not_found"},
                      std::tuple{"AbsoluteLinkOut", "/link-absolute", "not_found"},
                      std::tuple{"LinkLoop", "/loop", "not_found"}),
    [](const auto& info) { return std::string(std::get<0>(info.param)); });

// `headers` receives a valid token and the server's credentials and returns the header lines to
// send, so a row can alter a real token rather than invent one. The list may be empty.
struct BadToken {
    const char* name;
    std::function<std::vector<std::string>(const std::string& token, const contentserver::Credentials&)>
        headers;
};

// Tables print as their case names.
void PrintTo(const BadToken& c, std::ostream* os) {
    *os << c.name;
}

class RefusedToken : public ::testing::TestWithParam<BadToken> {};

// The file exists and the path argument is well formed, so the token is the only thing that can be
// refused. The expected answer is the same for all rows.
TEST_P(RefusedToken, IsAnInvalidAccessToken) {
    TestServer server;
    server.Folder().Write("a.txt", "a");
    const std::string token = server.Token();
    std::vector<std::string> headers = GetParam().headers(token, server.Credentials());
    headers.push_back(DropboxArg("/a.txt"));

    const HttpResponse response = Send({"GET", server.DownloadUrl(), headers});

    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(json::parse(response.body), (json{{"error_summary", "invalid_access_token/"},
                                                {"error", {{".tag", "invalid_access_token"}}}}));
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, RefusedToken,
    ::testing::Values(BadToken{"NoAuthorization",
                               [](const auto&, const auto&) {
                                   return std::vector<std::string>{};
                               }},
                      BadToken{"EmptyBearer",
                               [](const auto&, const auto&) {
                                   return std::vector<std::string>{"Authorization: Bearer "};
                               }},
                      BadToken{"MadeUpToken",
                               [](const auto&, const auto&) {
                                   return std::vector<std::string>{"Authorization: Bearer abc123"};
                               }},
                      BadToken{"TokenWithOneMoreCharacter",
                               [](const auto& t, const auto&) {
                                   return std::vector<std::string>{"Authorization: Bearer " + t + "x"};
                               }},
                      BadToken{"TokenWithoutScheme",
                               [](const auto& t, const auto&) {
                                   return std::vector<std::string>{"Authorization: " + t};
                               }},
                      BadToken{"RefreshTokenAsBearer",
                               [](const auto&, const auto& c) {
                                   // The refresh token is genuine, but it serves only to obtain
                                   // access tokens and must not open a download itself.
                                   return std::vector<std::string>{"Authorization: Bearer " + c.refreshToken};
                               }},
                      BadToken{"ClientCredentials",
                               [](const auto&, const auto& c) {
                                   // The app key and secret are right but belong to the token
                                   // request; the download wants a bearer token.
                                   return std::vector<std::string>{BasicAuthorization(c.appKey, c.appSecret)};
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit is exclusive: with a lifetime of 60 seconds the token works at 59 and is expired at
// exactly 60. Moving the server's clock replaces the waiting.
TEST(Download, TokenExpiresAtTheEndOfItsLifetime) {
    contentserver::Options options;
    options.tokenLifetime = std::chrono::seconds(60);
    TestServer server(std::nullopt, options);
    server.Folder().Write("a.txt", "a");
    const std::string token = server.Token();

    server.AdvanceClock(std::chrono::seconds(59));
    EXPECT_EQ(server.Download("/a.txt", token).status, 200);
    server.AdvanceClock(std::chrono::seconds(1));
    const HttpResponse expired = server.Download("/a.txt", token);

    // An expired token has its own error tag, different from the invalid_access_token that an
    // unknown one gets.
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(json::parse(expired.body), (json{{"error_summary", "expired_access_token/"},
                                               {"error", {{".tag", "expired_access_token"}}}}));
    // A fresh token works after the clock has moved, so expiry belongs to the token and not to the
    // server.
    EXPECT_EQ(server.Download("/a.txt", server.Token()).status, 200);
}

constexpr const char* kUndecodable =
    "Error in call to API function \"files/download\": HTTP header \"Dropbox-API-Arg\": could not decode "
    "input "
    "as JSON";

class UndecodableArgument : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

// Parameters: a name, then the header line ("" for none).
TEST_P(UndecodableArgument, IsABadRequestInPlainText) {
    TestServer server;
    server.Folder().Write("hello.txt", "hello");
    // With this file in place the RawUtf8 row would find its target if the header were accepted,
    // so the 400 must come from the encoding.
    server.Folder().Write("caf\xc3\xa9.txt", "accent");
    std::vector<std::string> headers{"Authorization: Bearer " + server.Token()};
    // The NoHeader row sends only the authorization line; the other rows add exactly one argument
    // header.
    if (*GetParam().second != '\0') {
        headers.emplace_back(GetParam().second);
    }

    const HttpResponse response = Send({"GET", server.DownloadUrl(), headers});

    EXPECT_EQ(response.status, 400);
    // Only the start is compared, so a charset parameter after "text/plain" is allowed.
    EXPECT_EQ(response.Header("Content-Type").rfind("text/plain", 0), 0u) << response.Header("Content-Type");
    EXPECT_EQ(response.body, kUndecodable);
}

// The rows cover text that is not JSON, valid JSON of the wrong shape and strings that are not
// valid Unicode. Keys are matched by case, so "Path" counts as no path, and text after the closing
// brace spoils an otherwise good object.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UndecodableArgument,
    ::testing::Values(std::pair{"NoHeader", ""}, std::pair{"NotJson", "Dropbox-API-Arg: /hello.txt"},
                      std::pair{"Array", R"(Dropbox-API-Arg: ["/hello.txt"])"},
                      std::pair{"PathNotAString", R"(Dropbox-API-Arg: {"path": 5})"},
                      std::pair{"NoPath", R"(Dropbox-API-Arg: {})"},
                      std::pair{"PathInOtherCase", R"(Dropbox-API-Arg: {"Path": "/hello.txt"})"},
                      std::pair{"Truncated", R"(Dropbox-API-Arg: {"path": "/hello.txt")"},
                      std::pair{"TrailingText", R"(Dropbox-API-Arg: {"path": "/hello.txt"} x)"},
                      std::pair{"LoneSurrogate", R"(Dropbox-API-Arg: {"path": "/\ud83d.txt"})"},
                      // Outside ASCII the header must carry \u escapes.
                      std::pair{"RawUtf8", "Dropbox-API-Arg: {\"path\": \"/caf\xc3\xa9.txt\"}"}),
    [](const auto& info) { return std::string(info.param.first); });

// Here the header decodes well and only the path breaks a rule. The status is 400 as above, but
// the message names the path instead of the JSON.
TEST(Download, RefusesAPathWithoutLeadingSlash) {
    TestServer server;
    server.Folder().Write("hello.txt", "hello");
    const HttpResponse response = server.Download("hello.txt", server.Token());
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(
        response.body,
        "Error in call to API function \"files/download\": HTTP header \"Dropbox-API-Arg\": path: the path "
        "must start with \"/\"");
}

class EscapedPath : public ::testing::TestWithParam<std::tuple<const char*, const char*, const char*>> {};

// Parameters: a name, the path as escaped in the header, the UTF-8 name of the file it must find.
TEST_P(EscapedPath, FindsTheFileWithThatUtf8Name) {
    const auto [name, escaped, utf8] = GetParam();
    TestServer server;
    // The file holds its own name as content, so the body shows which file was found.
    server.Folder().Write(fs::path("sub") / utf8, utf8);

    const HttpResponse response = server.Download("/sub/"s + escaped, server.Token());

    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.body, utf8);
    const std::string header = response.Header("Dropbox-API-Result");
    // The header may hold only printable ASCII. Where char is signed, a byte from 0x80 up is
    // negative and fails the first comparison; where it is unsigned, it fails the second.
    EXPECT_TRUE(std::all_of(header.begin(), header.end(), [](char c) { return c > 0x1f && c < 0x7f; }))
        << header;
    // Parsing turns the escapes back into UTF-8, so the name must come out as it is on disk.
    EXPECT_EQ(json::parse(header)["name"], utf8);
    EXPECT_EQ(json::parse(header)["path_display"], "/sub/"s + utf8);
}

INSTANTIATE_TEST_SUITE_P(Names, EscapedPath,
                         ::testing::Values(std::tuple{"Accent", R"(caf\u00e9.txt)", "caf\xc3\xa9.txt"},
                                           std::tuple{"UpperCaseHex", R"(caf\u00E9.txt)", "caf\xc3\xa9.txt"},
                                           std::tuple{"SurrogatePair", R"(\ud83d\ude00.txt)",
                                                      "\xf0\x9f\x98\x80.txt"},
                                           std::tuple{"EscapedQuote", R"(say \"hi\".txt)", "say \"hi\".txt"}),
                         [](const auto& info) { return std::string(std::get<0>(info.param)); });

}  // namespace
}  // namespace servertest
