// The token endpoint: the refresh-token grant with Basic client credentials.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_server.h"

namespace servertest {
namespace {

using nlohmann::json;

// Two exchanges must give different tokens. The first is used after the second was issued, so a
// new token must not cancel an older one.
TEST(TokenEndpoint, IssuesAFreshBearerTokenForTheConfiguredCredentials) {
    TestServer server;
    const HttpResponse first = server.ExchangeToken();
    const HttpResponse second = server.ExchangeToken();

    // Stops here on a refusal, since the parsing below throws on a body that is not JSON.
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.Header("Content-Type"), "application/json");
    const json body = json::parse(first.body);
    EXPECT_EQ(body["token_type"], "bearer");
    // The default lifetime in seconds, 4 hours.
    EXPECT_EQ(body["expires_in"], 14400);
    const std::string token = body["access_token"].get<std::string>();
    EXPECT_GE(token.size(), 32u);
    EXPECT_NE(json::parse(second.body)["access_token"].get<std::string>(), token);

    // The file has to exist, or the download could fail for a reason other than the token.
    server.Folder().Write("a.txt", "a");
    EXPECT_EQ(server.Download("/a.txt", token).status, 200);
}

// Changes the lifetime through the options, so the reported number must come from there and not
// from the default of 14400.
TEST(TokenEndpoint, ReportsTheConfiguredLifetime) {
    contentserver::Options options;
    options.tokenLifetime = std::chrono::seconds(90);
    TestServer server(std::nullopt, options);
    EXPECT_EQ(json::parse(server.ExchangeToken().body)["expires_in"], 90);
}

// One request the endpoint must refuse. The header and form are functions because the credentials
// are at hand only once a test has its server.
struct Refusal {
    const char* name;
    // Built from the sample credentials: key, secret, refresh token.
    std::function<std::string(const contentserver::Credentials&)> authorization;
    // Builds the complete form body, already encoded.
    std::function<std::string(const contentserver::Credentials&)> form;
    // Compared with the whole "error" member, not searched for in the text.
    const char* error;
};

// Tables print as their case names.
void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

// Encoding keeps characters such as '&' or '+' in a token from changing the form. An empty token
// still leaves "refresh_token=" in place, which differs from leaving the parameter out.
std::string Grant(const std::string& refreshToken) {
    return "grant_type=refresh_token&refresh_token=" + FormEncode(refreshToken);
}

// The valid client, for cases whose fault lies in the grant.
constexpr auto GoodClient = [](const contentserver::Credentials& c) {
    return BasicAuthorization(c.appKey, c.appSecret);
};
// The valid grant, for cases whose fault lies in the client, so that a refusal can be put down to
// one cause.
constexpr auto GoodGrant = [](const contentserver::Credentials& c) {
    return Grant(c.refreshToken);
};

class TokenRefusal : public ::testing::TestWithParam<Refusal> {};

// Each case runs against its own server, so no case depends on tokens or state left by another.
TEST_P(TokenRefusal, AnswersWithTheServicesErrorShape) {
    TestServer server;
    const auto& credentials = server.Credentials();
    std::vector<std::string> headers;
    // An empty string means that no Authorization header is sent at all, as in NoCredentials.
    if (const std::string authorization = GetParam().authorization(credentials); !authorization.empty()) {
        headers.push_back(authorization);
    }
    const HttpResponse response = Send({"POST", server.TokenUrl(), headers, GetParam().form(credentials)});

    // Holds for invalid_client as well: these tests expect 400 there, not 401.
    EXPECT_EQ(response.status, 400);
    const json body = json::parse(response.body, nullptr, false);
    // Must end the test on a non-object, because value() below throws on one.
    ASSERT_TRUE(body.is_object()) << response.body;
    EXPECT_EQ(body.value("error", ""), GetParam().error);
    EXPECT_TRUE(body.contains("error_description") && body["error_description"].is_string());
    // The error text must not echo what the client sent or what the server compared it with.
    EXPECT_EQ(response.body.find(credentials.appSecret), std::string::npos);
    EXPECT_EQ(response.body.find(credentials.refreshToken), std::string::npos);
}

// The first eight cases break the client and keep a good grant; the last six do the reverse. The
// prefix cases catch a comparison that stops at the shorter string, and the cases with an added
// "x" catch one that ignores extra characters. OtherGrantType carries no refresh token either, so
// the grant type has to be reported ahead of that.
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

// One way a client of the real service sends the grant and its credentials: the parameters in the form
// body or the query string, the client as HTTP Basic or as client_id / client_secret parameters.
struct Sending {
    const char* name;
    // Builds the whole request rather than parts of it, because cases differ in URL, headers and
    // body. The URL comes without a query, so a case adds its own "?".
    std::function<HttpRequest(const std::string& tokenUrl, const contentserver::Credentials&)> request;
    const char* error;  // "" when a token is issued
};

// Shows the case name in reports, as the functions in the struct have no readable form.
void PrintTo(const Sending& sending, std::ostream* out) {
    *out << sending.name;
}

// Keeps two kinds of empty POST apart: std::nullopt sends no Content-Length, while "" sends
// Content-Length: 0.
HttpRequest Post(const std::string& url, std::vector<std::string> headers, std::optional<std::string> body) {
    HttpRequest request("POST", url, std::move(headers), body);
    request.withoutLength = !body.has_value();
    return request;
}

// Both values are encoded, so the result can be joined with '&' to a form body or a query alike.
std::string ClientParams(const std::string& id, const std::string& secret) {
    return "client_id=" + FormEncode(id) + "&client_secret=" + FormEncode(secret);
}

class TokenSending : public ::testing::TestWithParam<Sending> {};

// Checks an accepted request by using its token, not just by its status.
TEST_P(TokenSending, IssuesATokenOrRefusesAsTheServiceDoes) {
    TestServer server;
    const HttpResponse response = Send(GetParam().request(server.TokenUrl(), server.Credentials()));

    const json body = json::parse(response.body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << response.status << " " << response.body;
    // Turned into a string because comparing the char pointers would compare addresses.
    if (std::string(GetParam().error).empty()) {
        EXPECT_EQ(response.status, 200) << response.body;
        server.Folder().Write("a.txt", "a");
        // If the token is missing, value() gives "" and the download is expected to fail this
        // check.
        EXPECT_EQ(server.Download("/a.txt", body.value("access_token", "")).status, 200);
    } else {
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(body.value("error", ""), GetParam().error);
    }
}

// The first six cases must be accepted and the other seven refused. Together they cover the client
// as Basic header, form or query parameters, and the grant in the body or the query.
INSTANTIATE_TEST_SUITE_P(
    Ways, TokenSending,
    ::testing::Values(
        Sending{"BasicAndFormBody",
                [](const std::string& url, const auto& c) {
                    // The same shape as ExchangeToken sends, the baseline for the other cases.
                    return Post(url, {BasicAuthorization(c.appKey, c.appSecret)}, Grant(c.refreshToken));
                },
                ""},
        Sending{"BasicAndQueryWithoutLength",
                [](const std::string& url, const auto& c) {
                    // The server must answer from the query without waiting for a body whose
                    // length was not announced.
                    return Post(url + "?" + Grant(c.refreshToken),
                                {BasicAuthorization(c.appKey, c.appSecret)}, std::nullopt);
                },
                ""},
        Sending{"BasicAndQueryWithEmptyBody",
                [](const std::string& url, const auto& c) {
                    // The same parameters as the case before, but with an announced length of 0;
                    // an empty body must not hide the query.
                    return Post(url + "?" + Grant(c.refreshToken),
                                {BasicAuthorization(c.appKey, c.appSecret)}, "");
                },
                ""},
        Sending{"ClientParamsInFormBody",
                [](const std::string& url, const auto& c) {
                    // No Authorization header here, so the client has to be recognised from the
                    // form.
                    return Post(url, {}, Grant(c.refreshToken) + "&" + ClientParams(c.appKey, c.appSecret));
                },
                ""},
        Sending{"ClientParamsInQueryWithoutLength",
                [](const std::string& url, const auto& c) {
                    // Everything is in the URL: no credentials in a header and no body.
                    return Post(url + "?" + Grant(c.refreshToken) + "&" + ClientParams(c.appKey, c.appSecret),
                                {}, std::nullopt);
                },
                ""},
        Sending{"ClientInQueryGrantInBody",
                [](const std::string& url, const auto& c) {
                    // Neither place is complete by itself, so the server has to combine query and
                    // body parameters.
                    return Post(url + "?" + ClientParams(c.appKey, c.appSecret), {}, Grant(c.refreshToken));
                },
                ""},
        Sending{"BasicWrongSecretWithoutLength",
                [](const std::string& url, const auto& c) {
                    // A request without a length must still have its client checked.
                    return Post(url + "?" + Grant(c.refreshToken),
                                {BasicAuthorization(c.appKey, c.appSecret + "x")}, std::nullopt);
                },
                "invalid_client"},
        Sending{"ClientParamsWrongSecret",
                [](const std::string& url, const auto& c) {
                    return Post(url, {},
                                Grant(c.refreshToken) + "&" + ClientParams(c.appKey, c.appSecret + "x"));
                },
                "invalid_client"},
        Sending{"ClientParamsSecretPrefix",
                [](const std::string& url, const auto& c) {
                    // The first 5 characters of the secret must not pass for the whole, here on
                    // the parameter path instead of Basic.
                    return Post(
                        url, {},
                        Grant(c.refreshToken) + "&" + ClientParams(c.appKey, c.appSecret.substr(0, 5)));
                },
                "invalid_client"},
        Sending{"ClientIdWithoutSecret",
                [](const std::string& url, const auto& c) {
                    // A known id alone does not identify the client; a missing secret counts as a
                    // wrong one.
                    return Post(url, {}, Grant(c.refreshToken) + "&client_id=" + FormEncode(c.appKey));
                },
                "invalid_client"},
        Sending{"ClientParamsWrongRefreshToken",
                [](const std::string& url, const auto& c) {
                    // The client is valid, so the error must move on from invalid_client to the
                    // grant, read from the query.
                    return Post(
                        url + "?" + Grant(c.refreshToken + "x") + "&" + ClientParams(c.appKey, c.appSecret),
                        {}, std::nullopt);
                },
                "invalid_grant"},
        Sending{"ClientParamsOtherGrantType",
                [](const std::string& url, const auto& c) {
                    // Valid client parameters do not make another grant type acceptable.
                    return Post(url, {},
                                "grant_type=client_credentials&" + ClientParams(c.appKey, c.appSecret));
                },
                "unsupported_grant_type"},
        Sending{"BasicAndClientParamsAtOnce",
                [](const std::string& url, const auto& c) {
                    // Both copies are correct and agree, yet using two ways at once is refused as
                    // a malformed request, not as a wrong client.
                    return Post(url, {BasicAuthorization(c.appKey, c.appSecret)},
                                Grant(c.refreshToken) + "&" + ClientParams(c.appKey, c.appSecret));
                },
                "invalid_request"}),
    [](const auto& info) { return std::string(info.param.name); });

// Pins the exact description text, which the refusal table checks only for being a string.
TEST(TokenEndpoint, DescribesAnUnknownRefreshTokenAsInvalidOrRevoked) {
    TestServer server;
    const auto& c = server.Credentials();
    const HttpResponse response = Send(
        {"POST", server.TokenUrl(), {BasicAuthorization(c.appKey, c.appSecret)}, Grant("not-the-token")});
    EXPECT_EQ(json::parse(response.body)["error_description"], "refresh token is invalid or revoked");
}

}  // namespace
}  // namespace servertest
