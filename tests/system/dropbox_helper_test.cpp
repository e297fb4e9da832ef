// DropboxHelper against the content server: the token exchange and the download request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content_server_fixture.h"
#include "engine/async/task.h"

namespace systemtest {
namespace {

using engine::LogLevel;
using Plugins::Scripts::Dropbox::DropboxHelper;
using testing::HasSubstr;

class DropboxClient : public ContentServerTest {
  protected:
    // Runs Initialize to its end; the task's outcome.
    engine::Task<void> Initialize() {
        engine::Task<void> task = DropboxHelper::Initialize();
        EXPECT_TRUE(t_.RunUntil([&] { return task.IsDone(); }));
        return task;
    }

    std::vector<std::string> Lines(LogLevel level) const {
        std::vector<std::string> lines;
        for (const auto& r : logs().records) {
            if (r.level == level) {
                lines.push_back(r.message);
            }
        }
        return lines;
    }
};

TEST_F(DropboxClient, ExchangesTheRefreshTokenAndSignsDownloadsWithTheAccessToken) {
    Serve("mods/pack 1.zip", "PK");
    StartServer();
    engine::Task<void> task = Initialize();
    EXPECT_TRUE(task.IsSucceeded());
    EXPECT_THAT(Lines(LogLevel::Info), testing::ElementsAre("Initializing dropbox...", "Token: received"));
    EXPECT_TRUE(Lines(LogLevel::Error).empty());
    EXPECT_EQ(server_->RequestsSeen("/oauth2/token"), 1u);

    auto request = DropboxHelper::GetRequestForFileDownload("mods/pack 1.zip");
    EXPECT_EQ(request->Method(), "GET");
    EXPECT_EQ(request->Url(), server_->BaseUrl() + "/2/files/download");
    EXPECT_EQ(request->Header("Dropbox-API-Arg"), R"({"path": "/mods/pack 1.zip"})");
    EXPECT_FALSE(request->IsSent());
    request->Send();
    ASSERT_TRUE(t_.RunUntil([&] { return request->IsDone(); }));
    EXPECT_EQ(request->Result(), engine::HttpResult::Success) << request->Error();
    EXPECT_EQ(request->Text(), "PK");
}

TEST_F(DropboxClient, WithoutATokenTheBearerValueIsTheWordAndOneBlank) {
    StartServer();  // a fresh configuration holds no token
    auto request = DropboxHelper::GetRequestForFileDownload("images/a.png");
    EXPECT_EQ(request->Header("Authorization"), "Bearer ");
}

TEST_F(DropboxClient, AnEmptyRefreshTokenIsReportedAndTheExchangeStillGoesOut) {
    StartServer();
    DropboxHelper::Configure({kAppKey, kAppSecret, "", server_->BaseUrl(), server_->BaseUrl()});
    engine::Task<void> task = Initialize();
    EXPECT_TRUE(task.IsSucceeded());  // the refusal is a JSON error document
    std::vector<std::string> errors = Lines(LogLevel::Error);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "refreshToken should be defined before runtime");
    EXPECT_THAT(errors[2], HasSubstr("invalid_grant"));
    EXPECT_EQ(server_->RequestsSeen("/oauth2/token"), 1u);
    EXPECT_EQ(HeldToken(), "");
}

// Each case first obtains a real token, then runs Initialize again against the answer given.
struct TokenAnswer {
    const char* name;
    int status;
    std::string body;
    bool fails;               // Initialize ends with an error
    const char* error;        // part of that error
    bool errorLines;          // the two error lines of a failed exchange
    const char* bearerAfter;  // "old" (the earlier token kept), or the token now held
};

void PrintTo(const TokenAnswer& answer, std::ostream* out) {
    *out << answer.name;
}

class TokenAnswers : public DropboxClient, public testing::WithParamInterface<TokenAnswer> {};

TEST_P(TokenAnswers, StoreReplaceOrKeepTheToken) {
    const TokenAnswer& c = GetParam();
    StartServer();
    ASSERT_TRUE(Initialize().IsSucceeded());
    const std::string old = HeldToken();
    ASSERT_FALSE(old.empty());
    NoteToken();
    server_->SetFault(Answer("/oauth2/token", c.status, c.body));
    size_t errorsBefore = Lines(LogLevel::Error).size();

    engine::Task<void> task = Initialize();
    EXPECT_EQ(task.IsFailed(), c.fails);
    if (c.fails) {
        EXPECT_THAT(engine::DescribeError(task.Error()), HasSubstr(c.error));
    }
    std::vector<std::string> errors = Lines(LogLevel::Error);
    errors.erase(errors.begin(), errors.begin() + static_cast<long>(errorsBefore));
    if (c.errorLines) {
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_FALSE(errors[0].empty());
        EXPECT_EQ(errors[1], c.body);
    } else {
        EXPECT_TRUE(errors.empty());
    }
    EXPECT_EQ(HeldToken(), std::string(c.bearerAfter) == "old" ? old : c.bearerAfter);
}

const std::vector<TokenAnswer> kTokenAnswers = {
    {"a token beside other members", 200,
     R"({"token_type": "bearer", "access_token": "sl.new-token_42", "expires_in": 14400, "scope": {"a": [1]}})",
     false, "", false, "sl.new-token_42"},
    {"a success without a token leaves none", 200, R"({"token_type": "bearer"})", false, "", false, ""},
    {"a refused exchange with a JSON error document", 400, R"({"error": "invalid_grant"})", false, "", true,
     ""},
    {"an error status with an empty body", 500, "", true, "not JSON", true, "old"},
    {"an error page that is not JSON", 502, "<html>Bad Gateway</html>", true, "not JSON", true, "old"},
    {"a JSON array", 200, "[]", true, "not a JSON object", false, "old"},
    // A present value that is not a string is taken as its JSON text; null is no token.
    {"a null token leaves none", 200, R"({"access_token": null})", false, "", false, ""},
    {"a whole number token", 200, R"({"access_token": 42})", false, "", false, "42"},
    {"a negative fractional token", 200, R"({"access_token": -1.5})", false, "", false, "-1.5"},
    {"a true token", 200, R"({"access_token": true})", false, "", false, "true"},
    {"a false token", 200, R"({"access_token": false})", false, "", false, "false"},
    {"an object token", 200, R"({"access_token": {"a": 1}})", true, "is an object or an array", false, "old"},
};

std::string TokenAnswerName(const testing::TestParamInfo<TokenAnswer>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Exchange, TokenAnswers, testing::ValuesIn(kTokenAnswers), TokenAnswerName);

TEST_F(DropboxClient, AServerTextThatEchoesASecretIsLoggedWithTheSecretHidden) {
    StartServer();
    server_->SetFault(Answer("/oauth2/token", 400,
                             std::string(R"({"error": "bad refresh token )") + kRefreshToken + kRefreshToken +
                                 ", again " + kRefreshToken + R"("})"));
    ASSERT_TRUE(Initialize().IsSucceeded());
    std::vector<std::string> errors = Lines(LogLevel::Error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], R"({"error": "bad refresh token [hidden][hidden], again [hidden]"})");
}

