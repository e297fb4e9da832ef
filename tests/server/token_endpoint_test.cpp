// The token endpoint: the refresh-token grant with Basic client credentials.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_server.h"

namespace servertest {
namespace {

using nlohmann::json;

TEST(TokenEndpoint, IssuesAFreshBearerTokenForTheConfiguredCredentials) {
    TestServer server;
    const HttpResponse first = server.ExchangeToken();
    const HttpResponse second = server.ExchangeToken();

    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.Header("Content-Type"), "application/json");
    const json body = json::parse(first.body);
    EXPECT_EQ(body["token_type"], "bearer");
    EXPECT_EQ(body["expires_in"], 14400);
    const std::string token = body["access_token"].get<std::string>();
    EXPECT_GE(token.size(), 32u);
    EXPECT_NE(json::parse(second.body)["access_token"].get<std::string>(), token);

    server.Folder().Write("a.txt", "a");
    EXPECT_EQ(server.Download("/a.txt", token).status, 200);
}

TEST(TokenEndpoint, ReportsTheConfiguredLifetime) {
    contentserver::Options options;
    options.tokenLifetime = std::chrono::seconds(90);
    TestServer server(std::nullopt, options);
    EXPECT_EQ(json::parse(server.ExchangeToken().body)["expires_in"], 90);
}

struct Refusal {
    const char* name;
    // Built from the sample credentials: key, secret, refresh token.
    std::function<std::string(const contentserver::Credentials&)> authorization;
    std::function<std::string(const contentserver::Credentials&)> form;
    const char* error;
};

std::string Grant(const std::string& refreshToken) {
    return "grant_type=refresh_token&refresh_token=" + FormEncode(refreshToken);
}

constexpr auto GoodClient = [](const contentserver::Credentials& c) {
    return BasicAuthorization(c.appKey, c.appSecret);
};
constexpr auto GoodGrant = [](const contentserver::Credentials& c) {
    return Grant(c.refreshToken);
};

class TokenRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(TokenRefusal, AnswersWithTheServicesErrorShape) {
    TestServer server;
    const auto& credentials = server.Credentials();
    std::vector<std::string> headers;
    if (const std::string authorization = GetParam().authorization(credentials); !authorization.empty()) {
        headers.push_back(authorization);
    }
    const HttpResponse response = Send({"POST", server.TokenUrl(), headers, GetParam().form(credentials)});

    EXPECT_EQ(response.status, 400);
    const json body = json::parse(response.body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << response.body;
    EXPECT_EQ(body.value("error", ""), GetParam().error);
    EXPECT_TRUE(body.contains("error_description") && body["error_description"].is_string());
    EXPECT_EQ(response.body.find(credentials.appSecret), std::string::npos);
    EXPECT_EQ(response.body.find(credentials.refreshToken), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Refused, TokenRefusal,
    ::testing::Values(
        Refusal{"WrongSecret", [](const auto& c) { return BasicAuthorization(c.appKey, c.appSecret + "x"); },
                GoodGrant, "invalid_client"},
        Refusal{"SecretPrefix",
                [](const auto& c) { return BasicAuthorization(c.appKey, c.appSecret.substr(0, 5)); },
                GoodGrant, "invalid_client"},
        Refusal{"WrongKey", [](const auto& c) { return BasicAuthorization("someotherapp123", c.appSecret); },
                GoodGrant, "invalid_client"},
        Refusal{"KeyAndSecretSwapped",
                [](const auto& c) { return BasicAuthorization(c.appSecret, c.appKey); }, GoodGrant,
                "invalid_client"},
        Refusal{"NoCredentials", [](const auto&) { return std::string(); }, GoodGrant, "invalid_client"},
        Refusal{"BearerInsteadOfBasic",
                [](const auto& c) { return "Authorization: Bearer " + Base64(c.appKey + ":" + c.appSecret); },
                GoodGrant, "invalid_client"},
        Refusal{"CredentialsNotBase64",
                [](const auto& c) { return "Authorization: Basic " + c.appKey + ":" + c.appSecret; },
                GoodGrant, "invalid_client"},
        Refusal{"NoColonInCredentials",
                [](const auto& c) { return "Authorization: Basic " + Base64(c.appKey + c.appSecret); },
                GoodGrant, "invalid_client"},
        Refusal{"OtherGrantType", GoodClient,
                [](const auto&) { return std::string("grant_type=authorization_code&code=abc"); },
                "unsupported_grant_type"},
        Refusal{"NoGrantType", GoodClient,
                [](const auto& c) { return "refresh_token=" + FormEncode(c.refreshToken); },
                "unsupported_grant_type"},
        Refusal{"WrongRefreshToken", GoodClient, [](const auto& c) { return Grant(c.refreshToken + "x"); },
                "invalid_grant"},
        Refusal{"RefreshTokenPrefix", GoodClient,
                [](const auto& c) { return Grant(c.refreshToken.substr(0, 20)); }, "invalid_grant"},
        Refusal{"EmptyRefreshToken", GoodClient, [](const auto&) { return Grant(""); }, "invalid_grant"},
        Refusal{"NoRefreshToken", GoodClient,
                [](const auto&) { return std::string("grant_type=refresh_token"); }, "invalid_grant"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TokenEndpoint, DescribesAnUnknownRefreshTokenAsInvalidOrRevoked) {
    TestServer server;
    const auto& c = server.Credentials();
    const HttpResponse response = Send(
        {"POST", server.TokenUrl(), {BasicAuthorization(c.appKey, c.appSecret)}, Grant("not-the-token")});
    EXPECT_EQ(json::parse(response.body)["error_description"], "refresh token is invalid or revoked");
}

}  // namespace
}  // namespace servertest
