// Reading the credentials from the system's settings file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_server.h"

namespace servertest {
namespace {

// Its first six characters are searched for on their own below, so a new value must keep the
// "s3cr3t" start.
constexpr const char* kSecret = "s3cr3tvalue0001";
constexpr const char* kRefresh = "refresh_token_value_that_must_stay_private_00000000000000000000";

std::string Settings(const std::string& members) {
    return "{" + members + "}";
}

// Valid in every member, so a case that pairs it with a loose file mode can be refused for the
// mode alone.
const std::string kComplete = Settings(
    std::string(R"("AppKey": "appkey000000001", "AppSecret": ")") + kSecret + R"(", "RefreshToken": ")" +
    kRefresh + R"(", "ApiBaseUrl": "http://127.0.0.1:1", "ContentJsonPath": "content.json")");

TEST(Settings, ReadsTheThreeCredentialsFromAnOwnerOnlyFile) {
    TempDir dir;
    const fs::path file = dir.Write("settings.json", kComplete);
    // Replaces whatever mode the umask left with 0600, the mode the refusal cases ask for.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);

    const contentserver::Credentials credentials = contentserver::ReadCredentials(file);

    EXPECT_EQ(credentials.appKey, "appkey000000001");
    EXPECT_EQ(credentials.appSecret, kSecret);
    EXPECT_EQ(credentials.refreshToken, kRefresh);
}

// One refused file. The mode is applied only when there is text, so it has no effect in the case
// without a file.
struct BadSettings {
    const char* name;
    std::string text;  // "" for no file at all
    mode_t mode;
    const char* reason;  // part of the message; "{file}" stands for the file's path
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of BadSettings.
void PrintTo(const BadSettings& settings, std::ostream* out) {
    *out << settings.name;
}

class RefusedSettings : public ::testing::TestWithParam<BadSettings> {};

TEST_P(RefusedSettings, NamesTheProblemAndNoSecret) {
    TempDir dir;
    const fs::path file = dir.Path() / "settings.json";
    if (!GetParam().text.empty()) {
        dir.Write("settings.json", GetParam().text);
        // The file must exist first, and chmod sets the exact bits regardless of the umask. A
        // failure here ends the test, since a wrong mode would test another refusal.
        ASSERT_EQ(::chmod(file.c_str(), GetParam().mode), 0);
    }
    std::string reason = GetParam().reason;
    // The folder is new for each test, so its path can be filled in only now; 6 is the length of
    // "{file}".
    if (const auto at = reason.find("{file}"); at != std::string::npos) {
        reason.replace(at, 6, file.string());
    }

    try {
        contentserver::ReadCredentials(file);
        // Reached only when nothing was thrown. An exception of another type leaves the test body
        // and fails it too.
        ADD_FAILURE() << "accepted";
    } catch (const contentserver::SettingsError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(reason), std::string::npos) << message;
        EXPECT_EQ(message.find(kSecret), std::string::npos) << message;
        EXPECT_EQ(message.find(kRefresh), std::string::npos) << message;
        // Catches a message that quotes just the start of the secret.
        EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedSettings,
    ::testing::Values(
        BadSettings{"ReadableByOthers", kComplete, 0644, "chmod 600 {file}"},
        BadSettings{"ReadableByGroup", kComplete, 0640, "chmod 600 {file}"},
        BadSettings{"WritableByOthers", kComplete, 0602, "chmod 600 {file}"},
        BadSettings{"Missing", "", 0600, "cannot open settings file '{file}'"},
        // The parser's own message would quote the text around the error: here, the secret.
        BadSettings{"NotJson", R"({"AppKey": "appkey000000001", "AppSecret": s3cr3tvalue0001})", 0600,
                    "is not valid JSON (near byte 44, line 1, column 44): syntax error while parsing value - "
                    "invalid literal"},
        // Out of range for the reader, in a member the server does not even read.
        BadSettings{"NumberOutOfRange",
                    Settings(R"("AppKey": "a", "AppSecret": "s3cr3tvalue0001", "RefreshToken": "r",)"
                             "\n\"Limit\": 1e999"),
                    0600,
                    "is not valid JSON (near byte 83, line 2, column 14): number overflow parsing '1e999'"},
        BadSettings{"NotAnObject", R"(["s3cr3tvalue0001"])", 0600, "one JSON object"},
        BadSettings{"NoRefreshToken", Settings(R"("AppKey": "a", "AppSecret": "s3cr3tvalue0001")"), 0600,
                    "\"RefreshToken\""},
        BadSettings{"SecretNotAString",
                    Settings(R"("AppKey": "a", "AppSecret": 5, "RefreshToken": "s3cr3tvalue0001")"), 0600,
                    "\"AppSecret\""},
        BadSettings{"EmptyKey",
                    Settings(R"("AppKey": "", "AppSecret": "s3cr3tvalue0001", "RefreshToken": "r")"), 0600,
                    "\"AppKey\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace servertest
