/*
 * Checks how settings text becomes an AppSettings and how bad settings are turned away with a
 * SettingsError. The parsing tests hand ParseAppSettings a text and a path; the path names the
 * file in messages and gives the folder for CaFile, so no file has to exist there. The
 * AppSettingsFile tests write real files, because LoadAppSettings also looks at the access mode.
 * The last tests cover BrowserSettingsRefusal, which returns its refusal as a value instead of
 * throwing, and the sample file in the source tree. Messages are matched in part, so the wording
 * around the expected parts may change.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/startup/app_settings.h"
#include "tests/support/harness.h"

namespace {

using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

// Refusal messages are searched for these three values, so none may be a text that could turn up
// in a message by chance. Their lengths matter too: byte positions expected in kRefused count 15
// bytes of key, 15 of secret and 64 of refresh token.
constexpr const char* kKey = "k3yk3yk3yk3yk3y";
constexpr const char* kSecret = "s3cr3ts3cr3ts3c";
constexpr const char* kRefresh = "R_efreshR_efreshR_efreshR_efreshR_efreshR_efreshR_efreshR_efresh";

// Gives the three members without the braces around them, so a case can append further members or
// break the text before closing the object. The result is 143 bytes on a single line, which the
// expected error positions rely on.
std::string Credentials() {
    return std::string(R"("AppKey": ")") + kKey + R"(", "AppSecret": ")" + kSecret +
           R"(", "RefreshToken": ")" + kRefresh + "\"";
}

TEST(AppSettingsParsing, FillsDefaultsForTheEndpointsAndDocumentPaths) {
    AppSettings s = ParseAppSettings("{" + Credentials() + "}", "settings.json");
    EXPECT_EQ(s.dropbox.AppKey, kKey);
    EXPECT_EQ(s.dropbox.AppSecret, kSecret);
    EXPECT_EQ(s.dropbox.RefreshToken, kRefresh);
    EXPECT_EQ(s.dropbox.ApiBaseUrl, "https://api.dropboxapi.com");
    EXPECT_EQ(s.dropbox.ContentBaseUrl, "https://content.dropboxapi.com");
    EXPECT_EQ(s.ContentJsonPath, "content.json");
    EXPECT_EQ(s.GuideJsonPath, "guide.json");
}

// "Comment" holds a number on purpose: a member nobody knows is not held to the rule that values
// are strings.
TEST(AppSettingsParsing, TakesEveryMemberAndIgnoresUnknownOnes) {
    AppSettings s = ParseAppSettings("{" + Credentials() + R"(, "ApiBaseUrl": "http://127.0.0.1:8080/",
        "ContentBaseUrl": "http://localhost:8081", "ContentJsonPath": "sub/c.json", "GuideJsonPath": "g.json",
        "Comment": 5})",
                                     "settings.json");
    // The slash at the end of the given URL is dropped, so that a path starting with a slash can
    // be appended without doubling it.
    EXPECT_EQ(s.dropbox.ApiBaseUrl, "http://127.0.0.1:8080");
    EXPECT_EQ(s.dropbox.ContentBaseUrl, "http://localhost:8081");
    EXPECT_EQ(s.ContentJsonPath, "sub/c.json");
    EXPECT_EQ(s.GuideJsonPath, "g.json");
}

// A relative CaFile hangs on the folder of the settings file, not on the working directory:
// "preview/ca.pem" beside /home/me/settings.json becomes /home/me/preview/ca.pem.
TEST(AppSettingsParsing, TakesACaFileRelativeToTheSettingsFilesFolder) {
    EXPECT_EQ(
        ParseAppSettings("{" + Credentials() + R"(, "CaFile": "preview/ca.pem"})", "/home/me/settings.json")
            .CaFile,
        "/home/me/preview/ca.pem");
    EXPECT_EQ(
        ParseAppSettings("{" + Credentials() + R"(, "CaFile": "/etc/ca.pem"})", "/home/me/settings.json")
            .CaFile,
        "/etc/ca.pem");
    // An absent CaFile must stay empty and not turn into the bare folder "/home/me/". Writing the
    // member with an empty string is a different matter and is refused, see kRefused.
    EXPECT_EQ(ParseAppSettings("{" + Credentials() + "}", "/home/me/settings.json").CaFile, "");
}

// Only absence is let through here. AppKey and AppSecret are required by the parser itself, and a
// RefreshToken that is present but null is refused for its type.
TEST(AppSettingsParsing, LeavesAMissingRefreshTokenToTheStartUpToReport) {
    AppSettings s = ParseAppSettings(std::string(R"({"AppKey": "a", "AppSecret": "b"})"), "settings.json");
    EXPECT_EQ(s.dropbox.RefreshToken, "");
}

// One text that must be refused. `message` is a part of the expected message, not the whole;
// `name` also becomes the test's name through RefusedName, so two names must still differ once
// their punctuation is replaced.
struct RefusedCase {
    const char* name;
    std::string text;
    const char* message;
};

// googletest finds this overload by argument-dependent lookup and uses it to show the parameter.
// Without it, it would dump the raw bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class AppSettingsRefusal : public testing::TestWithParam<RefusedCase> {};

// Each case has to throw SettingsError: a normal return is reported by ADD_FAILURE, and an
// exception of a type not derived from it passes the catch and fails the test.
TEST_P(AppSettingsRefusal, NamesTheFileAndTheMemberAndNeverQuotesASecret) {
    const RefusedCase& c = GetParam();
    try {
        ParseAppSettings(c.text, "/home/me/settings.json");
        ADD_FAILURE() << "accepted";
    } catch (const SettingsError& e) {
        EXPECT_THAT(e.what(), HasSubstr("settings file '/home/me/settings.json'"));
        EXPECT_THAT(e.what(), HasSubstr(c.message));
        // All three values are looked for whatever the case contains, so a new case needs no list
        // of its own secrets.
        for (const char* secret : {kKey, kSecret, kRefresh}) {
            EXPECT_THAT(e.what(), Not(HasSubstr(secret)));
        }
    }
}

const std::vector<RefusedCase> kRefused = {
    {"empty", "",
     "is not valid JSON (near byte 1, line 1, column 1): syntax error while parsing value - unexpected end "
     "of "
     "input; expected '[', '{', or a literal; it must hold one JSON object"},
    // Out of range for the reader's numbers, anywhere in the file, even in a member nobody reads.
    {"a number out of range", "{" + Credentials() + ",\n  \"Comment\": 1e999}",
     "is not valid JSON (near byte 164, line 2, column 18): number overflow parsing '1e999'"},
    {"a negative number out of range", R"([-1e400])",
     "is not valid JSON (near byte 7, line 1, column 7): number overflow parsing '-1e400'"},
    // The parser's own message would quote the text near the error: here the secret.
    {"broken right after a secret", std::string(R"({"AppKey": ")") + kKey + R"(" "AppSecret")",
     "is not valid JSON (near byte 40, line 1, column 40): syntax error while parsing object - unexpected "
     "string literal; expected '}'"},
    {"a secret left unquoted", std::string(R"({"AppKey": )") + kKey + "}",
     "is not valid JSON (near byte 12, line 1, column 12): syntax error while parsing value - invalid "
     "literal; it must"},
    {"a NUL byte", "{" + Credentials() + "}" + std::string(1, '\0') + "{}", "holds a NUL byte"},
    {"an array", "[]", "must hold one JSON object, not array"},
    {"no AppKey", std::string(R"({"AppSecret": ")") + kSecret + "\"}", "needs \"AppKey\""},
    {"an empty AppSecret", std::string(R"({"AppKey": ")") + kKey + R"(", "AppSecret": ""})",
     "needs \"AppSecret\""},
    {"a number for the key", R"({"AppKey": 12345, "AppSecret": "x"})",
     "\"AppKey\" must be a string, not number"},
    {"a refresh token that is not a string", "{" + Credentials() + R"(, "RefreshToken": null})",
     "\"RefreshToken\" must be a string, not null"},
    {"plain http to a remote host", "{" + Credentials() + R"(, "ApiBaseUrl": "http://api.dropboxapi.com"})",
     "\"ApiBaseUrl\" \"http://api.dropboxapi.com\" is refused: http:// is allowed only for a loopback host"},
    {"no scheme", "{" + Credentials() + R"(, "ContentBaseUrl": "content.dropboxapi.com"})",
     "\"ContentBaseUrl\" \"content.dropboxapi.com\" is refused: it must start with https://"},
    {"a password in the URL",
     "{" + Credentials() + R"(, "ApiBaseUrl": "https://me:)" + kSecret + R"(@host"})",
     "(not shown: it holds a user name or password) is refused"},
    {"a port out of range", "{" + Credentials() + R"(, "ApiBaseUrl": "http://127.0.0.1:222222"})",
     "\"ApiBaseUrl\" \"http://127.0.0.1:222222\" is refused: its port must be a number from 1 to 65535"},
    {"a comma in the host", "{" + Credentials() + R"(, "ContentBaseUrl": "https://a,"})",
     "\"ContentBaseUrl\" \"https://a,\" is refused: its host \"a,\" must be a name of letters"},
    {"a bracketed host that is no IPv6 address",
     "{" + Credentials() + R"(, "ContentBaseUrl": "https://[v1.x]"})", "its host \"[v1.x]\" must be"},
    {"an empty CaFile", "{" + Credentials() + R"(, "CaFile": ""})", "\"CaFile\" is empty"},
    {"a CaFile that is not a string", "{" + Credentials() + R"(, "CaFile": true})",
     "\"CaFile\" must be a string, not boolean"},
    {"an empty document path", "{" + Credentials() + R"(, "GuideJsonPath": ""})",
     "\"GuideJsonPath\" is empty"},
    {"a document path that leaves the folder",
     "{" + Credentials() + R"(, "ContentJsonPath": "../content.json"})",
     "\"ContentJsonPath\" \"../content.json\" has a \"..\" segment"},
    {"a \"..\" segment further in", "{" + Credentials() + R"(, "GuideJsonPath": "a/../../g.json"})",
     "has a \"..\" segment"},
};

// googletest accepts only letters, digits and underscores in a test name, so other characters
// become underscores: "no AppKey" gives no_AppKey. The cast is needed because isalnum is undefined
// for negative char values.
std::string RefusedName(const testing::TestParamInfo<RefusedCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Texts, AppSettingsRefusal, testing::ValuesIn(kRefused), RefusedName);

class AppSettingsFile : public testing::Test {
  protected:
    // The temporary stream is flushed and closed at the end of its statement, before the mode is
    // set. fs::permissions replaces the whole mode, so a second call on the same path leaves no
    // bits from the first.
    std::string Write(const std::string& text, fs::perms mode) {
        std::string path = dir_ / "settings.json";
        std::ofstream(path) << text;
        fs::permissions(path, mode);
        return path;
    }
    testing_support::TempDir dir_;
};

TEST_F(AppSettingsFile, ReadsAFileOnlyItsOwnerMayAccess) {
    std::string path = Write("{" + Credentials() + "}", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(LoadAppSettings(path).dropbox.AppSecret, kSecret);
}

TEST_F(AppSettingsFile, RefusesAFileGroupOrOthersMayAccessAndSaysHowToFixIt) {
    // One extra bit at a time on top of 0600, giving 0640, 0604, 0620 and 0601, so that a check
    // which overlooks a single bit shows up. Even execute permission for others is too much.
    for (fs::perms extra :
         {fs::perms::group_read, fs::perms::others_read, fs::perms::group_write, fs::perms::others_exec}) {
        std::string path =
            Write("{" + Credentials() + "}", fs::perms::owner_read | fs::perms::owner_write | extra);
        try {
            LoadAppSettings(path);
            ADD_FAILURE() << "accepted mode " << static_cast<int>(extra);
        } catch (const SettingsError& e) {
            EXPECT_THAT(e.what(), HasSubstr("group or others may access it; run: chmod 600 " + path));
            EXPECT_THAT(e.what(), Not(HasSubstr(kSecret)));
        }
    }
}

TEST_F(AppSettingsFile, RefusesAMissingFileAndAFolder) {
    // The inner catch looks at the message and rethrows, so that EXPECT_THROW still sees the
    // exception and its type.
    EXPECT_THROW(
        {
            try {
                LoadAppSettings(dir_ / "absent.json");
            } catch (const SettingsError& e) {
                EXPECT_THAT(e.what(), HasSubstr("cannot open settings file"));
                throw;
            }
        },
        SettingsError);
    // With mode 0700 the folder gives the group-or-others check nothing to object to, so the
    // refusal has to come from its being a folder.
    fs::permissions(dir_.Path(), fs::perms::owner_all);
    EXPECT_THROW(LoadAppSettings(dir_.Path()), SettingsError);
}

// In a browser, plain http endpoints only for a page that comes from a loopback address itself.
TEST(BrowserSettings, RefusePlainHttpEndpointsToAPageFromTheNetwork) {
    struct Case {
        const char* api;
        const char* content;
        const char* pageHost;
        const char* refusedMember;  // null: accepted
    };
    // The page's host decides, not the endpoint's: a loopback http endpoint is refused to a page
    // from 192.168.1.20. An https page host gets no exception for one plain endpoint either, and
    // an empty page host does not count as loopback. Where both endpoints are plain http,
    // ApiBaseUrl is the one named.
    const Case cases[] = {
        {"http://127.0.0.1:8765", "http://127.0.0.1:8765", "127.0.0.1:8765", nullptr},
        {"http://localhost:8765", "http://localhost:8765", "localhost:8765", nullptr},
        {"http://[::1]:8765", "http://[::1]:8765", "[::1]:8765", nullptr},
        {"https://api.example.com", "https://content.example.com", "phone.example.com", nullptr},
        {"http://127.0.0.1:8765", "https://content.example.com", "192.168.1.20:8765", "ApiBaseUrl"},
        {"https://api.example.com", "http://127.0.0.1:8765", "catalog.example.com", "ContentBaseUrl"},
        {"http://127.0.0.1:8765", "http://127.0.0.1:8765", "", "ApiBaseUrl"},
    };
    for (const Case& c : cases) {
        AppSettings settings;
        settings.dropbox.ApiBaseUrl = c.api;
        settings.dropbox.ContentBaseUrl = c.content;
        const std::optional<std::string> refusal =
            BrowserSettingsRefusal(settings, c.pageHost, "settings.json");
        if (!c.refusedMember) {
            EXPECT_FALSE(refusal) << c.pageHost << ": " << refusal.value_or("");
            continue;
        }
        // Must be fatal: the lines below dereference the optional.
        ASSERT_TRUE(refusal) << c.pageHost;
        EXPECT_THAT(*refusal, HasSubstr(std::string("\"") + c.refusedMember + "\" is plain http://"));
        EXPECT_THAT(*refusal, HasSubstr("settings.json"));
    }
}

TEST(SampleSettings, IsAValidSettingsFileOnceThePortIsFilledIn) {
    std::string path = std::string(MC_SOURCE_DIR) + "/samples/settings.json";
    // A sample that cannot be opened leaves the text empty, which ParseAppSettings refuses with an
    // exception, so the test fails then too.
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The demo puts the content server's port in place of PORT.
    for (size_t at = text.find("PORT"); at != std::string::npos; at = text.find("PORT")) {
        // The 4 is the length of "PORT". The loop ends because the replacement does not contain
        // that word, so each round leaves one fewer.
        text.replace(at, 4, "8080");
    }
    AppSettings s = ParseAppSettings(text, path);
    EXPECT_FALSE(s.dropbox.AppKey.empty());
}

}  // namespace
