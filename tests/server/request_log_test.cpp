// One log line and one record per answered request, and never a secret in either.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "test_server.h"

namespace servertest {
namespace {

using namespace std::chrono_literals;

TEST(RequestLog, OneLinePerRequestWithoutSecrets) {
    TestServer server;
    server.Folder().Write("images/a.png", "picture");
    const auto& c = server.Credentials();
    const std::string token = server.Token();
    Send({"POST",
          server.TokenUrl(),
          {BasicAuthorization(c.appKey, c.appSecret + "x")},
          "grant_type=refresh_token&refresh_token=" + FormEncode(c.refreshToken)});
    server.Download("/images/a.png", token);
    // The path argument is outside input: a terminal escape in it must not reach the log raw.
    server.Download(R"(/\u001b[31mred)", token);
    ASSERT_TRUE(server->WaitForCompleted(4, 10s));

    const std::vector<std::string> lines = server.LogLines();
    ASSERT_EQ(lines.size(), 4u);
    const std::regex shape(R"((GET|POST) /\S+( "[^"]*")? \d{3} \d+ B \d+ ms)");
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
        for (const std::string& secret :
             {c.appSecret, c.refreshToken, token, Base64(c.appKey + ":" + c.appSecret), std::string("Bearer"),
              std::string("Basic"), std::string("\x1b")}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
    // Each line is written once its answer has gone out, so lines of quick successive requests may
    // swap places.
    for (const std::string prefix : {"POST /oauth2/token 200 ", "POST /oauth2/token 400 ",
                                     "GET /2/files/download \"/images/a.png\" 200 7 B ",
                                     R"(GET /2/files/download "/\u001b[31mred" 409 )"}) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }),
                  1)
            << prefix;
    }
}

TEST(RequestLog, RecordsWhatWasAnswered) {
    TestServer server;
    server.Folder().Write("images/a.png", "picture");
    server.Download("/images/a.png", server.Token(), "POST");
    ASSERT_TRUE(server->WaitForCompleted(2, 10s));

    const auto records = server->Completed();
    ASSERT_EQ(records.size(), 2u);
    const auto download = std::find_if(records.begin(), records.end(),
                                       [](const auto& record) { return record.path == "/2/files/download"; });
    ASSERT_NE(download, records.end());
    EXPECT_EQ(download->method, "POST");
    EXPECT_EQ(download->argPath, "/images/a.png");
    EXPECT_EQ(download->status, 200);
    EXPECT_EQ(download->bytes, 7u);
    EXPECT_EQ(server->RequestsSeen("/oauth2/token"), 1u);
}

}  // namespace
}  // namespace servertest