struct ServedName {
    const char* name;
    std::string path;  // relative to the app folder, as a catalog names the file
};

// Tables print as their case names.
void PrintTo(const ServedName& c, std::ostream* os) {
    *os << c.name;
}

const ServedName kServedNames[] = {
    {"NonAscii", "mods/ünïcødé-драконы.mcpack"},
    {"QuotesBackslashAndControls", "mods\\old/say \"hi\"\ttab\x7f.mcpack"},
    {"PercentEscapeTakenLiterally", "images/sale%41.png"},
};

class DownloadedName : public DropboxClient, public testing::WithParamInterface<ServedName> {};

TEST_P(DownloadedName, GetsTheFileOfThatName) {
    const std::string& path = GetParam().path;
    Serve(path, "bytes of " + path);
    StartServer();
    ASSERT_TRUE(Initialize().IsSucceeded());

    auto request = DropboxHelper::GetRequestForFileDownload(path);
    request->Send();
    ASSERT_TRUE(t_.RunUntil([&] { return request->IsDone(); }));

    EXPECT_EQ(request->Result(), engine::HttpResult::Success) << request->Error() << " " << request->Text();
    EXPECT_EQ(request->Text(), "bytes of " + path);
}

INSTANTIATE_TEST_SUITE_P(Names, DownloadedName, testing::ValuesIn(kServedNames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DropboxClient, ConfigureRefusesEndpointsThatAreNotHttpsUnlessLoopback) {
    StartServer();
    EXPECT_NO_THROW(DropboxHelper::Configure(
        {kAppKey, kAppSecret, kRefreshToken, "https://api.example.com/", "http://127.0.0.1:1"}));
    try {
        DropboxHelper::Configure(
            {kAppKey, kAppSecret, kRefreshToken, "https://api.example.com", "http://content.example.com"});
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_THAT(e.what(), HasSubstr("ContentBaseUrl \"http://content.example.com\" is refused"));
    }
}

}  // namespace
}  // namespace systemtest
