#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "src/dropbox/base64.h"
#include "src/dropbox/dropbox_api_arg.h"
#include "src/dropbox/endpoint_url.h"

namespace {

using namespace Plugins::Scripts::Dropbox;
using namespace std::string_literals;

struct ArgCase {
    const char* name;
    std::string path;
    std::string header;
};

// Tables print as their case names.
void PrintTo(const ArgCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<ArgCase> kArgCases = {
    {"plain ASCII stays byte for byte", "images/a.png", R"({"path": "/images/a.png"})"},
    {"a blank stays", "mods/pack 1.zip", R"({"path": "/mods/pack 1.zip"})"},
    {"a leading slash gets a second one", "/images/a.png", R"({"path": "//images/a.png"})"},
    {"no normalisation of dots or doubled slashes", "a/../b//c/./d", R"({"path": "/a/../b//c/./d"})"},
    {"the empty path", "", R"({"path": "/"})"},
    {"every printable ASCII punctuation but quote and backslash stays", "!#$%&'()*+,-.:;<=>?@[]^_`{|}~",
     R"({"path": "/!#$%&'()*+,-.:;<=>?@[]^_`{|}~"})"},
    {"a double quote is escaped", R"(say "hi".png)", R"({"path": "/say \"hi\".png"})"},
    {"a backslash is escaped", R"(a\b.png)", R"({"path": "/a\\b.png"})"},
    {"CR and LF cannot start a header", "a\r\nX-Injected: 1", R"({"path": "/a\u000d\u000aX-Injected: 1"})"},
    {"tab, NUL and the other controls", "\t\0\x1f"s, R"({"path": "/\u0009\u0000\u001f"})"},
    {"DEL", "a\x7f", R"({"path": "/a\u007f"})"},
    {"Latin-1 letters", "café/ß.png", R"({"path": "/caf\u00e9/\u00df.png"})"},
    {"CJK", "图片/猫.png", R"({"path": "/\u56fe\u7247/\u732b.png"})"},
    {"emoji beyond U+FFFF become a surrogate pair", "🐉.png", R"({"path": "/\ud83d\udc09.png"})"},
    {"the last code point", "\xF4\x8F\xBF\xBF", R"({"path": "/\udbff\udfff"})"},
    {"U+FFFD itself", "\xEF\xBF\xBD", R"({"path": "/\ufffd"})"},
    // Ill-formed UTF-8: each byte that does not belong to a well-formed sequence becomes U+FFFD.
    {"a lone continuation byte", "a\x80z", R"({"path": "/a\ufffdz"})"},
    {"a lead byte without its continuation", "\xC3(", R"({"path": "/\ufffd("})"},
    {"a truncated three-byte sequence, byte by byte", "\xE2\x82", R"({"path": "/\ufffd\ufffd"})"},
    {"an overlong slash does not become a slash", "\xC0\xAF", R"({"path": "/\ufffd\ufffd"})"},
    {"an encoded surrogate", "\xED\xA0\x80", R"({"path": "/\ufffd\ufffd\ufffd"})"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", R"({"path": "/\ufffd\ufffd\ufffd\ufffd"})"},
    {"a Latin-1 byte on its own", "caf\xE9", R"({"path": "/caf\ufffd"})"},
};

class DropboxApiArg : public testing::TestWithParam<ArgCase> {};

TEST_P(DropboxApiArg, IsValidPrintableAsciiJsonThatNamesThePath) {
    const ArgCase& c = GetParam();
    std::string header = BuildDropboxApiArg(c.path);
    EXPECT_EQ(header, c.header);
    for (char ch : header) {
        EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << "byte " << static_cast<int>(static_cast<unsigned char>(ch));
    }
    nlohmann::json parsed = nlohmann::json::parse(header);  // throws when it is not JSON
    ASSERT_TRUE(parsed.is_object());
    EXPECT_EQ(parsed.size(), 1u);
}

std::string ArgCaseName(const testing::TestParamInfo<ArgCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Paths, DropboxApiArg, testing::ValuesIn(kArgCases), ArgCaseName);

TEST(DropboxApiArgDecoding, GivesBackTheSlashAndTheWellFormedPathExactly) {
    for (std::string path :
         {"images/a.png"s, "say \"hi\"\\\r\n\t\x7f"s, "café 图片 🐉 \xF4\x8F\xBF\xBF"s, "\0x"s}) {
        nlohmann::json parsed = nlohmann::json::parse(BuildDropboxApiArg(path));
        EXPECT_EQ(parsed.at("path").get<std::string>(), "/" + path);
    }
}

TEST(Base64, EncodesWithTheStandardAlphabetAndPadding) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"\xfb\xff\xfe", "+//+"},
        {"abcdefghijklmno:0123456789abcde", "YWJjZGVmZ2hpamtsbW5vOjAxMjM0NTY3ODlhYmNkZQ=="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Base64Encode(bytes), text) << bytes;
    }
}

struct UrlCase {
    const char* url;
    // Empty when the URL is taken; otherwise part of the reason.
    const char* problem;
};

TEST(EndpointBaseUrl, TakesHttpsAndHttpOnlyForLoopbackHosts) {
    const std::vector<UrlCase> cases = {
        {"https://api.dropboxapi.com", ""},
        {"https://content.dropboxapi.com/", ""},
        {"HTTPS://Example.com:8443/prefix", ""},
        {"http://127.0.0.1:8080", ""},
        {"http://127.255.3.4", ""},
        {"http://localhost:9000/", ""},
        {"http://LOCALHOST", ""},
        {"http://[::1]:8080", ""},
        {"https://[2001:db8::1]", ""},
        {"http://api.dropboxapi.com", "only for a loopback host"},
        {"http://128.0.0.1", "only for a loopback host"},
        {"http://127.0.0.1.example.com", "only for a loopback host"},
        {"http://127.0.0", "only for a loopback host"},
        {"http://0127.0.0.1", "only for a loopback host"},
        {"http://[::2]", "only for a loopback host"},
        {"http://localhost.example.com", "only for a loopback host"},
        {"http://127.0.0.1@example.com", "user name or password"},
        {"https://user:secret@example.com", "user name or password"},
        {"ftp://example.com", "must start with https://"},
        {"api.dropboxapi.com", "must start with https://"},
        {"", "must start with https://"},
        {"https://", "no host"},
        {"https://:443", "no host"},
        {"https://example.com:port", "port must be a number"},
        {"http://[::1]x", "port must be a number"},
        {"https://example.com?x=1", "query or a fragment"},
        {"https://example.com/a#b", "query or a fragment"},
        {"https://example.com:65535", ""},
        {"https://my-host.example", ""},
        {"http://127.0.0.1:222222", "port must be a number from 1 to 65535"},
        {"http://127.0.0.1:65536", "port must be a number from 1 to 65535"},
        {"https://example.com:0", "port must be a number from 1 to 65535"},
        {"http://[::1]:70000", "port must be a number from 1 to 65535"},
        {"https://a,", "host \"a,\" must be a name of letters, digits, dots and hyphens"},
        {"https://exa_mple.com", "must be a name of letters"},
        {"https://[v1.x]", "host \"[v1.x]\" must be a name of letters"},
        {"https://[::1", "lacks the closing ']'"},
        {"https://[fe80::1%25eth0]", "must be a name of letters"},
        {"https://ap$i.d/[::/rap$i.d/[::/om", "must be a name of letters"},  // found by fuzzing
        {"http://locaLhost/1.1", ""},                                        // names ignore case
        {"https://exa mple.com", "a blank"},
        {"https://example.com\r\n", "a control character"},
    };
    for (const UrlCase& c : cases) {
        std::optional<std::string> problem = EndpointUrlProblem(c.url);
        if (*c.problem == '\0') {
            EXPECT_FALSE(problem.has_value()) << c.url << ": " << problem.value_or("");
        } else {
            ASSERT_TRUE(problem.has_value()) << c.url;
            EXPECT_THAT(*problem, testing::HasSubstr(c.problem)) << c.url;
        }
    }
    EXPECT_EQ(TrimmedBaseUrl("http://127.0.0.1:8080//"), "http://127.0.0.1:8080");
    EXPECT_EQ(UrlForMessages("https://user:secret@example.com"),
              "(not shown: it holds a user name or password)");
}

}  // namespace
